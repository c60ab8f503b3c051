// node_cache: the 20 shared node buffers of all open indexes, packing and unpacking of node
// blocks, and the checks that keep a damaged block from reaching the tree algorithms.
#include <cstring>

#include "storage/btree_internal.h"
#include "storage/fatal.h"
#include "storage/le_bytes.h"
#include "platform/dosfile.h"

namespace dbs {

NodeCache node_cache;

namespace {

// One block in its on-disk form; shared by reads, write-backs and freed blocks.
uint8_t block_buf[kIxMaxNodeSize];

// A change record being written or read: its directory block and its block images.
uint8_t change_buf[(kIxCacheSlots + 1) * kIxMaxNodeSize];

// Moves slot s to the most recently used end of the order.
void touch(int s) {
  int i = 0;
  while (i < kIxCacheSlots && node_cache.order[i] != s) ++i;
  for (; i + 1 < kIxCacheSlots; ++i) node_cache.order[i] = node_cache.order[i + 1];
  node_cache.order[kIxCacheSlots - 1] = s;
}

// Moves slot s to the least recently used end, so it is the next one taken.
void untouch(int s) {
  int i = 0;
  while (i < kIxCacheSlots && node_cache.order[i] != s) ++i;
  if (i == kIxCacheSlots) i = kIxCacheSlots - 1;
  for (; i > 0; --i) node_cache.order[i] = node_cache.order[i - 1];
  node_cache.order[0] = s;
}

void freed_image(uint8_t* out, int size) {
  std::memset(out, 0, static_cast<size_t>(size));
  out[size - 2] = '\r';
  out[size - 1] = '\n';
}

void pack_into(uint8_t* out, const IxNode& n, int keylen, int size) {
  std::memset(out, 0, static_cast<size_t>(size));
  put16(out + kIxNodeCount, n.count);
  put32(out + kIxNodeLeftmost, n.leftmost);
  int count = n.count < 0 ? 0 : (n.count > kIxMaxEntries ? kIxMaxEntries : n.count);
  for (int i = 0; i < count; ++i) {
    uint8_t* e = out + kIxNodeEntries + i * (keylen + 8);
    put32(e + kIxEntryChild, n.entries[i].child);
    put32(e + kIxEntryRecpos, n.entries[i].recpos);
    std::memcpy(e + kIxEntryKey, n.entries[i].key, static_cast<size_t>(keylen));
  }
}

// The slot's block image, node or freed block, into out.
void image_of(const CacheSlot& slot, const IxIndex& icb, uint8_t* out) {
  if (slot.freed) {
    freed_image(out, icb.block_size);
  } else {
    pack_into(out, slot.node, icb.key_length, icb.block_size);
  }
}

// A child offset is sound when it names a node block inside the file.
bool child_ok(const IxIndex& icb, int32_t off) {
  if (off == 0) return true;
  int64_t size = icb.block_size;
  return off >= size && off % size == 0 && off / size < icb.block_count;
}

// Unpacks block_buf into n; a count of 0 or above 16, an unsound child offset, or a node
// whose children are partly 0 (leaf) and partly not is damage: fatal 12.
void unpack(const IxIndex& icb, IxNode& n) {
  int keylen = icb.key_length;
  int count = get16(block_buf + kIxNodeCount);
  if (count < 1 || count > kIxMaxEntries) fatal(kFatalDamagedNode);
  n = IxNode{};
  n.count = static_cast<int16_t>(count);
  n.leftmost = get32(block_buf + kIxNodeLeftmost);
  if (!child_ok(icb, n.leftmost)) fatal(kFatalDamagedNode);
  bool leaf = n.leftmost == 0;
  for (int i = 0; i < count; ++i) {
    const uint8_t* e = block_buf + kIxNodeEntries + i * (keylen + 8);
    IxEntry& d = n.entries[i];
    d.child = get32(e + kIxEntryChild);
    d.recpos = get32(e + kIxEntryRecpos);
    std::memcpy(d.key, e + kIxEntryKey, static_cast<size_t>(keylen));
    if (!child_ok(icb, d.child) || (d.child == 0) != leaf) fatal(kFatalDamagedNode);
  }
}

void write_block(const IxIndex& icb, int32_t offset) {
  long n = plat::dos_write_at(icb.handle, offset, block_buf, static_cast<size_t>(icb.block_size));
  if (n != icb.block_size) fatal(kFatalIo);
}

// Writes slot s back when dirty and frees it. The slot is freed before the write, so a
// failing write is reported once and not retried by a later close. A node whose index was
// closed without being written back has no file to go to and is dropped.
void evict(int s) {
  CacheSlot& slot = node_cache.slots[s];
  IxIndex* owner = slot.owner;
  bool dirty = slot.dirty;
  slot.owner = nullptr;
  slot.dirty = false;
  if (owner != nullptr && dirty && owner->handle != 0) {
    image_of(slot, *owner, block_buf);
    write_block(*owner, slot.offset);
  }
  slot.freed = false;
}

int find_slot(const IxIndex& icb, int32_t offset) {
  for (int s = 0; s < kIxCacheSlots; ++s) {
    const CacheSlot& slot = node_cache.slots[s];
    if (slot.owner == &icb && slot.offset == offset) return s;
  }
  return -1;
}

// Takes the least recently used slot for icb's node at offset; the slot is not yet marked
// as holding it (the caller claims it once its image is filled). Dirty nodes of an index in
// a locked operation are passed over while another slot is left: they are to be written
// together at the operation's end.
int take_slot() {
  int s = node_cache.order[0];
  for (int i = 0; i < kIxCacheSlots; ++i) {
    const CacheSlot& slot = node_cache.slots[node_cache.order[i]];
    if (!slot.dirty || slot.owner == nullptr || slot.owner->lock_depth == 0) {
      s = node_cache.order[i];
      break;
    }
  }
  evict(s);
  return s;
}

}  // namespace

void cache_init() {
  for (int s = 0; s < kIxCacheSlots; ++s) {
    node_cache.slots[s].offset = 0;
    node_cache.slots[s].owner = nullptr;
    node_cache.slots[s].dirty = false;
    node_cache.slots[s].freed = false;
    node_cache.order[s] = s;
  }
}

IxNode* cache_get_node(IxIndex& icb, int32_t offset) {
  if (icb.block_size <= 0 || offset < icb.block_size || offset % icb.block_size != 0) fatal(kFatalDamagedNode);
  int s = find_slot(icb, offset);
  if (s >= 0) {
    touch(s);
    return &node_cache.slots[s].node;
  }
  s = take_slot();
  touch(s);
  long n = plat::dos_read_at(icb.handle, offset, block_buf, static_cast<size_t>(icb.block_size));
  if (n != icb.block_size) fatal(kFatalIo);
  CacheSlot& slot = node_cache.slots[s];
  unpack(icb, slot.node);
  slot.owner = &icb;
  slot.offset = offset;
  slot.dirty = false;
  slot.freed = false;
  return &slot.node;
}

IxNode* cache_new_node(IxIndex& icb, int32_t& offset) {
  int64_t at = static_cast<int64_t>(icb.block_count) * icb.block_size;
  if (icb.block_size <= 0 || at + icb.block_size > INT32_MAX) fatal(kFatalIo);
  int s = take_slot();
  touch(s);
  CacheSlot& slot = node_cache.slots[s];
  slot.node = IxNode{};
  slot.owner = &icb;
  slot.offset = static_cast<int32_t>(at);
  slot.dirty = true;
  slot.freed = false;
  ++icb.block_count;
  icb.changed = true;
  offset = slot.offset;
  return &slot.node;
}

void cache_mark_dirty(const IxNode* node) {
  for (CacheSlot& slot : node_cache.slots) {
    if (&slot.node == node) {
      slot.dirty = true;
      if (slot.owner != nullptr) slot.owner->changed = true;
    }
  }
}

void cache_drop_index(IxIndex& icb) {
  for (int s = 0; s < kIxCacheSlots; ++s) {
    if (node_cache.slots[s].owner != &icb) continue;
    node_cache.slots[s].owner = nullptr;
    node_cache.slots[s].dirty = false;
    node_cache.slots[s].freed = false;
    untouch(s);
  }
}

void cache_release_index(IxIndex& icb) {
  for (int s = 0; s < kIxCacheSlots; ++s) {
    if (node_cache.slots[s].owner != &icb) continue;
    try {
      evict(s);
    } catch (const RestartSignal&) {
      // The index is going away: its remaining nodes are dropped with it.
      for (CacheSlot& slot : node_cache.slots) {
        if (slot.owner == &icb) {
          slot.owner = nullptr;
          slot.dirty = false;
          slot.freed = false;
        }
      }
      untouch(s);
      throw;
    }
    untouch(s);
  }
}

void cache_free_node(IxIndex& icb, int32_t offset) {
  icb.changed = true;
  if (icb.block_size <= 0 || offset < icb.block_size || offset % icb.block_size != 0) fatal(kFatalDamagedNode);
  int s = find_slot(icb, offset);
  if (icb.lock_depth > 0) {
    // Part of a locked operation: the freed image goes out with the operation's changes.
    if (s < 0) {
      s = take_slot();
      node_cache.slots[s].owner = &icb;
      node_cache.slots[s].offset = offset;
    }
    node_cache.slots[s].node = IxNode{};
    node_cache.slots[s].dirty = true;
    node_cache.slots[s].freed = true;
    untouch(s);
    return;
  }
  if (s >= 0) {
    node_cache.slots[s].owner = nullptr;
    node_cache.slots[s].dirty = false;
    node_cache.slots[s].freed = false;
    untouch(s);
  }
  freed_image(block_buf, icb.block_size);
  write_block(icb, offset);
}

void cache_commit_index(IxIndex& icb, uint8_t* head) {
  const int size = icb.block_size;
  const int64_t old_end = static_cast<int64_t>(icb.begin_blocks) * size;
  // New blocks first: nothing on disk refers to them yet.
  int changed[kIxCacheSlots];
  int n = 0;
  for (int s = 0; s < kIxCacheSlots; ++s) {
    CacheSlot& slot = node_cache.slots[s];
    if (slot.owner != &icb || !slot.dirty) continue;
    if (slot.offset >= old_end && !slot.freed) {
      slot.dirty = false;
      image_of(slot, icb, block_buf);
      write_block(icb, slot.offset);
    } else {
      changed[n++] = s;
    }
  }
  const int members = n + (icb.header_changed ? 1 : 0);
  int64_t record = static_cast<int64_t>(icb.block_count) * size;
  const bool use_record = members > 1 && n <= ix_change_max_blocks(size) && record <= INT32_MAX;
  // Without a record of its own this operation leaves the last one standing, unless its new
  // blocks went over it.
  int32_t last = icb.last_change;
  if (use_record) {
    last = static_cast<int32_t>(record);
  } else if (last != 0 && last < record) {
    last = 0;
  }
  put32(head + kIxHdrLastChange, last);
  if (use_record) {
    uint8_t* dir = change_buf;
    std::memset(dir, 0, static_cast<size_t>(size));
    std::memcpy(dir, kIxChangeMagic, 4);
    put16(dir + kIxChangeCount, n);
    std::memcpy(dir + kIxChangeHeader, head, kIxHdrImage);
    for (int i = 0; i < n; ++i) {
      const CacheSlot& slot = node_cache.slots[changed[i]];
      put32(dir + kIxChangeTargets + 4 * i, slot.offset);
      image_of(slot, icb, change_buf + static_cast<size_t>(size) * (i + 1));
    }
    const size_t bytes = static_cast<size_t>(size) * (n + 1);
    if (plat::dos_write_at(icb.handle, record, change_buf, bytes) != static_cast<long>(bytes)) {
      fatal(kFatalIo);
    }
    uint8_t mark[4];
    put32(mark, static_cast<int32_t>(record));
    if (plat::dos_write_at(icb.handle, kIxHdrPending, mark, 4) != 4) fatal(kFatalIo);
  }
  for (int i = 0; i < n; ++i) {
    CacheSlot& slot = node_cache.slots[changed[i]];
    slot.dirty = false;
    image_of(slot, icb, block_buf);
    write_block(icb, slot.offset);
    if (slot.freed) {
      slot.owner = nullptr;
      slot.freed = false;
      untouch(changed[i]);
    }
  }
  if (plat::dos_write_at(icb.handle, 0, head, kIxHdrImage) != kIxHdrImage) fatal(kFatalIo);
  icb.last_change = last;
}

int32_t cache_tree_blocks(const IxIndex& icb, int64_t length, int32_t last_change) {
  const int size = icb.block_size;
  int64_t blocks = length / size;
  if (last_change >= size && last_change % size == 0 && last_change + size <= length) {
    char mark[4] = {};
    if (plat::dos_read_at(icb.handle, last_change, mark, 4) == 4 &&
        std::memcmp(mark, kIxChangeMagic, 4) == 0) {
      blocks = last_change / size;
    }
  }
  return static_cast<int32_t>(blocks > INT32_MAX ? INT32_MAX : blocks);
}

void cache_recover_index(IxIndex& icb, int32_t offset) {
  const int size = icb.block_size;
  int64_t length = plat::dos_file_size(icb.handle);
  if (length < 0) fatal(kFatalIo);
  bool whole = offset >= size && offset % size == 0 && offset + size <= length;
  int n = 0;
  if (whole) {
    long got = plat::dos_read_at(icb.handle, offset, change_buf, static_cast<size_t>(size));
    if (got < 0) fatal(kFatalIo);
    n = get16(change_buf + kIxChangeCount);
    whole = got == size && std::memcmp(change_buf, kIxChangeMagic, 4) == 0 && n >= 1 &&
            n <= ix_change_max_blocks(size) &&
            offset + static_cast<int64_t>(size) * (n + 1) <= length;
  }
  if (whole) {
    const size_t bytes = static_cast<size_t>(size) * (n + 1);
    long got = plat::dos_read_at(icb.handle, offset, change_buf, bytes);
    if (got < 0) fatal(kFatalIo);
    whole = got == static_cast<long>(bytes);
    for (int i = 0; whole && i < n; ++i) {
      int32_t target = get32(change_buf + kIxChangeTargets + 4 * i);
      whole = target >= size && target % size == 0 && target < offset;
    }
  }
  if (!whole) {
    // Never completed: the blocks were not touched, the old tree stands.
    uint8_t zero[4] = {};
    if (plat::dos_write_at(icb.handle, kIxHdrPending, zero, 4) != 4) fatal(kFatalIo);
    return;
  }
  for (int i = 0; i < n; ++i) {
    int32_t target = get32(change_buf + kIxChangeTargets + 4 * i);
    const uint8_t* image = change_buf + static_cast<size_t>(size) * (i + 1);
    if (plat::dos_write_at(icb.handle, target, image, static_cast<size_t>(size)) != size) fatal(kFatalIo);
  }
  if (plat::dos_write_at(icb.handle, 0, change_buf + kIxChangeHeader, kIxHdrImage) !=
      kIxHdrImage) {
    fatal(kFatalIo);
  }
}

}  // namespace dbs
