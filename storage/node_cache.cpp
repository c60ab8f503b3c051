// node_cache: the shared node buffers of all open indexes, packing and unpacking of node
// blocks, and the checks that keep a damaged block from reaching the tree algorithms.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "storage/btree_internal.h"
#include "storage/fatal.h"
#include "storage/le_bytes.h"
#include "platform/dosfile.h"
#include "platform/pages.h"

namespace dbs {

NodeCache node_cache;

namespace {

// The slots of one commit: new blocks and changed ones (sized with the cache).
std::vector<int> commit_fresh;
// The slots that may hold a dirty node, each at most once (CacheSlot::listed), so that a
// commit finds an index's changed nodes without walking all of its cached ones. A slot
// stays listed when it is written back or taken for another index; the next commit of its
// owner looks at it again.
std::vector<int32_t> dirty_list;
std::vector<int> commit_changed;

// One block in its on-disk form; shared by reads, write-backs and freed blocks.
uint8_t block_buf[kIxMaxNodeSize];

// New blocks written in one with the change record that follows them, at most: enough for
// an insertion that splits every level of the deepest tree and adds a root.
constexpr int kFreshRun = kIxPathCapacity + 1;

// A change record being written or read (its block images, data blocks and directory), with
// room before it for the new blocks that precede it in the file.
constexpr size_t kChangeBytes = (kIxChangeMaxImages + 2) * kIxMaxNodeSize + kIxMaxDataBytes;
uint8_t commit_area[kFreshRun * kIxMaxNodeSize + kChangeBytes];
uint8_t* const change_buf = commit_area + kFreshRun * kIxMaxNodeSize;

void ensure_cache() {
  if (node_cache.slots.empty()) cache_init();
}

void list_dirty(int s) {
  CacheSlot& slot = node_cache.slots[s];
  if (slot.listed) return;
  slot.listed = true;
  dirty_list.push_back(s);
}

void order_unlink(int s) {
  CacheSlot& slot = node_cache.slots[s];
  if (slot.older >= 0) {
    node_cache.slots[slot.older].newer = slot.newer;
  } else {
    node_cache.oldest = slot.newer;
  }
  if (slot.newer >= 0) {
    node_cache.slots[slot.newer].older = slot.older;
  } else {
    node_cache.newest = slot.older;
  }
  slot.older = slot.newer = -1;
}

// Moves slot s to the most recently used end of the order.
void touch(int s) {
  if (node_cache.newest == s) return;
  order_unlink(s);
  CacheSlot& slot = node_cache.slots[s];
  slot.older = node_cache.newest;
  if (node_cache.newest >= 0) node_cache.slots[node_cache.newest].newer = s;
  node_cache.newest = s;
  if (node_cache.oldest < 0) node_cache.oldest = s;
}

// Moves slot s to the least recently used end, so it is the next one taken.
void untouch(int s) {
  if (node_cache.oldest == s) return;
  order_unlink(s);
  CacheSlot& slot = node_cache.slots[s];
  slot.newer = node_cache.oldest;
  if (node_cache.oldest >= 0) node_cache.slots[node_cache.oldest].older = s;
  node_cache.oldest = s;
  if (node_cache.newest < 0) node_cache.newest = s;
}

NodeCache::Owner* owner_of(const IxIndex* icb) {
  for (NodeCache::Owner& o : node_cache.owners) {
    if (o.index == icb) return &o;
  }
  return nullptr;
}

// Files slot s under (icb, offset): its hash bucket and icb's chain.
void claim(int s, IxIndex& icb, int32_t offset) {
  CacheSlot& slot = node_cache.slots[s];
  slot.owner = &icb;
  slot.offset = offset;
  int32_t& head = node_cache.buckets[cache_bucket(&icb, offset)];
  slot.chain = head;
  head = s;
  NodeCache::Owner* o = owner_of(&icb);
  if (o == nullptr) {
    node_cache.owners.push_back(NodeCache::Owner{&icb, -1});
    o = &node_cache.owners.back();
  }
  slot.own_prev = -1;
  slot.own_next = o->first;
  if (o->first >= 0) node_cache.slots[o->first].own_prev = s;
  o->first = s;
}

// Takes slot s out of its bucket and its owner's chain and frees it (nothing is written).
void release(int s) {
  CacheSlot& slot = node_cache.slots[s];
  IxIndex* owner = slot.owner;
  if (owner != nullptr) {
    int32_t* link = &node_cache.buckets[cache_bucket(owner, slot.offset)];
    while (*link >= 0 && *link != s) link = &node_cache.slots[*link].chain;
    if (*link == s) *link = slot.chain;
    if (slot.own_prev >= 0) {
      node_cache.slots[slot.own_prev].own_next = slot.own_next;
    } else if (NodeCache::Owner* o = owner_of(owner); o != nullptr && o->first == s) {
      o->first = slot.own_next;
      if (o->first < 0) {
        // The index holds no slot any more: its entry goes (the last one takes its place).
        *o = node_cache.owners.back();
        node_cache.owners.pop_back();
      }
    }
    if (slot.own_next >= 0) node_cache.slots[slot.own_next].own_prev = slot.own_prev;
  }
  slot.owner = nullptr;
  slot.dirty = false;
  slot.freed = false;
  slot.chain = slot.own_prev = slot.own_next = -1;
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

// Slot s's block image, node or freed block, into out.
void image_of(int s, const IxIndex& icb, uint8_t* out) {
  if (node_cache.slots[s].freed) {
    freed_image(out, icb.block_size);
  } else {
    pack_into(out, node_cache.nodes[s], icb.key_length, icb.block_size);
  }
}

// A child offset is sound when it names a node block inside the file.
bool child_ok(const IxIndex& icb, int32_t off) {
  if (off == 0) return true;
  int64_t size = icb.block_size;
  return off >= size && off % size == 0 && off / size < icb.block_count;
}

// Checks a node block in its stored form: a count of 0 or above 16, an unsound child offset,
// or a node whose children are partly 0 (leaf) and partly not is damage: fatal 12. Returns
// the count.
int check_block(const IxIndex& icb, const uint8_t* b) {
  const int stride = icb.key_length + 8;
  const int count = get16(b + kIxNodeCount);
  if (count < 1 || count > kIxMaxEntries) fatal(kFatalDamagedNode);
  const int32_t leftmost = get32(b + kIxNodeLeftmost);
  if (!child_ok(icb, leftmost)) fatal(kFatalDamagedNode);
  const bool leaf = leftmost == 0;
  for (int i = 0; i < count; ++i) {
    const int32_t child = get32(b + kIxNodeEntries + i * stride + kIxEntryChild);
    if (!child_ok(icb, child) || (child == 0) != leaf) fatal(kFatalDamagedNode);
  }
  return count;
}

// Unpacks the node block b into n after check_block.
void unpack(const IxIndex& icb, const uint8_t* b, IxNode& n) {
  const int keylen = icb.key_length;
  const int count = check_block(icb, b);
  n = IxNode{};
  n.count = static_cast<int16_t>(count);
  n.leftmost = get32(b + kIxNodeLeftmost);
  for (int i = 0; i < count; ++i) {
    const uint8_t* e = b + kIxNodeEntries + i * (keylen + 8);
    IxEntry& d = n.entries[i];
    d.child = get32(e + kIxEntryChild);
    d.recpos = get32(e + kIxEntryRecpos);
    std::memcpy(d.key, e + kIxEntryKey, static_cast<size_t>(keylen));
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
  const bool dirty = slot.dirty;
  const bool freed = slot.freed;
  const int32_t offset = slot.offset;
  if (dirty && owner != nullptr && owner->handle != 0) {
    if (freed) {
      freed_image(block_buf, owner->block_size);
    } else {
      pack_into(block_buf, node_cache.nodes[s], owner->key_length, owner->block_size);
    }
  }
  release(s);
  if (dirty && owner != nullptr && owner->handle != 0) {
    owner->file_length = -1;
    write_block(*owner, offset);
  }
}

int find_slot(const IxIndex& icb, int32_t offset) {
  ensure_cache();
  for (int32_t s = node_cache.buckets[cache_bucket(&icb, offset)]; s >= 0;
       s = node_cache.slots[s].chain) {
    const CacheSlot& slot = node_cache.slots[s];
    if (slot.owner == &icb && slot.offset == offset) return s;
  }
  return -1;
}

// Takes the least recently used slot for a node; the slot is free and not yet filed (the
// caller claims it once its image is filled). Dirty nodes of an index in a locked operation
// are passed over while another slot is left: they are to be written together at the
// operation's end.
int take_slot() {
  ensure_cache();
  int s = node_cache.oldest;
  for (int i = node_cache.oldest; i >= 0; i = node_cache.slots[i].newer) {
    const CacheSlot& slot = node_cache.slots[i];
    if (!slot.dirty || slot.owner == nullptr || slot.owner->lock_depth == 0) {
      s = i;
      break;
    }
  }
  evict(s);
  return s;
}

}  // namespace

size_t cache_bucket(const IxIndex* icb, int32_t offset) {
  uint64_t h = reinterpret_cast<uintptr_t>(icb) * 0x9E3779B97F4A7C15ull;
  h ^= static_cast<uint64_t>(static_cast<uint32_t>(offset)) * 0xC2B2AE3D27D4EB4Full;
  h ^= h >> 29;
  return static_cast<size_t>(h) & (node_cache.buckets.size() - 1);
}

int32_t cache_first_slot(const IxIndex& icb) {
  for (const NodeCache::Owner& o : node_cache.owners) {
    if (o.index == &icb) return o.first;
  }
  return -1;
}

int cache_slot_count() {
  ensure_cache();
  return static_cast<int>(node_cache.slots.size());
}

void cache_init() {
  long slots = kIxDefaultCacheSlots;
  if (const char* setting = std::getenv("DBSUITE_NODE_CACHE")) {
    char* end = nullptr;
    const long v = std::strtol(setting, &end, 10);
    if (end != setting && *end == '\0') slots = v;
  }
  cache_init(static_cast<int>(slots < kIxMinCacheSlots
                                  ? kIxMinCacheSlots
                                  : (slots > kIxMaxCacheSlots ? kIxMaxCacheSlots : slots)));
}

void cache_init(int slots) {
  if (slots < kIxMinCacheSlots) slots = kIxMinCacheSlots;
  if (slots > kIxMaxCacheSlots) slots = kIxMaxCacheSlots;
  node_cache.owners.clear();
  node_cache.owners.reserve(64);
  if (node_cache.slots.size() != static_cast<size_t>(slots)) {
    plat::free_pages(node_cache.nodes, node_cache.slots.size() * sizeof(IxNode));
    // Zeroed pages are the empty nodes; the ones never used are never touched. Slots are
    // taken from the first on, so a small working set stays in the first pages.
    node_cache.nodes = static_cast<IxNode*>(plat::alloc_pages(static_cast<size_t>(slots) * sizeof(IxNode)));
    if (node_cache.nodes == nullptr) std::abort();
    node_cache.slots.assign(static_cast<size_t>(slots), CacheSlot{});
    size_t buckets = 1;
    while (buckets < static_cast<size_t>(slots)) buckets <<= 1;
    node_cache.buckets.assign(buckets, -1);
    commit_fresh.assign(static_cast<size_t>(slots), 0);
    commit_changed.assign(static_cast<size_t>(slots), 0);
    node_cache.child_hints.assign(static_cast<size_t>(slots) * (kIxMaxEntries + 1), -1);
    dirty_list.reserve(static_cast<size_t>(slots));
  } else {
    std::fill(node_cache.buckets.begin(), node_cache.buckets.end(), -1);
  }
  for (int s = 0; s < slots; ++s) {
    CacheSlot& slot = node_cache.slots[s];
    slot = CacheSlot{};
    slot.older = s - 1;
    slot.newer = s + 1 < slots ? s + 1 : -1;
  }
  node_cache.oldest = 0;
  node_cache.newest = slots - 1;
  dirty_list.clear();
}

namespace {

// Maps the index file over its length and an eighth more, at least 1 MiB more, in whole
// MiB: room for it to grow a while, and little past its end for a cut to clear. For reading
// and writing when the handle allows it (an exclusive operation stores the blocks its change
// record covers through it), else for reading. A mapping that cannot be made leaves nothing
// mapped (nodes are read and written with calls).
void widen_node_map(IxIndex& icb) {
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  const uint64_t length = static_cast<uint64_t>(icb.file_length);
  const uint64_t want = std::min<uint64_t>((length + length / 8 + 2 * kMiB - 1) / kMiB * kMiB,
                                           kIxNodeMapLength);
  icb.node_map_writable = plat::dos_map_shared_into(icb.handle, icb.node_map, want);
  const bool mapped =
      icb.node_map_writable || plat::dos_map_read_into(icb.handle, icb.node_map, want);
  icb.node_map_length = mapped ? want : 0;
}

// The block at offset into out (room for a block), whole, or fatal 7. From the file's
// mapping, with no system call, when the block lies below the length known for the current
// counter (the file holds it, and only a writer that moves the counter first cuts it): a
// page that is gone anyway, the file cut behind that length, is a failed read. Else read
// from the file. What the copy finds is the file's own bytes, checked by check_block as a
// read block is; a reader without the lock whose counter moved meanwhile throws it away
// with the rest of its reads.
void load_block(IxIndex& icb, int32_t offset, uint8_t* out) {
  const size_t size = static_cast<size_t>(icb.block_size);
  const int64_t end = static_cast<int64_t>(offset) + icb.block_size;
  if (icb.node_map != nullptr && end <= icb.file_length &&
      static_cast<uint64_t>(end) <= kIxNodeMapLength) {
    if (static_cast<uint64_t>(end) > icb.node_map_length) widen_node_map(icb);
  }
  if (icb.node_map != nullptr && end <= icb.file_length &&
      static_cast<uint64_t>(end) <= icb.node_map_length) {
    if (!plat::dos_copy_mapped(out, icb.node_map + offset, size)) fatal(kFatalIo);
    ++node_cache.blocks_mapped;
    return;
  }
  if (plat::dos_read_at(icb.handle, offset, out, size) != icb.block_size) fatal(kFatalIo);
  ++node_cache.blocks_read;
}

void check_offset(const IxIndex& icb, int32_t offset) {
  if (icb.block_size <= 0 || offset < icb.block_size || offset % icb.block_size != 0) {
    fatal(kFatalDamagedNode);
  }
}

}  // namespace

IxNode* cache_get_node(IxIndex& icb, int32_t offset) {
  check_offset(icb, offset);
  int s = find_slot(icb, offset);
  if (s >= 0) {
    touch(s);
    return &node_cache.nodes[s];
  }
  s = take_slot();
  touch(s);
  load_block(icb, offset, block_buf);
  unpack(icb, block_buf, node_cache.nodes[s]);
  claim(s, icb, offset);
  return &node_cache.nodes[s];
}

namespace {

// A search probes entries spread over a node's lines one after the other, and then looks up
// the hint of the child it chose; asked for at once, their loads overlap.
void prefetch_node(int s) {
  const char* node = reinterpret_cast<const char*>(&node_cache.nodes[s]);
  for (size_t at = 0; at < sizeof(IxNode); at += 64) __builtin_prefetch(node + at);
  const int32_t* hints = &node_cache.child_hints[static_cast<size_t>(s) * (kIxMaxEntries + 1)];
  __builtin_prefetch(hints);
  __builtin_prefetch(hints + kIxMaxEntries);
}

// Starts fetching the stored block at offset from the index's mapping, where load_block
// would copy it from. (A prefetch never faults, whatever the page.)
void prefetch_stored(const IxIndex& icb, int32_t offset) {
  const int64_t end = static_cast<int64_t>(offset) + icb.block_size;
  if (icb.node_map == nullptr || offset <= 0 || end > icb.file_length ||
      static_cast<uint64_t>(end) > icb.node_map_length) {
    return;
  }
  const uint8_t* block = icb.node_map + offset;
  for (int at = 0; at < icb.block_size; at += 64) __builtin_prefetch(block + at);
  __builtin_prefetch(block + icb.block_size - 1);
}

}  // namespace

const IxNode* cache_find_node(IxIndex& icb, int32_t offset) {
  check_offset(icb, offset);
  const int s = find_slot(icb, offset);
  if (s < 0) return nullptr;
  prefetch_node(s);
  touch(s);
  return &node_cache.nodes[s];
}

const IxNode* cache_find_child(IxIndex& icb, const IxNode* parent, int index, int32_t offset) {
  if (parent == nullptr) return cache_find_node(icb, offset);
  int32_t& hint = node_cache.child_hints[static_cast<size_t>(parent - node_cache.nodes) *
                                             (kIxMaxEntries + 1) +
                                         static_cast<size_t>(index + 1)];
  if (hint >= 0) {
    // A slot holds at most one node, whose offset was checked when it was filed.
    const int h = hint;
    prefetch_node(h);
    const CacheSlot& slot = node_cache.slots[static_cast<size_t>(h)];
    if (slot.owner == &icb && slot.offset == offset) {
      touch(h);
      return &node_cache.nodes[h];
    }
  }
  prefetch_stored(icb, offset);
  const IxNode* n = cache_find_node(icb, offset);
  hint = n != nullptr ? static_cast<int32_t>(n - node_cache.nodes) : -1;
  return n;
}

bool cache_has_free_slot() {
  ensure_cache();
  return node_cache.oldest >= 0 && node_cache.slots[node_cache.oldest].owner == nullptr;
}

int cache_peek_block(IxIndex& icb, int32_t offset, uint8_t* out) {
  check_offset(icb, offset);
  load_block(icb, offset, out);
  return check_block(icb, out);
}

const IxNode* cache_keep_block(IxIndex& icb, int32_t offset, const uint8_t* block) {
  const int s = take_slot();
  touch(s);
  unpack(icb, block, node_cache.nodes[s]);
  claim(s, icb, offset);
  return &node_cache.nodes[s];
}

IxNode* cache_new_node(IxIndex& icb, int32_t& offset) {
  int64_t at = static_cast<int64_t>(icb.block_count) * icb.block_size;
  if (icb.block_size <= 0 || at + icb.block_size > INT32_MAX) fatal(kFatalIo);
  if (icb.stale_tail && icb.lock_depth == 0 && !icb.lock_exclusive && icb.handle != 0) {
    // An index used on its own writes new nodes when their slots are needed: a change
    // record behind the tree goes first, or its directory, left last in the file, would
    // tell the next program that the tree ends before them. (A locked operation writes
    // its new nodes with its own record, which takes the old one's place.)
    if (plat::dos_truncate(icb.handle, at) != 0) fatal(kFatalIo);
    icb.stale_tail = false;
    icb.tail_record = false;
    icb.file_length = at;
  }
  int s = take_slot();
  touch(s);
  node_cache.nodes[s] = IxNode{};
  claim(s, icb, static_cast<int32_t>(at));
  node_cache.slots[s].dirty = true;
  list_dirty(s);
  ++icb.block_count;
  icb.changed = true;
  offset = static_cast<int32_t>(at);
  return &node_cache.nodes[s];
}

void cache_mark_dirty(const IxNode* node) {
  if (node_cache.nodes == nullptr || node < node_cache.nodes ||
      node >= node_cache.nodes + node_cache.slots.size()) {
    return;
  }
  CacheSlot& slot = node_cache.slots[static_cast<size_t>(node - node_cache.nodes)];
  if (slot.owner == nullptr) return;
  slot.dirty = true;
  list_dirty(static_cast<int>(&slot - node_cache.slots.data()));
  slot.owner->changed = true;
}

void cache_drop_index(IxIndex& icb) {
  while (cache_first_slot(icb) >= 0) {
    const int s = cache_first_slot(icb);
    release(s);
    untouch(s);
  }
}

void cache_release_index(IxIndex& icb) {
  while (cache_first_slot(icb) >= 0) {
    const int s = cache_first_slot(icb);
    try {
      evict(s);
    } catch (const RestartSignal&) {
      // The index is going away: its remaining nodes are dropped with it.
      untouch(s);
      cache_drop_index(icb);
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
      claim(s, icb, offset);
    }
    node_cache.nodes[s] = IxNode{};
    node_cache.slots[s].dirty = true;
    list_dirty(s);
    node_cache.slots[s].freed = true;
    untouch(s);
    return;
  }
  if (s >= 0) {
    release(s);
    untouch(s);
  }
  freed_image(block_buf, icb.block_size);
  icb.file_length = -1;
  write_block(icb, offset);
}

// ---- the data-file side of an operation and the change record ----

namespace {

// One data-file write queued by an exclusive operation until its end.
struct DataWrite {
  const IxIndex* owner = nullptr;  // nullptr = a free entry
  int64_t pos = 0;
  int len = 0;
  uint8_t bytes[kIxMaxDataWrite];
};

DataWrite data_queue[kIxMaxDataWrites];

// The old bytes of a record rewritten in place, put back when the rewrite fails.
uint8_t restore_buf[kIxMaxDataWrite];

// True while icb holds its file lock: inside an operation, or in the exclusive one's end
// (ix_end writes the changes before it lets the lock go).
bool lock_held(const IxIndex& icb) { return icb.lock_depth > 0 || icb.lock_exclusive; }

// The data file's length is kept only by an exclusive operation of an open index; it is
// trusted under the lock of any operation (ix_begin forgets it when the counter moved).
bool data_trusted(const IxIndex& icb) {
  return icb.data_length >= 0 && icb.handle != 0 && lock_held(icb);
}

// The data file's length on disk, from what is kept or from the file.
int64_t disk_length(const IxIndex& icb) {
  return data_trusted(icb) ? icb.data_length : plat::dos_file_size(icb.data_handle);
}

// As disk_length; a length asked of the file is kept, its tail not yet looked at.
int64_t keep_disk_length(IxIndex& icb) {
  if (data_trusted(icb)) return icb.data_length;
  const int64_t length = plat::dos_file_size(icb.data_handle);
  if (length >= 0 && icb.handle != 0 && icb.lock_exclusive) {
    icb.data_length = length;
    icb.data_last = kIxTailUnchecked;
  }
  return length;
}

// A data write reached the file: the kept tail follows it. A write that reaches the end
// holds the file's new last byte.
void note_written(IxIndex& icb, int64_t pos, const uint8_t* bytes, int len) {
  if (icb.data_length < 0) return;
  if (pos + len >= icb.data_length) {
    icb.data_length = pos + len;
    icb.data_last = bytes[len - 1];
  }
}

int data_count(const IxIndex& icb) {
  int k = 0;
  for (const DataWrite& w : data_queue) k += w.owner == &icb ? 1 : 0;
  return k;
}

void data_drop(const IxIndex& icb) {
  for (DataWrite& w : data_queue) {
    if (w.owner == &icb) w.owner = nullptr;
  }
}

// A change record as read back or built in change_buf; `bytes` points at its first block.
struct ChangeView {
  uint8_t* bytes = nullptr;
  int n = 0;              // index block images
  int m = 0;              // blocks of data bytes
  int k = 0;              // data writes
  int32_t data_cut = -1;  // the data file's length before the change; -1 = not extended
  int64_t old_end = 0;    // the index file's tree end before the change
  int64_t start = 0;      // file offset of the record's first block
  int size = 0;
  uint8_t* dir() const { return bytes + static_cast<size_t>(size) * (n + m); }
  uint8_t* tail() const { return dir() + kIxChangeTargets + 4 * n; }
  int32_t target(int i) const { return get32(dir() + kIxChangeTargets + 4 * i); }
  int32_t write_pos(int j) const {
    return get32(tail() + kIxChangeDataTable + kIxChangeDataEntry * j);
  }
  int write_len(int j) const {
    return get16(tail() + kIxChangeDataTable + kIxChangeDataEntry * j + 4);
  }
  uint8_t* checksum() const { return tail() + kIxChangeDataTable + kIxChangeDataEntry * k; }
  size_t length() const { return static_cast<size_t>(size) * (n + m + 1); }
};

// FNV-1a over the record with its checksum bytes taken as zero. A record is mostly zeros
// (the slots of a node beyond its count, the padding of the data blocks, the directory's
// unused bytes), and a zero byte only multiplies the hash by the prime: eight (or 64) zero
// bytes in a row are one multiplication by the prime's eighth (64th) power. Same value as
// the byte loop.
uint32_t record_sum(const ChangeView& v) {
  constexpr uint32_t kPrime = 16777619u;
  constexpr auto power = [](int n) {
    uint32_t p = 1;
    for (int i = 0; i < n; ++i) p *= kPrime;
    return p;
  };
  constexpr uint32_t kPrime8 = power(8);
  constexpr uint32_t kPrime64 = power(64);
  uint8_t saved[4];
  std::memcpy(saved, v.checksum(), 4);
  std::memset(v.checksum(), 0, 4);
  uint32_t h = 2166136261u;
  const size_t len = v.length();
  size_t i = 0;
  for (; i + 8 <= len; i += 8) {
    uint64_t word;
    std::memcpy(&word, v.bytes + i, 8);
    if (word == 0) {
      // A zero run of 64 bytes (the directory's tail, a data block's padding, empty slots)
      // in one multiplication.
      if (i + 64 <= len) {
        uint64_t words[8];
        std::memcpy(words, v.bytes + i, 64);
        uint64_t any = 0;
        for (const uint64_t w : words) any |= w;
        if (any == 0) {
          h *= kPrime64;
          i += 56;
          continue;
        }
      }
      h *= kPrime8;
      continue;
    }
    for (size_t j = i; j < i + 8; ++j) {
      h ^= v.bytes[j];
      h *= kPrime;
    }
  }
  for (; i < len; ++i) {
    h ^= v.bytes[i];
    h *= kPrime;
  }
  std::memcpy(v.checksum(), saved, 4);
  return h;
}

// Where len bytes at `at` of icb's index file are stored through the node mapping: inside
// the file's length as known under the exclusive lock (no other program changes the file
// meanwhile) and inside a mapping for writing. nullptr when they are to be written with a
// call.
uint8_t* mapped_at(IxIndex& icb, int64_t at, size_t len) {
  const int64_t end = at + static_cast<int64_t>(len);
  if (icb.node_map == nullptr || !icb.lock_exclusive || at < 0 || end > icb.file_length ||
      static_cast<uint64_t>(end) > kIxNodeMapLength) {
    return nullptr;
  }
  if (static_cast<uint64_t>(end) > icb.node_map_length) widen_node_map(icb);
  if (!icb.node_map_writable || static_cast<uint64_t>(end) > icb.node_map_length) return nullptr;
  return const_cast<uint8_t*>(icb.node_map) + at;
}

// Writes len bytes at `at` of icb's index file that a whole change record covers, or that
// make up the record: a program killed half way through a store leaves what the record
// completes or undoes, as it does half way through a write. Stored through the mapping when
// mapped_at allows (no system call, the file's pages are the ones every program reads), the
// first `first` bytes before the rest, else written. False when the store or the write
// fails.
bool put_index(IxIndex& icb, int64_t at, const uint8_t* bytes, size_t len, size_t first = 0) {
  if (uint8_t* to = mapped_at(icb, at, len)) {
    const long stored = plat::dos_store_into_mapped(to, bytes, len, first);
    if (stored == static_cast<long>(len)) return true;
    if (stored >= 0) return false;
    // A page past the file's end: the file is shorter than known; the write extends it.
    icb.file_length = -1;
  }
  return plat::dos_write_at(icb.handle, at, bytes, len) == static_cast<long>(len);
}

// Writes a change record of blocks of `size` bytes, with the new blocks before it, at `at`.
// Stored, its directory block (the last) after the rest: a program killed in between leaves
// no new directory beside the bytes of an older record, so the pending change's record is
// not whole and the change is undone. A write fills the file in order anyway.
bool put_record(IxIndex& icb, int64_t at, const uint8_t* bytes, size_t len, int size) {
  return put_index(icb, at, bytes, len, len - static_cast<size_t>(size));
}

// Writes len bytes at pos of icb's data file in place, bytes that a whole change record
// covers: stored through icb.data_map when they lie inside the file's length as this
// exclusive operation knows it, else written. False when the store or the write fails.
bool put_data_in_place(IxIndex& icb, int64_t pos, const uint8_t* bytes, int len) {
  const int64_t end = pos + len;
  if (icb.data_map != nullptr && data_trusted(icb) && icb.lock_exclusive && pos >= 0 &&
      end <= icb.data_length && static_cast<uint64_t>(end) <= icb.data_map_length) {
    const long stored = plat::dos_store_into_mapped(icb.data_map + pos, bytes,
                                                    static_cast<size_t>(len), 0);
    if (stored == len) return true;
    if (stored >= 0) return false;
    // A page past the file's end: the file is shorter than known.
    icb.data_length = -1;
  }
  return plat::dos_write_at(icb.data_handle, pos, bytes, static_cast<size_t>(len)) == len;
}

// Drops a change that has written nothing in place: the data file and the index file are
// cut back to where they ended before it, then the mark goes. Fatal 7 when that fails (the
// change stays pending and the next operation tries again).
void undo_change(IxIndex& icb, int32_t data_cut, int64_t old_end) {
  if (data_cut >= 0 && icb.data_handle != 0) {
    int64_t len = plat::dos_file_size(icb.data_handle);
    if (len < 0) fatal(kFatalIo);
    if (len > data_cut && plat::dos_truncate(icb.data_handle, data_cut) != 0) fatal(kFatalIo);
  }
  if (old_end >= icb.block_size && old_end % icb.block_size == 0) {
    int64_t len = plat::dos_file_size(icb.handle);
    if (len < 0) fatal(kFatalIo);
    if (len > old_end && plat::dos_truncate(icb.handle, old_end) != 0) fatal(kFatalIo);
  }
  icb.file_length = -1;
  icb.data_length = -1;
  const uint8_t zero[8] = {};
  if (!ix_write_head(icb, kIxHdrPending, zero, 8)) fatal(kFatalIo);
  icb.stale_tail = false;
  icb.tail_record = false;
}

// Writes a whole change record's contents in place (see btree_internal.h): the data writes
// that extend the data file, the others, the index blocks, block 0, then, with `cut`, the
// cut back to the tree (without it the record stays behind the tree, which every open
// recognises; the caller keeps the file's length). Writes that are adjacent in the file and
// in the record (a record lists its targets and data writes in file order) go out in one
// call. False when an extending write failed and the change was undone instead. Fatal 7
// when any later write fails: the change stays pending.
bool apply_change(IxIndex& icb, const ChangeView& v, bool cut) {
  for (int pass = 0; pass < 2; ++pass) {
    const uint8_t* bytes = v.bytes + static_cast<size_t>(v.size) * v.n;
    for (int j = 0; j < v.k;) {
      const int32_t pos = v.write_pos(j);
      int len = v.write_len(j);
      auto extending = [&v](int64_t at, int n) { return v.data_cut >= 0 && at + n > v.data_cut; };
      const bool extends = extending(pos, len);
      int e = j + 1;
      while (e < v.k && v.write_pos(e) == pos + len &&
             extending(v.write_pos(e), v.write_len(e)) == extends) {
        len += v.write_len(e++);
      }
      if (extends == (pass == 0)) {
        // A program completing another's change (cut) knows the data file's length only
        // from the record: it writes.
        const bool put = pass == 1 && !cut
                             ? put_data_in_place(icb, pos, bytes, len)
                             : plat::dos_write_at(icb.data_handle, pos, bytes,
                                                  static_cast<size_t>(len)) == len;
        if (!put) {
          if (pass == 1) fatal(kFatalIo);
          // Nothing is written in place yet: the change can still be dropped whole.
          undo_change(icb, v.data_cut, v.old_end);
          return false;
        }
        note_written(icb, pos, bytes, len);
      }
      bytes += len;
      j = e;
    }
  }
  for (int i = 0; i < v.n;) {
    int e = i + 1;
    while (e < v.n && v.target(e) == v.target(e - 1) + v.size) ++e;
    const uint8_t* image = v.bytes + static_cast<size_t>(v.size) * i;
    const size_t len = static_cast<size_t>(v.size) * (e - i);
    if (!put_index(icb, v.target(i), image, len)) fatal(kFatalIo);
    i = e;
  }
  if (!ix_write_head(icb, 0, v.dir() + kIxChangeHeader, kIxHdrImage)) {
    fatal(kFatalIo);
  }
  // The change is complete. A record left behind the tree, or one that cannot be cut off,
  // is recognised there by its directory, last in the file.
  if (!cut) {
    icb.stale_tail = true;
    icb.tail_record = true;
    return true;
  }
  icb.stale_tail = plat::dos_truncate(icb.handle, v.start) != 0;
  icb.tail_record = false;
  icb.file_length = icb.stale_tail ? -1 : v.start;
  return true;
}

// Reads the change record whose directory block is at `dir` in a file of `length` bytes
// into change_buf; true with v filled when it is whole and its checksum matches.
bool read_change(IxIndex& icb, int64_t dir, int64_t length, ChangeView& v) {
  const int size = icb.block_size;
  if (dir < 2 * static_cast<int64_t>(size) || dir % size != 0 || dir + size > length) {
    return false;
  }
  long got = plat::dos_read_at(icb.handle, dir, block_buf, static_cast<size_t>(size));
  if (got < 0) fatal(kFatalIo);
  if (got != size || std::memcmp(block_buf, kIxChangeMagic, 4) != 0) return false;
  v = ChangeView{};
  v.size = size;
  v.n = get16(block_buf + kIxChangeCount);
  if (v.n < 0 || v.n > kIxChangeMaxImages) return false;
  const uint8_t* tail = block_buf + kIxChangeTargets + 4 * v.n;
  if (tail + kIxChangeTail > block_buf + size) return false;
  v.m = get16(tail + kIxChangeDataBlocks);
  v.k = get16(tail + kIxChangeDataCount);
  v.data_cut = get32(tail + kIxChangeDataCut);
  v.old_end = get32(tail + kIxChangeOldEnd);
  if (v.k < 0 || v.k > kIxMaxDataWrites || v.n > ix_change_max_blocks(size, v.k)) return false;
  if (v.m < 0 || static_cast<int64_t>(v.m) * size > kIxMaxDataBytes + size) return false;
  if (v.n + v.k == 0 || v.data_cut < -1) return false;
  v.start = dir - static_cast<int64_t>(size) * (v.n + v.m);
  if (v.start < size || v.old_end < size || v.old_end % size != 0 || v.old_end > v.start) {
    return false;
  }
  v.bytes = change_buf;
  const size_t len = v.length();
  if (len > kChangeBytes) return false;
  got = plat::dos_read_at(icb.handle, v.start, change_buf, len);
  if (got < 0) fatal(kFatalIo);
  if (got != static_cast<long>(len)) return false;
  if (static_cast<uint32_t>(get32(v.checksum())) != record_sum(v)) return false;
  int64_t data_bytes = 0;
  for (int j = 0; j < v.k; ++j) {
    const int len_j = v.write_len(j);
    if (len_j < 1 || len_j > kIxMaxDataWrite || v.write_pos(j) < 0) return false;
    data_bytes += len_j;
  }
  if (data_bytes > static_cast<int64_t>(v.m) * size) return false;
  for (int i = 0; i < v.n; ++i) {
    const int32_t t = v.target(i);
    if (t < size || t % size != 0 || t >= v.start) return false;
  }
  return true;
}

// A record of the earlier layout (directory first, the images after it, no data writes, no
// checksum) still pending: completed as that layout did, then cut back to the tree.
bool complete_earlier_record(IxIndex& icb, int64_t offset, int64_t length) {
  const int size = icb.block_size;
  if (offset < size || offset % size != 0 || offset + size > length) return false;
  long got = plat::dos_read_at(icb.handle, offset, change_buf, static_cast<size_t>(size));
  if (got < 0) fatal(kFatalIo);
  if (got != size) return false;
  const int n = get16(change_buf + kIxChangeCount);
  if (std::memcmp(change_buf, kIxChangeMagic, 4) != 0 || n < 1 ||
      n > ix_change_max_blocks(size, 0) || offset + static_cast<int64_t>(size) * (n + 1) > length) {
    return false;
  }
  // That layout leaves the bytes after its targets zero; a directory of today's layout holds
  // its data blocks and the tree's old end there (never 0). Such a directory, of a record
  // left behind the tree that is not whole any more, is no record to complete.
  const uint8_t* after = change_buf + kIxChangeTargets + 4 * n;
  for (int i = 0; i < kIxChangeTail; ++i) {
    if (after[i] != 0) return false;
  }
  const size_t bytes = static_cast<size_t>(size) * (n + 1);
  got = plat::dos_read_at(icb.handle, offset, change_buf, bytes);
  if (got < 0) fatal(kFatalIo);
  if (got != static_cast<long>(bytes)) return false;
  for (int i = 0; i < n; ++i) {
    int32_t target = get32(change_buf + kIxChangeTargets + 4 * i);
    if (target < size || target % size != 0 || target >= offset) return false;
  }
  for (int i = 0; i < n; ++i) {
    int32_t target = get32(change_buf + kIxChangeTargets + 4 * i);
    const uint8_t* image = change_buf + static_cast<size_t>(size) * (i + 1);
    if (plat::dos_write_at(icb.handle, target, image, static_cast<size_t>(size)) != size) {
      fatal(kFatalIo);
    }
  }
  uint8_t* head = change_buf + kIxChangeHeader;
  std::memset(head + kIxHdrPending, 0, 8);
  if (plat::dos_write_at(icb.handle, 0, head, kIxHdrImage) != kIxHdrImage) fatal(kFatalIo);
  icb.stale_tail = plat::dos_truncate(icb.handle, offset) != 0;
  icb.tail_record = false;
  icb.file_length = icb.stale_tail ? -1 : offset;
  return true;
}

// Orders slots by the offset of their block.
void sort_by_offset(int* slots, int count) {
  for (int i = 1; i < count; ++i) {
    const int s = slots[i];
    int at = i;
    while (at > 0 && node_cache.slots[slots[at - 1]].offset > node_cache.slots[s].offset) {
      slots[at] = slots[at - 1];
      --at;
    }
    slots[at] = s;
  }
}

// Writes one slot's image at its place; false when the write fails.
bool write_slot(IxIndex& icb, int s) {
  image_of(s, icb, block_buf);
  return plat::dos_write_at(icb.handle, node_cache.slots[s].offset, block_buf,
                            static_cast<size_t>(icb.block_size)) == icb.block_size;
}

// The slot is on disk: clean, and free when it held a freed block.
void settle_slot(int s) {
  CacheSlot& slot = node_cache.slots[s];
  slot.dirty = false;
  if (slot.freed) {
    release(s);
    untouch(s);
  }
}

}  // namespace

void ix_data_write(IxIndex& icb, int64_t pos, const void* bytes, int len) {
  if (len < 1 || len > kIxMaxDataWrite || pos < 0) fatal(kFatalIo);
  const int64_t end = pos + len;
  // A write inside an earlier one patches it; earlier ones inside this one are replaced.
  for (DataWrite& w : data_queue) {
    if (w.owner != &icb) continue;
    if (pos >= w.pos && end <= w.pos + w.len) {
      std::memcpy(w.bytes + (pos - w.pos), bytes, static_cast<size_t>(len));
      return;
    }
    if (w.pos >= pos && w.pos + w.len <= end) w.owner = nullptr;
  }
  for (DataWrite& w : data_queue) {
    if (w.owner != nullptr) continue;
    w.owner = &icb;
    w.pos = pos;
    w.len = len;
    std::memcpy(w.bytes, bytes, static_cast<size_t>(len));
    return;
  }
  fatal(kFatalIo);
}

void ix_data_unqueue(IxIndex& icb, int64_t pos) {
  for (DataWrite& w : data_queue) {
    if (w.owner == &icb && w.pos == pos) w.owner = nullptr;
  }
}

int ix_data_count(const IxIndex& icb) { return data_count(icb); }

int64_t ix_data_bytes(const IxIndex& icb) {
  int64_t bytes = 0;
  for (const DataWrite& w : data_queue) bytes += w.owner == &icb ? w.len : 0;
  return bytes;
}

long ix_data_read(const IxIndex& icb, int64_t pos, void* buf, size_t n) {
  long got = plat::dos_read_at(icb.data_handle, pos, buf, n);
  if (got < 0) return got;
  const int64_t end = pos + static_cast<int64_t>(n);
  for (const DataWrite& w : data_queue) {
    if (w.owner != &icb) continue;
    const int64_t from = w.pos > pos ? w.pos : pos;
    const int64_t to = w.pos + w.len < end ? w.pos + w.len : end;
    if (from >= to) continue;
    std::memcpy(static_cast<uint8_t*>(buf) + (from - pos), w.bytes + (from - w.pos),
                static_cast<size_t>(to - from));
    if (to - pos > got) got = static_cast<long>(to - pos);
  }
  return got;
}

int64_t ix_data_size(const IxIndex& icb) {
  int64_t size = disk_length(icb);
  if (size < 0) return size;
  for (const DataWrite& w : data_queue) {
    if (w.owner == &icb && w.pos + w.len > size) size = w.pos + w.len;
  }
  return size;
}

void ix_data_drop(const IxIndex& icb) { data_drop(icb); }

bool ix_data_tail_known(const IxIndex& icb) {
  return data_trusted(icb) && icb.data_last != kIxTailUnchecked;
}

int ix_data_last_byte(const IxIndex& icb, int64_t size) {
  for (const DataWrite& w : data_queue) {
    if (w.owner == &icb && w.pos < size && w.pos + w.len >= size) return w.bytes[size - 1 - w.pos];
  }
  if (ix_data_tail_known(icb) && size == icb.data_length) return icb.data_last;
  return -1;
}

void ix_data_keep_tail(IxIndex& icb, int64_t length, int last_byte) {
  if (icb.handle == 0 || !icb.lock_exclusive || length < 0 ||
      data_count(icb) != 0) {
    return;
  }
  icb.data_length = length;
  icb.data_last = static_cast<int16_t>(length > 0 ? last_byte : -1);
}

void cache_write_data(IxIndex& icb) {
  DataWrite* w = nullptr;
  for (DataWrite& e : data_queue) {
    if (e.owner == &icb) w = &e;
  }
  if (w == nullptr) return;
  w->owner = nullptr;
  int64_t length = keep_disk_length(icb);
  if (length < 0) fatal(kFatalIo);
  const bool extends = w->pos + w->len > length;
  // A longer data file: the other opens learn of it from the counter, raised first, so
  // that none of them appends over the new record by a length it kept.
  if (extends && icb.handle != 0 && icb.lock_exclusive) {
    const int64_t kept_length = icb.data_length;
    const int16_t kept_last = icb.data_last;
    ix_raise_counter(icb);
    icb.data_length = kept_length;
    icb.data_last = kept_last;
  }
  // A record rewritten in place: its old bytes go back when the write fails half way, so
  // that the record is the old one or the new one.
  long had = 0;
  if (!extends && w->len > 1) {
    had = plat::dos_read_at(icb.data_handle, w->pos, restore_buf, static_cast<size_t>(w->len));
  }
  if (plat::dos_write_at(icb.data_handle, w->pos, w->bytes, static_cast<size_t>(w->len)) ==
      w->len) {
    note_written(icb, w->pos, w->bytes, w->len);
    return;
  }
  if (extends) {
    plat::dos_truncate(icb.data_handle, length);
  } else if (had == w->len) {
    plat::dos_write_at(icb.data_handle, w->pos, restore_buf, static_cast<size_t>(w->len));
  }
  fatal(extends ? kFatalAppend : kFatalIo);
}

void cache_commit_index(IxIndex& icb, uint8_t* head) {
  const int size = icb.block_size;
  const int64_t old_end = static_cast<int64_t>(icb.begin_blocks) * size;
  ensure_cache();
  int* fresh = commit_fresh.data();
  int nf = 0;
  int* changed = commit_changed.data();
  int n = 0;
  size_t kept = 0;
  for (const int32_t s : dirty_list) {
    CacheSlot& slot = node_cache.slots[s];
    if (slot.owner != &icb) {
      dirty_list[kept++] = s;
      continue;
    }
    slot.listed = false;
    if (!slot.dirty) continue;
    if (slot.offset >= old_end) {
      fresh[nf++] = s;
    } else {
      changed[n++] = s;
    }
  }
  dirty_list.resize(kept);
  // In file order, so that neighbouring blocks go out in one write.
  sort_by_offset(fresh, nf);
  sort_by_offset(changed, n);
  const int k = data_count(icb);
  int64_t data_bytes = 0;
  for (const DataWrite& w : data_queue) data_bytes += w.owner == &icb ? w.len : 0;
  const int m = static_cast<int>((data_bytes + size - 1) / size);
  const int members = n + (icb.header_changed ? 1 : 0);
  const int64_t record = static_cast<int64_t>(icb.block_count) * size;
  const int64_t dir_at = record + static_cast<int64_t>(size) * (n + m);
  const bool fits = n <= ix_change_max_blocks(size, k) && dir_at + size <= INT32_MAX;
  put32(head + kIxHdrPending, 0);
  put32(head + kIxHdrLastChange, 0);
  // The new blocks as one run ending where the record begins, packed before it; nullptr
  // when some were written early (their slot was needed) or there are too many.
  uint8_t* run = nullptr;
  if (nf > 0 && nf <= kFreshRun && nf == icb.block_count - icb.begin_blocks) {
    run = change_buf - static_cast<size_t>(size) * nf;
    for (int i = 0; i < nf; ++i) image_of(fresh[i], icb, run + static_cast<size_t>(size) * i);
  }
  auto write_fresh = [&]() {
    if (run != nullptr) {
      const size_t len = static_cast<size_t>(size) * nf;
      return plat::dos_write_at(icb.handle, old_end, run, len) == static_cast<long>(len);
    }
    for (int i = 0; i < nf; ++i) {
      if (!write_slot(icb, fresh[i])) return false;
    }
    return true;
  };
  if (!fits || (k == 0 && members <= 1)) {
    int64_t length = icb.file_length;
    if (length < 0) length = plat::dos_file_size(icb.handle);
    if (length < 0) fatal(kFatalIo);
    // Where a change record behind the tree is cut when it must go first: at the tree's old
    // end, or after the new blocks when some of them were written early (their slots were
    // needed) and lie there already.
    const int64_t cut_to = nf == icb.block_count - icb.begin_blocks ? old_end : record;
    // One block in place (or a change too large for a record, which a tree within the
    // layer's limits never makes): new blocks first, nothing refers to them yet. A change
    // record behind the tree goes before new blocks are written over it: its directory, left
    // last in the file, would tell the next program that the tree ends where it began.
    if (nf > 0 && length > cut_to) {
      if (plat::dos_truncate(icb.handle, cut_to) != 0) fatal(kFatalIo);
      length = cut_to;
      icb.file_length = cut_to;
    }
    if (!write_fresh()) fatal(kFatalIo);
    for (int i = 0; i < nf; ++i) settle_slot(fresh[i]);
    for (DataWrite& w : data_queue) {
      if (w.owner != &icb) continue;
      w.owner = nullptr;
      if (plat::dos_write_at(icb.data_handle, w.pos, w.bytes, static_cast<size_t>(w.len)) !=
          w.len) {
        fatal(kFatalIo);
      }
      note_written(icb, w.pos, w.bytes, w.len);
    }
    for (int i = 0; i < n; ++i) {
      if (!write_slot(icb, changed[i])) fatal(kFatalIo);
      settle_slot(changed[i]);
    }
    if (!ix_write_head(icb, 0, head, kIxHdrImage)) fatal(kFatalIo);
    if (length > record && nf == 0 && record == old_end && icb.stale_tail && icb.tail_record) {
      // The tree kept its end and the record behind it still names it: it may stay.
      icb.file_length = length;
    } else if (length > record) {
      icb.stale_tail = plat::dos_truncate(icb.handle, record) != 0;
      icb.tail_record = false;
      icb.file_length = icb.stale_tail ? -1 : record;
    } else {
      icb.stale_tail = false;
      icb.tail_record = false;
      icb.file_length = record;
    }
    return;
  }

  int32_t data_cut = -1;
  if (k > 0) {
    int64_t data_length = keep_disk_length(icb);
    if (data_length < 0) fatal(kFatalIo);
    for (const DataWrite& w : data_queue) {
      if (w.owner == &icb && w.pos + w.len > data_length && (data_cut < 0 || w.pos < data_cut)) {
        data_cut = static_cast<int32_t>(w.pos);
      }
    }
  }
  // The record stays behind the tree once applied, and the tree's end is told by the
  // directory last in the file: the file must not end with another record's directory that
  // names an end other than the tree's. Bytes behind the tree that this record's write does
  // not reach are left standing only when no new blocks are appended and they end with a
  // directory naming the tree's end, where this record begins. Else the record takes zero
  // blocks after its data (covered by its checksum) until it reaches the file's end, or,
  // when it cannot grow that far, the bytes behind the tree are cut first.
  int64_t length = icb.file_length;
  if (length < 0) length = plat::dos_file_size(icb.handle);
  if (length < 0) fatal(kFatalIo);
  int pad = 0;
  const bool keeps_end = record == old_end && icb.stale_tail && icb.tail_record;
  if (length > dir_at + size && !keeps_end) {
    pad = static_cast<int>((length - dir_at - 1) / size);
    if (static_cast<int64_t>(m + pad) * size > kIxMaxDataBytes + size ||
        dir_at + static_cast<int64_t>(size) * (pad + 1) > INT32_MAX) {
      // As above: at the tree's old end, or after new blocks written early.
      const int64_t cut_to = nf == icb.block_count - icb.begin_blocks ? old_end : record;
      if (plat::dos_truncate(icb.handle, cut_to) != 0) fatal(kFatalIo);
      length = cut_to;
      icb.file_length = cut_to;
      pad = 0;
    }
  }
  const int64_t dir_rec = dir_at + static_cast<int64_t>(size) * pad;
  ChangeView v;
  v.bytes = change_buf;
  v.size = size;
  v.n = n;
  v.m = m + pad;
  v.k = k;
  v.data_cut = data_cut;
  v.old_end = old_end;
  v.start = record;
  std::memset(change_buf, 0, v.length());
  for (int i = 0; i < n; ++i) {
    image_of(changed[i], icb, change_buf + static_cast<size_t>(size) * i);
  }
  uint8_t* dir = v.dir();
  std::memcpy(dir, kIxChangeMagic, 4);
  put16(dir + kIxChangeCount, n);
  std::memcpy(dir + kIxChangeHeader, head, kIxHdrImage);
  for (int i = 0; i < n; ++i) {
    put32(dir + kIxChangeTargets + 4 * i, node_cache.slots[changed[i]].offset);
  }
  uint8_t* tail = v.tail();
  put16(tail + kIxChangeDataBlocks, v.m);
  put16(tail + kIxChangeDataCount, k);
  put32(tail + kIxChangeDataCut, data_cut);
  put32(tail + kIxChangeOldEnd, static_cast<int32_t>(old_end));
  // The data writes in file order too.
  DataWrite* order[kIxMaxDataWrites];
  int k_sorted = 0;
  for (DataWrite& w : data_queue) {
    if (w.owner != &icb) continue;
    int at = k_sorted++;
    while (at > 0 && order[at - 1]->pos > w.pos) {
      order[at] = order[at - 1];
      --at;
    }
    order[at] = &w;
  }
  uint8_t* data = change_buf + static_cast<size_t>(size) * n;
  for (int j = 0; j < k_sorted; ++j) {
    DataWrite& w = *order[j];
    uint8_t* entry = tail + kIxChangeDataTable + kIxChangeDataEntry * j;
    put32(entry, static_cast<int32_t>(w.pos));
    put16(entry + 4, w.len);
    std::memcpy(data, w.bytes, static_cast<size_t>(w.len));
    data += w.len;
    w.owner = nullptr;
  }
  put32(v.checksum(), static_cast<int32_t>(record_sum(v)));

  // The mark first, with the tree's old end: from here on whoever takes the lock next
  // either completes the change from a whole record or cuts the index back to that end.
  uint8_t mark[8];
  put32(mark, static_cast<int32_t>(dir_rec));
  put32(mark + 4, static_cast<int32_t>(old_end));
  if (!ix_write_head(icb, kIxHdrPending, mark, 8)) {
    const uint8_t zero[8] = {};
    ix_write_head(icb, kIxHdrPending, zero, 8);
    fatal(kFatalIo);
  }
  // The new blocks and the record after them, in one write when they are one run.
  bool written;
  if (run != nullptr) {
    const size_t len = static_cast<size_t>(size) * nf + v.length();
    written = put_record(icb, old_end, run, len, size);
  } else {
    written = write_fresh() && put_record(icb, record, change_buf, v.length(), size);
  }
  if (!written) {
    undo_change(icb, -1, old_end);
    fatal(kFatalIo);
  }
  // The record is whole: the change is made, and the record stays behind the tree.
  const bool done = apply_change(icb, v, false);
  for (int i = 0; i < nf; ++i) settle_slot(fresh[i]);
  for (int i = 0; i < n; ++i) settle_slot(changed[i]);
  if (!done) {
    cache_drop_index(icb);
    fatal(kFatalAppend);
  }
  // Unknown when a store found the file shorter than known.
  if (icb.file_length >= 0) icb.file_length = std::max<int64_t>(length, dir_rec + size);
}

int32_t cache_tree_blocks(IxIndex& icb, int64_t length, int32_t legacy_change) {
  const int size = icb.block_size;
  int64_t blocks = length / size;
  icb.stale_tail = length % size != 0;
  icb.tail_record = false;
  if (legacy_change >= size && legacy_change % size == 0 && legacy_change + size <= length) {
    char mark[4] = {};
    if (plat::dos_read_at(icb.handle, legacy_change, mark, 4) == 4 &&
        std::memcmp(mark, kIxChangeMagic, 4) == 0) {
      icb.stale_tail = true;
      return static_cast<int32_t>(legacy_change / size);
    }
  }
  // A change record left behind the tree ends with its directory block, and no node or
  // freed block begins with the record's mark.
  if (blocks >= 3 &&
      plat::dos_read_at(icb.handle, (blocks - 1) * size, block_buf, static_cast<size_t>(size)) ==
          size &&
      std::memcmp(block_buf, kIxChangeMagic, 4) == 0) {
    const int n = get16(block_buf + kIxChangeCount);
    if (n >= 0 && n <= kIxChangeMaxImages) {
      const int m = get16(block_buf + kIxChangeTargets + 4 * n + kIxChangeDataBlocks);
      const int64_t start = blocks - 1 - n - m;
      if (m >= 0 && start >= 1) {
        blocks = start;
        icb.stale_tail = true;
        icb.tail_record = true;
      }
    }
  }
  return static_cast<int32_t>(blocks > INT32_MAX ? INT32_MAX : blocks);
}

void cache_recover_index(IxIndex& icb, int32_t dir, uint32_t counter) {
  int64_t length = plat::dos_file_size(icb.handle);
  if (length < 0) fatal(kFatalIo);
  uint8_t mark[8];
  if (plat::dos_read_at(icb.handle, kIxHdrPending, mark, 8) != 8) fatal(kFatalIo);
  const int64_t old_end = get32(mark + 4);
  ChangeView v;
  if (read_change(icb, dir, length, v)) {
    // The pending change's record carries the counter its writer moved to before it stored
    // the mark, which is still on disk, or one above when the writer's end came through a
    // failure. A whole record with an older counter was left behind the tree by an earlier
    // change and happens to have its directory where the pending one was to go: the
    // pending one never became whole.
    uint8_t* image = v.dir() + kIxChangeHeader;
    if (counter - static_cast<uint32_t>(get32(image + kIxHdrCounter)) <= 1u) {
      if (v.k > 0 && icb.data_handle == 0) fatal(kFatalIo);
      // Block 0 keeps the counter it has, so that the counter never goes back.
      put32(image + kIxHdrCounter, static_cast<int32_t>(counter));
      icb.recovered = apply_change(icb, v, true) ? kIxCompleted : kIxUndone;
      return;
    }
  } else if (complete_earlier_record(icb, dir, length)) {
    icb.recovered = kIxCompleted;
    return;
  }
  // The record never became whole: nothing was written in place, the old state stands.
  undo_change(icb, -1, old_end < dir ? old_end : 0);
  icb.recovered = kIxUndone;
}

}  // namespace dbs
