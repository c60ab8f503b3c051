// index_check: the index verifier. It walks the tree in key order with its own reads, so the
// node cache and the program's open indexes are not disturbed, and it keeps going past
// damage wherever it can, skipping only the subtrees it cannot trust.
#include "storage/index_check.h"

#include <cstring>

#include "storage/btree_internal.h"
#include "storage/le_bytes.h"
#include "platform/dosfile.h"

namespace dbs {

namespace {

// A key as it reads in a report: bytes outside printable ASCII become '?'.
std::string printable(const std::string& key) {
  std::string out = key;
  for (char& c : out) {
    // Both bounds are needed, since bytes from 128 up are negative where char is signed and above
    // 126 where it is not.
    if (c < 32 || c > 126) c = '?';
  }
  return out;
}

// The state shared by the whole recursion. The handle, key length, block size and result must be
// set, and seen sized to the block count, before walk() is called.
struct Walker {
  int handle = -1;
  int keylen = 0;
  int block_size = 0;
  IndexCheck* result = nullptr;
  bool list = false;
  std::vector<uint8_t> seen;  // one flag per block
  // Stays -1 until the first leaf is reached; that leaf sets the depth the others are measured
  // against.
  int leaf_depth = -1;
  // A separate flag, because an empty last_key could also be a real key.
  bool have_last = false;
  std::string last_key;
  int32_t last_recpos = 0;

  void finding(std::string text) {
    // The only place that clears ok, so a problem must be reported through here to count.
    result->ok = false;
    if (static_cast<int>(result->findings.size()) < kIndexCheckMaxFindings) {
      result->findings.push_back(std::move(text));
    } else {
      ++result->more_findings;
    }
  }

  // A child offset must be 0 or a node block inside the file.
  bool sound_offset(int32_t off) const {
    // Block 0 is the header, so 0 fails here and callers handle it as "no child" beforehand. With
    // 5 whole blocks of size B, only B, 2B, 3B and 4B pass; a partial block at the end is not
    // counted.
    return off >= block_size && off % block_size == 0 && off / block_size < result->blocks;
  }

  static int key_cmp(const std::string& a, const std::string& b) {
    // Bytes compare as unsigned values, and when one key begins with the other the shorter is
    // lower: "AB" comes before "ABC".
    int r = std::memcmp(a.data(), b.data(), a.size() < b.size() ? a.size() : b.size());
    if (r != 0) return r < 0 ? -1 : 1;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
  }

  // One entry in tree order: it must lie strictly above the entry before it.
  void visit(const std::string& key, int32_t recpos, int32_t node, int index) {
    if (have_last) {
      int c = key_cmp(last_key, key);
      // With duplicates allowed, (A, 100) followed by (A, 200) is in order, but (A, 200) twice is
      // not. Without them, any equal key is a finding.
      bool ascending = c < 0 || (c == 0 && result->dup_flag != 0 && last_recpos < recpos);
      if (!ascending) {
        finding("node at offset " + std::to_string(node) + ": entry " + std::to_string(index) +
                " (key \"" + printable(key) + "\", position " + std::to_string(recpos) +
                ") is not above the entry before it in key order");
      }
    }
    // The entry becomes the new reference even when it was out of order, so one misplaced entry
    // does not condemn those after it: 5, 9, 3, 4 gives a single finding, for 3.
    have_last = true;
    last_key = key;
    last_recpos = recpos;
    ++result->entry_count;
    if (list) result->entries.push_back(IndexEntry{key, recpos});
  }

  // Visits a node's subtrees and entries in key order, so that visit() sees one sequence across
  // the tree. The offset must have passed sound_offset(), because it becomes an index into seen.
  void walk(int32_t off, int depth) {
    std::string where = "node at offset " + std::to_string(off);
    // The root is depth 1, so exactly kIxPathCapacity levels are accepted. This also bounds the
    // recursion.
    if (depth > kIxPathCapacity) {
      finding(where + ": the tree is deeper than " + std::to_string(kIxPathCapacity) +
              " levels");
      return;
    }
    int64_t block = off / block_size;
    // Stops loops as well as shared subtrees, whose entries would otherwise be counted and listed
    // twice.
    if (seen[static_cast<size_t>(block)]) {
      finding(where + " is reached a second time");
      return;
    }
    seen[static_cast<size_t>(block)] = 1;
    std::vector<uint8_t> buf(static_cast<size_t>(block_size));
    if (plat::dos_read_at(handle, off, buf.data(), buf.size()) != block_size) {
      finding(where + " cannot be read");
      return;
    }
    ++result->nodes;
    int count = get16(buf.data() + kIxNodeCount);
    // The node is given up here because count sets how far the loops below go in the block and in
    // children, which has room for kIxMaxEntries + 1.
    if (count < 1 || count > kIxMaxEntries) {
      finding(where + ": entry count " + std::to_string(count) + " is outside 1 to 16" +
              (count == 0 ? " (a freed or empty node)" : ""));
      return;
    }
    // Too few entries do not make the node unreadable, so the walk goes on.
    if (depth > 1 && count < kIxMinEntries) {
      finding(where + ": entry count " + std::to_string(count) +
              " is below 8 in a node other than the root");
    }
    // A node of count entries has count + 1 children: slot 0 lies before the first entry and slot
    // i + 1 after entry i.
    int32_t children[kIxMaxEntries + 1];
    children[0] = get32(buf.data() + kIxNodeLeftmost);
    const uint8_t* e0 = buf.data() + kIxNodeEntries;
    for (int i = 0; i < count; ++i) children[i + 1] = get32(e0 + i * (keylen + 8) + kIxEntryChild);
    int zeros = 0;
    for (int i = 0; i <= count; ++i) zeros += children[i] == 0;
    // With 8 entries, 9 zeros make a leaf and 1 to 8 zeros are a finding. This is settled before
    // bad offsets are set to 0 below, so a node full of bad offsets is not taken for a leaf.
    bool leaf = zeros == count + 1;
    if (zeros != 0 && !leaf) {
      finding(where + ": some children are 0 and some are not");
    }
    if (leaf) {
      if (leaf_depth < 0) {
        leaf_depth = depth;
        result->depth = depth;
      } else if (leaf_depth != depth) {
        finding(where + ": a leaf at depth " + std::to_string(depth) + " where leaves lie at " +
                std::to_string(leaf_depth));
      }
    }
    for (int i = 0; i <= count; ++i) {
      int32_t c = children[i];
      if (c != 0 && !sound_offset(c)) {
        finding(where + ": child " + (i == 0 ? std::string("leftmost") : std::to_string(i - 1)) +
                " offset " + std::to_string(c) +
                (c % block_size != 0 ? " is not on a block boundary" : " is outside the file"));
        // Setting it to 0 makes the loop below skip this subtree alone; the node's entries and
        // other children are still checked.
        children[i] = 0;
      }
    }
    for (int i = 0; i <= count; ++i) {
      if (!leaf && children[i] != 0) walk(children[i], depth + 1);
      // The last child has no entry after it.
      if (i == count) break;
      const uint8_t* e = e0 + i * (keylen + 8);
      const char* k = reinterpret_cast<const char*>(e + kIxEntryKey);
      // A key of full length has no closing NUL, so the search for one is limited to keylen.
      std::string key(k, strnlen(k, static_cast<size_t>(keylen)));
      visit(key, get32(e + kIxEntryRecpos), off, i);
    }
  }
};

}  // namespace

IndexCheck check_index_file(const char* path, int keylen, bool list_entries) {
  IndexCheck result;
  // The default is false; from here on the result is sound until finding() says otherwise.
  result.ok = true;
  Walker w;
  w.result = &result;
  w.list = list_entries;
  w.handle = plat::dos_open(path, plat::OpenMode::Read);
  if (w.handle < 0) {
    w.finding("the file cannot be opened");
    return result;
  }
  uint8_t head[kIxHdrUsed] = {};
  result.file_size = plat::dos_file_size(w.handle);
  long got = plat::dos_read_at(w.handle, 0, head, sizeof head);
  if (result.file_size < 0 || got != static_cast<long>(sizeof head)) {
    w.finding("the header cannot be read (the file is shorter than " +
              std::to_string(kIxHdrUsed) + " bytes)");
    plat::dos_close(w.handle);
    return result;
  }
  result.dup_flag = get16(head + kIxHdrDupFlag);
  result.key_length = get16(head + kIxHdrKeyLen);
  result.root = get32(head + kIxHdrRoot);
  if (result.dup_flag != 0 && result.dup_flag != 1) {
    w.finding("duplicates flag " + std::to_string(result.dup_flag) + " is neither 0 nor 1");
  }
  if (head[kIxHdrSemicolon] != ';') w.finding("no ';' at offset 48 of the header");
  // Bytes 58..61 (the change counter) carry no meaning for the tree. A pending change record
  // means a program died inside a change: what follows describes the tree half changed.
  uint8_t pending[4] = {};
  if (plat::dos_read_at(w.handle, kIxHdrPending, pending, sizeof pending) == 4 &&
      get32(pending) != 0) {
    w.finding("a change interrupted by the end of a program waits at offset " +
              std::to_string(get32(pending)) +
              "; the next program that uses the file completes it");
  }
  // A valid header length wins over the stated one: header 12 with keylen 20 gives one finding and
  // is read with 12. An invalid header length of 200 gives two findings and falls back to 20.
  // result.key_length keeps the header's value either way.
  int used = result.key_length;
  if (keylen != 0 && result.key_length != keylen) {
    w.finding("the header states key length " + std::to_string(result.key_length) +
              " instead of " + std::to_string(keylen));
  }
  if (used < 1 || used > kIxMaxKeyLen) {
    w.finding("key length " + std::to_string(used) + " is outside 1 to 49");
    used = keylen;
  }
  // Without a valid length from either source the block size is unknown, so the check ends with
  // readable still false.
  if (used < 1 || used > kIxMaxKeyLen) {
    plat::dos_close(w.handle);
    return result;
  }
  w.keylen = used;
  w.block_size = ix_node_size(used);
  result.blocks = result.file_size / w.block_size;
  // Means only that the header gave enough to find the blocks; the tree may still be damaged.
  result.readable = true;
  // Neither length problem ends the check. In a file shorter than one block, blocks is 0, so any
  // root other than 0 is refused below.
  if (result.file_size < w.block_size) {
    w.finding("the file is shorter than one block of " + std::to_string(w.block_size) + " bytes");
  } else if (result.file_size % w.block_size != 0) {
    w.finding("the file length " + std::to_string(result.file_size) +
              " is not a whole number of blocks of " + std::to_string(w.block_size) + " bytes");
  }
  // A root of 0 is an empty tree: nothing is walked, and depth and counts stay 0.
  if (result.root != 0) {
    if (!w.sound_offset(result.root)) {
      w.finding("root offset " + std::to_string(result.root) +
                (result.root % w.block_size != 0 ? " is not on a block boundary"
                                                 : " is not a node block inside the file"));
    } else {
      w.seen.assign(static_cast<size_t>(result.blocks), 0);
      w.walk(result.root, 1);
    }
  }
  plat::dos_close(w.handle);
  return result;
}

std::string index_check_report(const char* path, const IndexCheck& r) {
  std::string out = path;
  if (r.ok) {
    out += ": sound, " + std::to_string(r.entry_count) + " entries in " +
           std::to_string(r.nodes) + " nodes, depth " + std::to_string(r.depth) + "\n";
    return out;
  }
  size_t problems = r.findings.size() + static_cast<size_t>(r.more_findings);
  out += ": " + std::to_string(problems) + (problems == 1 ? " problem\n" : " problems\n");
  for (const std::string& f : r.findings) out += "  " + f + "\n";
  if (r.more_findings > 0) out += "  ... and " + std::to_string(r.more_findings) + " more\n";
  return out;
}

bool check_index(const char* path, int keylen, std::string& report) {
  IndexCheck r = check_index_file(path, keylen, false);
  report = index_check_report(path, r);
  return r.ok;
}

bool list_index(const char* path, int keylen, std::vector<IndexEntry>& entries,
                std::string& report) {
  IndexCheck r = check_index_file(path, keylen, true);
  report = index_check_report(path, r);
  // Replaces what the caller's vector held, also when the index is damaged; the list may then be
  // incomplete or out of order.
  entries = std::move(r.entries);
  return r.ok;
}

}  // namespace dbs
