// bulk_build: the level-by-level writer of a whole tree (see the header).
#include "storage/bulk_build.h"

#include <cstring>
#include <vector>

#include "storage/btree_internal.h"
#include "storage/fatal.h"
#include "storage/le_bytes.h"
#include "platform/dosfile.h"

namespace dbs {

namespace {

// Keys compare as unsigned bytes over keylen, stopping at a NUL (as the tree does).
int key_cmp(const char* a, const char* b, int keylen) {
  for (int i = 0; i < keylen; ++i) {
    const unsigned char ua = static_cast<unsigned char>(a[i]);
    const unsigned char ub = static_cast<unsigned char>(b[i]);
    if (ua != ub) return ua < ub ? -1 : 1;
    if (ua == 0) return 0;
  }
  return 0;
}

// One level's entries: key bytes back to back, and per entry its record position and the
// child to its right (0 on the leaf level).
struct Level {
  int keylen = 0;
  int32_t leading = 0;  // the child below the level's first entry (0 on the leaf level)
  std::vector<char> keys;
  std::vector<int32_t> recpos;
  std::vector<int32_t> child;
  int64_t size() const { return static_cast<int64_t>(recpos.size()); }
};

// Appends whole blocks to the file in large writes.
class BlockWriter {
 public:
  BlockWriter(IxIndex& icb) : icb_(icb), size_(icb.block_size) {
    per_write_ = kBulkWriteBytes / size_;
    if (per_write_ < 1) per_write_ = 1;
    buf_.assign(static_cast<size_t>(per_write_) * size_, 0);
    first_ = icb.block_count;
  }
  // The offset the next block gets.
  int32_t next_offset() const {
    const int64_t at = (static_cast<int64_t>(first_) + held_) * size_;
    if (at + size_ > INT32_MAX) fatal(kFatalIo);
    return static_cast<int32_t>(at);
  }
  // The next block's bytes, zeroed; written by a later flush.
  uint8_t* add() {
    if (held_ == per_write_) flush();
    uint8_t* b = buf_.data() + static_cast<size_t>(held_) * size_;
    std::memset(b, 0, static_cast<size_t>(size_));
    ++held_;
    return b;
  }
  void flush() {
    if (held_ == 0) return;
    const size_t n = static_cast<size_t>(held_) * size_;
    if (plat::dos_write_at(icb_.handle, static_cast<int64_t>(first_) * size_, buf_.data(), n) !=
        static_cast<long>(n)) {
      fatal(kFatalIo);
    }
    first_ += held_;
    held_ = 0;
  }
  int32_t blocks_end() const { return first_ + held_; }

 private:
  IxIndex& icb_;
  int size_;
  int per_write_ = 1;
  std::vector<uint8_t> buf_;
  int32_t first_ = 0;  // block number of buf_'s first block
  int held_ = 0;       // blocks in buf_
};

// Writes one level as nodes and returns the level above it (the promoted entries, each
// with the node to its right as its child); its leading child is the level's first node.
// A level of at most kIxMaxEntries entries is one node, the root: the result is then empty
// with the root as its leading child.
Level write_level(const char* keys, const int32_t* recpos, const int32_t* child, int64_t m,
                  int32_t leading, int keylen, BlockWriter& out) {
  Level up;
  up.keylen = keylen;
  const int64_t k = m <= kIxMaxEntries ? 1 : (m + 1 + kIxMaxEntries) / (kIxMaxEntries + 1);
  const int64_t total = m - (k - 1);  // entries that stay on this level
  const int entry_size = keylen + 8;
  if (k > 1) {
    up.keys.reserve(static_cast<size_t>(k - 1) * keylen);
    up.recpos.reserve(static_cast<size_t>(k - 1));
    up.child.reserve(static_cast<size_t>(k - 1));
  }
  int64_t i = 0;  // the next entry of the level
  int32_t left = leading;
  for (int64_t j = 0; j < k; ++j) {
    int c = kIxMaxEntries;
    if (k == 1) {
      c = static_cast<int>(m);
    } else if (j >= k - 2) {
      // The last two nodes share the rest, each at least half full.
      const int64_t rest = total - static_cast<int64_t>(kIxMaxEntries) * (k - 2);
      const int64_t first = rest - kIxMinEntries < kIxMaxEntries ? rest - kIxMinEntries
                                                                  : kIxMaxEntries;
      c = static_cast<int>(j == k - 2 ? first : rest - first);
    }
    const int32_t offset = out.next_offset();
    if (j > 0) {
      // The entry before this node goes up, pointing at it.
      up.child.push_back(offset);
    }
    uint8_t* b = out.add();
    put16(b + kIxNodeCount, c);
    put32(b + kIxNodeLeftmost, left);
    for (int e = 0; e < c; ++e, ++i) {
      uint8_t* at = b + kIxNodeEntries + e * entry_size;
      put32(at + kIxEntryChild, child != nullptr ? child[i] : 0);
      put32(at + kIxEntryRecpos, recpos[i]);
      std::memcpy(at + kIxEntryKey, keys + i * keylen, static_cast<size_t>(keylen));
    }
    if (j + 1 < k) {
      up.keys.insert(up.keys.end(), keys + i * keylen, keys + (i + 1) * keylen);
      up.recpos.push_back(recpos[i]);
      left = child != nullptr ? child[i] : 0;
      ++i;
    }
    if (j == 0) up.leading = offset;
  }
  return up;
}

}  // namespace

int ix_bulk_build(IxIndex& icb, const char* keys, const int32_t* recpos, int64_t count) {
  if (icb.handle == 0 || icb.block_size <= 0 || icb.root != 0 || count < 0) return ix_ok = 0;
  const int keylen = icb.key_length;
  for (int64_t i = 1; i < count; ++i) {
    int c = key_cmp(keys + (i - 1) * keylen, keys + i * keylen, keylen);
    if (c == 0 && icb.dup_flag != 0) c = recpos[i - 1] < recpos[i] ? -1 : (recpos[i - 1] > recpos[i]);
    if (c >= 0) return ix_ok = 0;
  }
  if (count == 0) return ix_ok = 1;
  if (icb.stale_tail) {
    // A change record behind the tree goes before the nodes are written over it: its
    // directory, left last in the file, would put the tree's end before them.
    if (plat::dos_truncate(icb.handle, static_cast<int64_t>(icb.block_count) * icb.block_size) != 0) {
      fatal(kFatalIo);
    }
    icb.stale_tail = false;
    icb.tail_record = false;
  }
  icb.file_length = -1;
  BlockWriter out(icb);
  Level level = write_level(keys, recpos, nullptr, count, 0, keylen, out);
  while (level.size() > 0) {
    level = write_level(level.keys.data(), level.recpos.data(), level.child.data(), level.size(),
                        level.leading, keylen, out);
  }
  out.flush();
  icb.root = level.leading;
  icb.block_count = out.blocks_end();
  icb.header_changed = 1;
  return ix_ok = 1;
}

}  // namespace dbs
