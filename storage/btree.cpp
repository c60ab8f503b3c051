// btree: search, cursor, insertion and deletion over the node cache, and the index file's
// creation, opening and closing.
//
// The algorithms work on node pointers from the cache only between two cache calls: after
// a recursive step or another fetch they fetch their nodes again. Rebalancing works on
// copies of the three nodes involved and stores them back, which also keeps a damaged tree
// whose nodes alias each other from corrupting memory. Every descent is bounded by
// kIxPathCapacity, so a cyclic tree ends in fatal 12 instead of recursing forever.
#include "storage/btree_internal.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "storage/fatal.h"
#include "storage/le_bytes.h"
#include "platform/clock.h"
#include "platform/dosfile.h"
#include "platform/filelock.h"

namespace dbs {

int ix_ok = 0;

namespace {

bool is_open(const IxIndex& icb) { return icb.handle != 0 && icb.block_size > 0; }

// ---- block 0 in memory ----
// The counter (bytes 58..61) and the pending mark (62..65) are read as the aligned 8-byte
// words at 56 and 64 of the mapped page, each load whole, so that a reader never sees a
// store of the counter half done. Block 0 is at least 150 bytes long, so both words lie
// inside the file.
constexpr size_t kHeaderMapLength = kIxMaxNodeSize;
constexpr int kCounterWord = 56;
constexpr int kPendingWord = 64;

uint64_t* map_word(const IxIndex& icb, int at) {
  return reinterpret_cast<uint64_t*>(icb.header_map + at);
}

uint32_t mapped_counter(const IxIndex& icb, int order) {
  const uint64_t w = __atomic_load_n(map_word(icb, kCounterWord), order);
  uint8_t b[8];
  std::memcpy(b, &w, 8);
  return static_cast<uint32_t>(get32(b + (kIxHdrCounter - kCounterWord)));
}

int32_t mapped_pending(const IxIndex& icb) {
  const uint64_t lo = __atomic_load_n(map_word(icb, kCounterWord), __ATOMIC_RELAXED);
  const uint64_t hi = __atomic_load_n(map_word(icb, kPendingWord), __ATOMIC_RELAXED);
  uint8_t b[16];
  std::memcpy(b, &lo, 8);
  std::memcpy(b + 8, &hi, 8);
  return get32(b + (kIxHdrPending - kCounterWord));
}

// Stores the counter; only the holder of the exclusive lock writes block 0, so the word's
// other bytes are as loaded. Without a mapping the bytes are written to the file.
void store_counter(IxIndex& icb, uint32_t value) {
  if (icb.header_map == nullptr) {
    uint8_t b[4];
    put32(b, static_cast<int32_t>(value));
    if (plat::dos_write_at(icb.handle, kIxHdrCounter, b, 4) != 4) fatal(kFatalIo);
    return;
  }
  uint64_t w = __atomic_load_n(map_word(icb, kCounterWord), __ATOMIC_RELAXED);
  uint8_t b[8];
  std::memcpy(b, &w, 8);
  put32(b + (kIxHdrCounter - kCounterWord), static_cast<int32_t>(value));
  std::memcpy(&w, b, 8);
  __atomic_store_n(map_word(icb, kCounterWord), w, __ATOMIC_RELEASE);
  // The store is seen before anything this writer writes after it.
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
}

void map_header(IxIndex& icb) {
  icb.header_map = static_cast<uint8_t*>(plat::dos_map_shared(icb.handle, kHeaderMapLength));
  icb.node_map = static_cast<const uint8_t*>(plat::dos_reserve(kIxNodeMapLength));
  icb.node_map_length = 0;
  icb.node_map_writable = false;
}

// The end of an exclusive operation that marked itself writing: the counter goes to the
// next even value, which this program's cache now matches.
void end_writing(IxIndex& icb) {
  if (!icb.writing) return;
  icb.writing = false;
  const uint32_t done = icb.writing_counter + 1;
  store_counter(icb, done);
  icb.seen_counter = done;
}

// Header bytes 66..69 with no change pending: a change record that a program of an earlier
// version left behind the tree (0 = none).
int32_t earlier_change(const uint8_t* head) {
  return get32(head + kIxHdrPending) == 0 ? get32(head + kIxHdrLastChange) : 0;
}

// Keys compare as unsigned bytes over keylen, stopping at a NUL.
int key_cmp(const char* a, const char* b, int keylen) {
  for (int i = 0; i < keylen; ++i) {
    unsigned char ua = static_cast<unsigned char>(a[i]);
    unsigned char ub = static_cast<unsigned char>(b[i]);
    if (ua != ub) return ua < ub ? -1 : 1;
    if (ua == 0) return 0;
  }
  return 0;
}

// (key, recpos) against an entry's; the position counts only when duplicates are allowed.
int entry_cmp(const IxIndex& icb, const char* key, int32_t recpos, const char* entry_key,
              int32_t entry_recpos) {
  int r = key_cmp(key, entry_key, icb.key_length);
  if (r != 0 || icb.dup_flag == 0) return r;
  return recpos < entry_recpos ? -1 : (recpos > entry_recpos ? 1 : 0);
}

int entry_cmp(const IxIndex& icb, const char* key, int32_t recpos, const IxEntry& e) {
  return entry_cmp(icb, key, recpos, e.key, e.recpos);
}

// A sought key copied once for a whole descent: its keylen bytes, zero from its first NUL on,
// so that it compares eight bytes at a time without reading past the caller's string.
struct SoughtKey {
  char bytes[kIxMaxKeyLen + 1] = {};
  int len = 0;  // bytes before the first NUL, at most keylen
  SoughtKey(const char* key, int keylen) {
    while (len < keylen && key[len] != '\0') {
      bytes[len] = key[len];
      ++len;
    }
  }
};

// key_cmp of a sought key against a stored one, eight bytes at a time: the first byte that
// differs decides, unless the sought key ends (a NUL both share) before it.
[[gnu::always_inline]] inline int key_cmp(const SoughtKey& a, const char* b, int keylen) {
  int d = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; d + 8 <= keylen; d += 8) {
      uint64_t x;
      uint64_t y;
      std::memcpy(&x, a.bytes + d, 8);
      std::memcpy(&y, b + d, 8);
      if (x != y) {
        d += std::countr_zero(x ^ y) / 8;
        goto differs;
      }
    }
  }
  for (; d < keylen; ++d) {
    if (a.bytes[d] != b[d]) goto differs;
  }
  return 0;
differs:
  if (d > a.len) return 0;
  return static_cast<unsigned char>(a.bytes[d]) < static_cast<unsigned char>(b[d]) ? -1 : 1;
}

[[gnu::always_inline]] inline int entry_cmp(const IxIndex& icb, const SoughtKey& key,
                                            int32_t recpos, const char* entry_key,
                                            int32_t entry_recpos) {
  int r = key_cmp(key, entry_key, icb.key_length);
  if (r != 0 || icb.dup_flag == 0) return r;
  return recpos < entry_recpos ? -1 : (recpos > entry_recpos ? 1 : 0);
}

// Writes a NUL at key[keylen] when the text is longer than keylen.
void cut_key(char* key, int keylen) {
  if (std::memchr(key, 0, static_cast<size_t>(keylen)) == nullptr) key[keylen] = '\0';
}

struct Probe {
  int hi;     // last entry below the sought value; -1 = none
  int mid;    // the matching entry when found
  bool found;
};

// The entries of a cached node.
struct CachedEntries {
  const IxNode& n;
  int count() const { return n.count; }
  const char* key(int i) const { return n.entries[i].key; }
  int32_t recpos(int i) const { return n.entries[i].recpos; }
};

// The entries of a node block in its stored form that passed the cache's checks (a count of
// 1..16): a leaf searched where it was copied, without a cache slot.
struct StoredEntries {
  const uint8_t* block;
  int stored_count;
  int stride;  // keylen + 8
  int count() const { return stored_count; }
  const uint8_t* entry(int i) const { return block + kIxNodeEntries + i * stride; }
  const char* key(int i) const { return reinterpret_cast<const char*>(entry(i) + kIxEntryKey); }
  int32_t recpos(int i) const { return get32(entry(i) + kIxEntryRecpos); }
};

// The lo/hi binary search: on equality both bounds move, so a match shows as lo - hi > 1.
template <typename Entries, typename Key>
Probe probe(const IxIndex& icb, const Entries& n, const Key& key, int32_t recpos) {
  if (n.count() > kIxMaxEntries) fatal(kFatalDamagedNode);
  int lo = 0;
  int hi = n.count() - 1;
  int mid = 0;
  while (hi >= lo) {
    mid = (lo + hi) / 2;
    int c = entry_cmp(icb, key, recpos, n.key(mid), n.recpos(mid));
    if (c <= 0) hi = mid - 1;
    if (c >= 0) lo = mid + 1;
  }
  return Probe{hi, mid, lo - hi > 1};
}

Probe node_search(const IxIndex& icb, const IxNode& n, const char* key, int32_t recpos) {
  return probe(icb, CachedEntries{n}, key, recpos);
}

int32_t child_of(const IxNode& n, int idx) { return idx < 0 ? n.leftmost : n.entries[idx].child; }

// A node whose entries are about to be indexed by its count: 1..16 entries.
IxNode* node_at(IxIndex& icb, int32_t offset) {
  IxNode* n = cache_get_node(icb, offset);
  if (n->count < 1 || n->count > kIxMaxEntries) fatal(kFatalDamagedNode);
  return n;
}

void store(IxIndex& icb, int32_t offset, const IxNode& image) {
  IxNode* n = cache_get_node(icb, offset);
  *n = image;
  cache_mark_dirty(n);
}

void make_entry(IxEntry& e, const char* key, int keylen, int32_t recpos) {
  e = IxEntry{};
  e.recpos = recpos;
  for (int i = 0; i < keylen && key[i] != '\0'; ++i) e.key[i] = key[i];
}

void copy_out(const IxIndex& icb, const IxEntry& e, int32_t& recpos, char* keybuf) {
  std::memcpy(keybuf, e.key, static_cast<size_t>(icb.key_length));
  keybuf[icb.key_length] = '\0';
  recpos = e.recpos;
}

int clamp_entry(const IxNode& n, int entry);

void set_anchor(IxIndex& icb, const IxEntry& e) {
  std::memcpy(icb.anchor_key, e.key, sizeof icb.anchor_key);
  icb.anchor_recpos = e.recpos;
}

void set_anchor(IxIndex& icb, const StoredEntries& n, int i) {
  std::memset(icb.anchor_key, 0, sizeof icb.anchor_key);
  std::memcpy(icb.anchor_key, n.key(i), static_cast<size_t>(icb.key_length));
  icb.anchor_recpos = n.recpos(i);
}

// The cursor rests on the entry at the deepest path level: remember it as the anchor.
void anchor_from_path(IxIndex& icb) {
  if (icb.cursor_depth < 0) return;
  const IxPathLevel& lvl = icb.cursor_path[icb.cursor_depth];
  const IxNode* n = node_at(icb, lvl.node);
  set_anchor(icb, n->entries[clamp_entry(*n, lvl.entry < 0 ? 0 : lvl.entry)]);
  icb.cursor_stale = false;
}

void push_level(IxIndex& icb, int32_t node, int entry) {
  if (icb.cursor_depth + 1 >= kIxPathCapacity) fatal(kFatalDamagedNode);
  IxPathLevel& lvl = icb.cursor_path[++icb.cursor_depth];
  lvl.node = node;
  lvl.entry = static_cast<int16_t>(entry);
}

// Keeps a cursor entry index within the node it names (a damaged path may point past the
// end).
int clamp_entry(const IxNode& n, int entry) {
  if (entry < -1) return -1;
  if (entry > n.count - 1) return n.count - 1;
  return entry;
}

// ---- insertion ----

// Splits the full node at `offset` around `carry`, which belongs at position pos: the first
// 8 of the 17 entries stay, the 9th is promoted in `carry` (its child := the new node), the
// last 8 go to a new node whose leftmost child is the median's former child.
void split_node(IxIndex& icb, int32_t offset, int pos, IxEntry& carry) {
  IxEntry all[kIxMaxEntries + 1];
  {
    const IxNode* n = node_at(icb, offset);
    for (int i = 0, j = 0; i <= kIxMaxEntries; ++i) all[i] = (i == pos) ? carry : n->entries[j++];
  }
  constexpr int kKeep = kIxMinEntries;
  int32_t right_off = 0;
  IxNode* r = cache_new_node(icb, right_off);
  r->count = kIxMaxEntries - kKeep;
  r->leftmost = all[kKeep].child;
  for (int i = 0; i < r->count; ++i) r->entries[i] = all[kKeep + 1 + i];
  cache_mark_dirty(r);
  IxNode* n = cache_get_node(icb, offset);
  n->count = kKeep;
  for (int i = 0; i < kIxMaxEntries; ++i) n->entries[i] = i < kKeep ? all[i] : IxEntry{};
  cache_mark_dirty(n);
  carry = all[kKeep];
  carry.child = right_off;
}

// Inserts (key, recpos) below `offset`; true when an entry is promoted to the caller in
// `carry`. An equal entry refuses the insertion (ix_ok = 0).
bool insert_into(IxIndex& icb, int32_t offset, const char* key, int32_t recpos, IxEntry& carry,
                 int level) {
  if (offset == 0) {
    make_entry(carry, key, icb.key_length, recpos);
    return true;
  }
  if (level >= kIxPathCapacity) fatal(kFatalDamagedNode);
  Probe pr;
  int32_t child;
  {
    const IxNode* n = node_at(icb, offset);
    pr = node_search(icb, *n, key, recpos);
    if (pr.found) {
      ix_ok = 0;
      return false;
    }
    child = child_of(*n, pr.hi);
  }
  if (!insert_into(icb, child, key, recpos, carry, level + 1)) return false;
  int pos = pr.hi + 1;
  IxNode* n = node_at(icb, offset);
  if (n->count < kIxMaxEntries) {
    for (int i = n->count; i > pos; --i) n->entries[i] = n->entries[i - 1];
    n->entries[pos] = carry;
    ++n->count;
    cache_mark_dirty(n);
    return false;
  }
  split_node(icb, offset, pos, carry);
  return true;
}

// ---- deletion ----

void remove_at(IxNode& n, int idx) {
  for (int i = idx; i + 1 < n.count; ++i) n.entries[i] = n.entries[i + 1];
  n.entries[n.count - 1] = IxEntry{};
  --n.count;
}

// Restores the child at path index hi (-1 = leftmost) of the node at parent_off after it
// dropped below 8 entries: borrow from or merge with the right sibling, or with the left
// one when the child is the rightmost.
void rebalance(IxIndex& icb, int32_t parent_off, int hi) {
  IxNode par = *node_at(icb, parent_off);
  if (hi < -1 || hi > par.count - 1) fatal(kFatalDamagedNode);
  int32_t child_off = child_of(par, hi);
  if (child_off == 0) fatal(kFatalDamagedNode);
  IxNode ch = *cache_get_node(icb, child_off);
  if (ch.count < 0 || ch.count >= kIxMinEntries) fatal(kFatalDamagedNode);

  if (hi < par.count - 1) {
    IxEntry sep = par.entries[hi + 1];
    int32_t r_off = sep.child;
    if (r_off == 0) fatal(kFatalDamagedNode);
    IxNode r = *node_at(icb, r_off);
    int k = (r.count - 7) / 2;
    sep.child = r.leftmost;
    ch.entries[ch.count++] = sep;
    if (k > 0) {
      for (int i = 0; i < k - 1; ++i) ch.entries[ch.count++] = r.entries[i];
      IxEntry up = r.entries[k - 1];
      r.leftmost = up.child;
      up.child = r_off;
      par.entries[hi + 1] = up;
      for (int i = 0; i < k; ++i) remove_at(r, 0);
      store(icb, parent_off, par);
      store(icb, child_off, ch);
      store(icb, r_off, r);
    } else {
      for (int i = 0; i < r.count; ++i) ch.entries[ch.count++] = r.entries[i];
      remove_at(par, hi + 1);
      store(icb, child_off, ch);
      store(icb, parent_off, par);
      cache_free_node(icb, r_off);
    }
    return;
  }

  IxEntry sep = par.entries[hi];
  int32_t l_off = child_of(par, hi - 1);
  if (l_off == 0) fatal(kFatalDamagedNode);
  IxNode l = *node_at(icb, l_off);
  int n = l.count + 1;
  int k = (n - 8) / 2;
  if (k > 0) {
    for (int i = ch.count - 1; i >= 0; --i) ch.entries[i + k] = ch.entries[i];
    sep.child = ch.leftmost;
    ch.entries[k - 1] = sep;
    for (int j = 0; j < k - 1; ++j) ch.entries[j] = l.entries[l.count - (k - 1) + j];
    int m = l.count - k;
    ch.leftmost = l.entries[m].child;
    IxEntry up = l.entries[m];
    up.child = child_off;
    par.entries[hi] = up;
    for (int i = m; i < l.count; ++i) l.entries[i] = IxEntry{};
    l.count = static_cast<int16_t>(m);
    ch.count = static_cast<int16_t>(ch.count + k);
    store(icb, parent_off, par);
    store(icb, child_off, ch);
    store(icb, l_off, l);
  } else {
    sep.child = ch.leftmost;
    l.entries[l.count++] = sep;
    for (int i = 0; i < ch.count; ++i) l.entries[l.count++] = ch.entries[i];
    remove_at(par, hi);
    store(icb, l_off, l);
    store(icb, parent_off, par);
    cache_free_node(icb, child_off);
  }
}

bool underflows(IxIndex& icb, int32_t offset) {
  return cache_get_node(icb, offset)->count < kIxMinEntries;
}

// Removes the last entry of the rightmost leaf below `offset` into `out`; true when the node
// at offset underflows.
bool remove_last(IxIndex& icb, int32_t offset, IxEntry& out, int level) {
  if (level >= kIxPathCapacity) fatal(kFatalDamagedNode);
  IxNode* n = node_at(icb, offset);
  int last = n->count - 1;
  int32_t child = n->entries[last].child;
  if (child == 0) {
    out = n->entries[last];
    remove_at(*n, last);
    cache_mark_dirty(n);
    return n->count < kIxMinEntries;
  }
  if (!remove_last(icb, child, out, level + 1)) return false;
  rebalance(icb, offset, last);
  return underflows(icb, offset);
}

// Removes the entry equal to (key, want) below `offset`, its position into `removed`; true
// when the node at offset underflows. Absent: ix_ok = 0.
bool delete_from(IxIndex& icb, int32_t offset, const char* key, int32_t want, int32_t& removed,
                 int level) {
  if (offset == 0) {
    ix_ok = 0;
    return false;
  }
  if (level >= kIxPathCapacity) fatal(kFatalDamagedNode);
  IxNode* n = node_at(icb, offset);
  Probe pr = node_search(icb, *n, key, want);
  if (!pr.found) {
    int32_t child = child_of(*n, pr.hi);
    if (!delete_from(icb, child, key, want, removed, level + 1)) return false;
    rebalance(icb, offset, pr.hi);
    return underflows(icb, offset);
  }
  removed = n->entries[pr.mid].recpos;
  if (n->leftmost == 0) {
    remove_at(*n, pr.mid);
    cache_mark_dirty(n);
    return n->count < kIxMinEntries;
  }
  // Inner node: the predecessor, the last entry of the subtree left of the match, takes the
  // match's place and keeps the match's child.
  int32_t left = child_of(*n, pr.mid - 1);
  IxEntry pred;
  bool under = remove_last(icb, left, pred, level + 1);
  n = node_at(icb, offset);
  pred.child = n->entries[pr.mid].child;
  n->entries[pr.mid] = pred;
  cache_mark_dirty(n);
  if (!under) return false;
  rebalance(icb, offset, pr.mid - 1);
  return underflows(icb, offset);
}

void close_handle(IxIndex& icb) {
  plat::dos_unmap(icb.header_map, kHeaderMapLength);
  icb.header_map = nullptr;
  ix_unmap_nodes(icb.node_map);
  icb.node_map = nullptr;
  icb.node_map_length = 0;
  icb.node_map_writable = false;
  icb.writing = false;
  plat::dos_close(icb.handle);  // releases the file lock, if any
  icb.handle = 0;
  icb.header_changed = 0;
  icb.cursor_depth = -1;
  icb.cursor_stale = false;
  icb.lock_depth = 0;
  icb.lock_exclusive = false;
  icb.changed = false;
}

// Rebuilds the cursor path after the tree changed under it, from the anchor (the entry the
// cursor rested on, which may be gone now). For a forward step the cursor comes to rest on
// the anchor or on the last entry below it, so that the step returns the first entry after
// the anchor. For a backward step it comes to rest on the anchor or on the first entry
// above it (depth -1 when there is none: the step then starts at the last entry), so that
// the step returns the last entry before the anchor.
void reposition(IxIndex& icb, bool for_prev) {
  icb.cursor_stale = false;
  icb.cursor_depth = -1;
  int32_t p = icb.root;
  bool found = false;
  while (p != 0 && !found) {
    const IxNode* n = node_at(icb, p);
    Probe pr = node_search(icb, *n, icb.anchor_key, icb.anchor_recpos);
    found = pr.found;
    push_level(icb, p, found ? pr.mid : pr.hi);
    if (!found) p = child_of(*n, pr.hi);
  }
  if (found) return;
  while (icb.cursor_depth >= 0 && icb.cursor_path[icb.cursor_depth].entry == -1) --icb.cursor_depth;
  if (!for_prev) return;
  // Step onto the first entry above the anchor without disturbing the anchor itself.
  char key[kIxMaxKeyLen + 1];
  int32_t pos = 0;
  IxEntry keep;
  std::memcpy(keep.key, icb.anchor_key, sizeof keep.key);
  keep.recpos = icb.anchor_recpos;
  ix_next(icb, pos, key);
  set_anchor(icb, keep);
}

}  // namespace

namespace {

// The end of ix_search in a leaf at `offset` that missed the cache, searched in its stored
// form: the cursor and the anchor as the cached leaf would have left them.
int search_stored_leaf(IxIndex& icb, int32_t offset, const StoredEntries& n, const SoughtKey& key,
                       int32_t& recpos) {
  const Probe pr = probe(icb, n, key, 0);
  push_level(icb, offset, pr.found ? pr.mid : pr.hi);
  if (pr.found) {
    recpos = n.recpos(pr.mid);
    set_anchor(icb, n, pr.mid);
    return ix_ok = 1;
  }
  while (icb.cursor_depth >= 0 && icb.cursor_path[icb.cursor_depth].entry == -1) --icb.cursor_depth;
  if (icb.cursor_depth >= 0 && icb.cursor_path[icb.cursor_depth].node == offset) {
    set_anchor(icb, n, pr.hi);
  } else {
    anchor_from_path(icb);
  }
  return ix_ok = 0;
}

}  // namespace

// Inner nodes are cached as the descent meets them. A leaf that misses a full cache outside
// an exclusive operation is searched in its stored form and left uncached: reads over a tree
// larger than the cache would otherwise cost a slot's eviction and filing each and push the
// inner nodes, which every read passes, out of the cache. Leaves are cached while free slots
// last (a tree that fits is answered from memory), and by an exclusive operation, which is
// about to change the leaf.
int ix_search(IxIndex& icb, int32_t& recpos, char* key) {
  icb.cursor_depth = -1;
  icb.cursor_stale = false;
  if (!is_open(icb)) return ix_ok = 0;
  cut_key(key, icb.key_length);
  const SoughtKey sought(key, icb.key_length);
  alignas(8) uint8_t block[kIxMaxNodeSize];
  const IxNode* parent = nullptr;
  int via = -1;
  int32_t p = icb.root;
  while (p != 0) {
    const IxNode* n = cache_find_child(icb, parent, via, p);
    if (n == nullptr) {
      const int count = cache_peek_block(icb, p, block);
      if (get32(block + kIxNodeLeftmost) == 0 && !icb.lock_exclusive && !cache_has_free_slot()) {
        return search_stored_leaf(icb, p, StoredEntries{block, count, icb.key_length + 8},
                                  sought, recpos);
      }
      n = cache_keep_block(icb, p, block);
    }
    if (n->count < 1 || n->count > kIxMaxEntries) fatal(kFatalDamagedNode);
    Probe pr = probe(icb, CachedEntries{*n}, sought, 0);
    if (pr.found) {
      push_level(icb, p, pr.mid);
      recpos = n->entries[pr.mid].recpos;
      set_anchor(icb, n->entries[pr.mid]);
      return ix_ok = 1;
    }
    push_level(icb, p, pr.hi);
    parent = n;
    via = pr.hi;
    p = child_of(*n, pr.hi);
  }
  while (icb.cursor_depth >= 0 && icb.cursor_path[icb.cursor_depth].entry == -1) --icb.cursor_depth;
  anchor_from_path(icb);
  return ix_ok = 0;
}

int ix_find(IxIndex& icb, int32_t& recpos, const char* key) {
  if (!is_open(icb)) return ix_ok = 0;
  int keylen = icb.key_length;
  char padded[kIxMaxKeyLen + 1];
  int len = 0;
  while (len < keylen && key[len] != '\0') {
    padded[len] = key[len];
    ++len;
  }
  for (; len < keylen; ++len) padded[len] = ' ';
  padded[keylen] = '\0';
  if (ix_search(icb, recpos, padded)) return ix_ok;
  if (icb.dup_flag == 0) return ix_ok = 0;
  char next[kIxMaxKeyLen + 1];
  int32_t pos = 0;
  if (ix_next(icb, pos, next) && key_cmp(next, padded, keylen) == 0) {
    recpos = pos;
    return ix_ok = 1;
  }
  return ix_ok = 0;
}

int ix_find_ge(IxIndex& icb, int32_t& recpos, char* key) {
  if (ix_search(icb, recpos, key)) return ix_ok;
  if (!is_open(icb)) return ix_ok = 0;
  return ix_next(icb, recpos, key);
}

// The common start of a cursor step: false on a closed index. A damaged cursor depth is
// reset; a cursor without a position (depth -1, also when a caller reset it) starts afresh;
// one whose tree changed since its last step finds its last entry again.
static bool cursor_ready(IxIndex& icb, bool backward) {
  if (!is_open(icb) || icb.cursor_depth < -1 || icb.cursor_depth >= kIxPathCapacity) {
    icb.cursor_depth = -1;
    if (!is_open(icb)) return false;
  }
  if (icb.cursor_stale && icb.cursor_depth >= 0) reposition(icb, backward);
  icb.cursor_stale = false;
  return true;
}

int ix_next(IxIndex& icb, int32_t& recpos, char* keybuf) {
  if (!cursor_ready(icb, false)) return ix_ok = 0;
  int32_t p = icb.root;
  if (icb.cursor_depth >= 0) {
    IxPathLevel& lvl = icb.cursor_path[icb.cursor_depth];
    const IxNode* n = node_at(icb, lvl.node);
    lvl.entry = static_cast<int16_t>(clamp_entry(*n, lvl.entry));
    p = child_of(*n, lvl.entry);
  }
  while (p != 0) {
    push_level(icb, p, -1);
    p = node_at(icb, p)->leftmost;
  }
  while (icb.cursor_depth > 0) {
    const IxPathLevel& lvl = icb.cursor_path[icb.cursor_depth];
    if (lvl.entry + 1 < node_at(icb, lvl.node)->count) break;
    --icb.cursor_depth;
  }
  if (icb.cursor_depth >= 0) {
    IxPathLevel& lvl = icb.cursor_path[icb.cursor_depth];
    const IxNode* n = node_at(icb, lvl.node);
    if (lvl.entry + 1 < n->count) {
      ++lvl.entry;
      copy_out(icb, n->entries[lvl.entry], recpos, keybuf);
      set_anchor(icb, n->entries[lvl.entry]);
      return ix_ok = 1;
    }
  }
  icb.cursor_depth = -1;
  return ix_ok = 0;
}

int ix_prev(IxIndex& icb, int32_t& recpos, char* keybuf) {
  if (!cursor_ready(icb, true)) return ix_ok = 0;
  int32_t p = icb.root;
  if (icb.cursor_depth >= 0) {
    IxPathLevel& lvl = icb.cursor_path[icb.cursor_depth];
    const IxNode* n = node_at(icb, lvl.node);
    lvl.entry = static_cast<int16_t>(clamp_entry(*n, lvl.entry) - 1);
    if (lvl.entry < -1) lvl.entry = -1;
    p = child_of(*n, lvl.entry);
  }
  while (p != 0) {
    const IxNode* n = node_at(icb, p);
    push_level(icb, p, n->count - 1);
    p = child_of(*n, n->count - 1);
  }
  while (icb.cursor_depth >= 0 && icb.cursor_path[icb.cursor_depth].entry < 0) --icb.cursor_depth;
  if (icb.cursor_depth < 0) return ix_ok = 0;
  const IxPathLevel& lvl = icb.cursor_path[icb.cursor_depth];
  const IxNode* n = node_at(icb, lvl.node);
  const IxEntry& e = n->entries[clamp_entry(*n, lvl.entry)];
  copy_out(icb, e, recpos, keybuf);
  set_anchor(icb, e);
  return ix_ok = 1;
}

int ix_insert(IxIndex& icb, int32_t recpos, char* key) {
  if (!is_open(icb)) return ix_ok = 0;
  cut_key(key, icb.key_length);
  ix_ok = 1;
  if (icb.cursor_depth >= 0) icb.cursor_stale = true;
  IxEntry carry;
  if (insert_into(icb, icb.root, key, recpos, carry, 0)) {
    int32_t off = 0;
    IxNode* r = cache_new_node(icb, off);
    r->count = 1;
    r->leftmost = icb.root;
    r->entries[0] = carry;
    cache_mark_dirty(r);
    icb.root = off;
    icb.header_changed = 1;
  }
  return ix_ok;
}

int ix_insert_changes(IxIndex& icb, int32_t recpos, char* key, int32_t* changed) {
  if (!is_open(icb)) return 0;
  cut_key(key, icb.key_length);
  int32_t path[kIxPathCapacity];
  bool full[kIxPathCapacity];
  int depth = 0;
  for (int32_t p = icb.root; p != 0;) {
    if (depth >= kIxPathCapacity) fatal(kFatalDamagedNode);
    const IxNode* n = node_at(icb, p);
    const Probe pr = node_search(icb, *n, key, recpos);
    if (pr.found) return -1;
    path[depth] = p;
    full[depth++] = n->count >= kIxMaxEntries;
    p = child_of(*n, pr.hi);
  }
  int k = 0;
  for (int d = depth - 1; d >= 0; --d) {
    changed[k++] = path[d];
    if (!full[d]) break;
  }
  return k;
}

namespace {

// The right edge: the rightmost node of each level, root first; returns the levels. Nodes
// made by ix_append_right may hold no entry yet: their child is then the leftmost.
int right_spine(IxIndex& icb, int32_t* spine) {
  int depth = 0;
  for (int32_t p = icb.root; p != 0;) {
    if (depth >= kIxPathCapacity) fatal(kFatalDamagedNode);
    const IxNode* n = cache_get_node(icb, p);
    if (n->count < 0 || n->count > kIxMaxEntries) fatal(kFatalDamagedNode);
    spine[depth++] = p;
    p = n->count > 0 ? n->entries[n->count - 1].child : n->leftmost;
  }
  return depth;
}

// A new node with no entry yet, above `below` (0 for a leaf).
int32_t new_empty_node(IxIndex& icb, int32_t below) {
  int32_t off = 0;
  IxNode* n = cache_new_node(icb, off);
  n->count = 0;
  n->leftmost = below;
  cache_mark_dirty(n);
  return off;
}

}  // namespace

int ix_append_right(IxIndex& icb, int32_t recpos, char* key) {
  if (!is_open(icb)) return ix_ok = 0;
  cut_key(key, icb.key_length);
  int32_t spine[kIxPathCapacity];
  const int depth = right_spine(icb, spine);
  // The tree's last entry: the last one of the lowest right-edge node that holds any.
  for (int d = depth - 1; d >= 0; --d) {
    const IxNode* n = cache_get_node(icb, spine[d]);
    if (n->count == 0) continue;
    if (entry_cmp(icb, key, recpos, n->entries[n->count - 1]) <= 0) return ix_ok = 0;
    break;
  }
  if (icb.cursor_depth >= 0) icb.cursor_stale = true;
  IxEntry e;
  make_entry(e, key, icb.key_length, recpos);
  // The lowest right-edge node with room takes the entry; below it a new empty node per
  // level takes the entries that follow. With none, a new root above the old one does.
  int level = depth - 1;
  while (level >= 0 && cache_get_node(icb, spine[level])->count >= kIxMaxEntries) --level;
  int32_t below = 0;
  for (int d = depth - 1; d > level; --d) below = new_empty_node(icb, below);
  if (level < 0) {
    // Every right-edge node is full (or the tree is empty): a new root, over the old one
    // and the new empty nodes.
    int32_t off = 0;
    IxNode* r = cache_new_node(icb, off);
    r->count = 1;
    r->leftmost = icb.root;
    e.child = below;
    r->entries[0] = e;
    cache_mark_dirty(r);
    icb.root = off;
    icb.header_changed = 1;
    ix_ok = 1;
    return depth + 1;
  }
  e.child = below;
  IxNode* n = cache_get_node(icb, spine[level]);
  n->entries[n->count++] = e;
  cache_mark_dirty(n);
  ix_ok = 1;
  return depth;
}

int ix_levels(IxIndex& icb) {
  if (!is_open(icb)) return 0;
  int32_t spine[kIxPathCapacity];
  return right_spine(icb, spine);
}

void ix_append_finish(IxIndex& icb) {
  if (!is_open(icb)) return;
  int32_t spine[kIxPathCapacity];
  const int depth = right_spine(icb, spine);
  // From the top down: a node's parent is whole before the node borrows through it, and a
  // node that borrows keeps its rightmost child, so the spine below stays the right edge.
  for (int d = 1; d < depth; ++d) {
    IxNode r = *cache_get_node(icb, spine[d]);
    if (r.count >= kIxMinEntries) continue;
    IxNode par = *cache_get_node(icb, spine[d - 1]);
    const int i = par.count - 1;
    if (i < 0 || par.entries[i].child != spine[d]) fatal(kFatalDamagedNode);
    const int32_t s_off = i > 0 ? par.entries[i - 1].child : par.leftmost;
    IxNode s = *cache_get_node(icb, s_off);
    const int j = kIxMinEntries - r.count;  // entries r lacks
    if (s.count - j < kIxMinEntries) fatal(kFatalDamagedNode);
    // r := s's last j - 1 entries, the separator (over r's old leftmost), r's own entries;
    // s's entry before those goes up as the new separator.
    IxEntry moved[kIxMaxEntries];
    int m = 0;
    for (int k = s.count - j + 1; k < s.count; ++k) moved[m++] = s.entries[k];
    IxEntry sep = par.entries[i];
    sep.child = r.leftmost;
    moved[m++] = sep;
    for (int k = 0; k < r.count; ++k) moved[m++] = r.entries[k];
    IxEntry up = s.entries[s.count - j];
    r.leftmost = up.child;
    for (int k = 0; k < kIxMaxEntries; ++k) r.entries[k] = k < m ? moved[k] : IxEntry{};
    r.count = static_cast<int16_t>(m);
    for (int k = s.count - j; k < s.count; ++k) s.entries[k] = IxEntry{};
    s.count = static_cast<int16_t>(s.count - j);
    up.child = spine[d];
    par.entries[i] = up;
    store(icb, s_off, s);
    store(icb, spine[d], r);
    store(icb, spine[d - 1], par);
  }
}

int ix_delete(IxIndex& icb, int32_t& recpos, char* key) {
  if (!is_open(icb)) return ix_ok = 0;
  cut_key(key, icb.key_length);
  ix_ok = 1;
  if (icb.cursor_depth >= 0) icb.cursor_stale = true;
  int32_t removed = 0;
  delete_from(icb, icb.root, key, recpos, removed, 0);
  if (!ix_ok) return ix_ok;
  recpos = removed;
  const IxNode* root = cache_get_node(icb, icb.root);
  if (root->count == 0) {
    int32_t old = icb.root;
    icb.root = root->leftmost;
    icb.header_changed = 1;
    cache_free_node(icb, old);
  }
  return ix_ok = 1;
}

int ix_create(IxIndex& icb, const char* name, int keylen, int dupflag,
              const char* stored_name) {
  if (keylen < 1 || keylen > kIxMaxKeyLen) fatal(kFatalKeyLength);
  if (icb.handle != 0) ix_close(icb);
  int h = plat::dos_create(name);
  if (h < 0) return ix_ok = 0;
  int size = ix_node_size(keylen);
  uint8_t block[kIxMaxNodeSize] = {};
  put16(block + kIxHdrDupFlag, dupflag != 0 ? 1 : 0);
  put16(block + kIxHdrKeyLen, keylen);
  put32(block + kIxHdrRoot, 0);
  std::strncpy(reinterpret_cast<char*>(block + kIxHdrName),
               stored_name != nullptr ? stored_name : name, kIxHdrNameLen);
  plat::DosDateTime now = plat::clock_now();
  char text[32];
  // The stored year has two digits: the year modulo 100.
  std::snprintf(text, sizeof text, "%2d-%02d-%02d", now.month % 100, now.day % 100,
                now.year % 100);
  std::memcpy(block + kIxHdrDate, text, kIxHdrDateLen - 1);
  block[kIxHdrSemicolon] = ';';
  std::snprintf(text, sizeof text, "%2d:%02d:%02d", now.hour % 100, now.minute % 100,
                now.second % 100);
  std::memcpy(block + kIxHdrTime, text, kIxHdrTimeLen - 1);
  if (plat::dos_write_at(h, 0, block, static_cast<size_t>(size)) != size) {
    plat::dos_close(h);
    fatal(kFatalIo);
  }
  icb = IxIndex{};
  icb.handle = h;
  icb.block_count = 1;
  icb.file_length = size;
  icb.block_size = static_cast<int16_t>(size);
  icb.dup_flag = static_cast<int16_t>(dupflag != 0 ? 1 : 0);
  icb.key_length = static_cast<int16_t>(keylen);
  std::memcpy(icb.header_text, block + kIxHdrName, sizeof icb.header_text);
  map_header(icb);
  return ix_ok = 1;
}

int ix_open(IxIndex& icb, const char* name, int keylen) {
  if (keylen < 1 || keylen > kIxMaxKeyLen) fatal(kFatalKeyLength);
  if (icb.handle != 0) ix_close(icb);
  int h = plat::dos_open(name, plat::OpenMode::ReadWrite);
  if (h < 0) return ix_ok = 0;
  int size = ix_node_size(keylen);
  uint8_t block[kIxMaxNodeSize];
  if (plat::dos_read_at(h, 0, block, static_cast<size_t>(size)) != size) {
    plat::dos_close(h);
    fatal(kFatalIo);
  }
  if (get16(block + kIxHdrKeyLen) != keylen) {
    plat::dos_close(h);
    fatal(kFatalKeyLength);
  }
  int64_t length = plat::dos_file_size(h);
  if (length < 0) {
    plat::dos_close(h);
    fatal(kFatalIo);
  }
  icb = IxIndex{};
  icb.handle = h;
  icb.block_size = static_cast<int16_t>(size);
  icb.file_length = length;
  icb.block_count = cache_tree_blocks(icb, length, earlier_change(block));
  icb.dup_flag = static_cast<int16_t>(get16(block + kIxHdrDupFlag));
  icb.key_length = static_cast<int16_t>(keylen);
  icb.root = get32(block + kIxHdrRoot);
  icb.seen_counter = static_cast<uint32_t>(get32(block + kIxHdrCounter));
  std::memcpy(icb.header_text, block + kIxHdrName, sizeof icb.header_text);
  map_header(icb);
  return ix_ok = 1;
}

void ix_unmap_header(uint8_t* map) { plat::dos_unmap(map, kHeaderMapLength); }

void ix_unmap_nodes(const uint8_t* map) {
  plat::dos_unmap(const_cast<uint8_t*>(map), kIxNodeMapLength);
}

bool ix_write_head(IxIndex& icb, int at, const uint8_t* bytes, int len) {
  if (icb.header_map == nullptr || at < 0 || at + len > kIxHdrImage) {
    return plat::dos_write_at(icb.handle, at, bytes, static_cast<size_t>(len)) == len;
  }
  // A store stands for a write, down to its failures.
  const int allowed = static_cast<int>(plat::dos_store_mapped(static_cast<size_t>(len)));
  const int end = at + allowed;
  if (at < kCounterWord) {
    const int stop = end < kCounterWord ? end : kCounterWord;
    if (stop > at) std::memcpy(icb.header_map + at, bytes, static_cast<size_t>(stop - at));
  }
  // A word that readers without the lock load whole is stored whole. The pending change's
  // offset (62..65) spans both words: its lower half lies in the counter's word, its upper
  // half in the word with the tree's old end. A program killed between the two stores must
  // never leave an old end beside an offset that reads as 0 (no change pending: the end
  // would stay, and a program after it could take it for a change's). So a mark is stored
  // lower word first: killed between, it leaves an offset without an end, which names no
  // whole record of this change (its record is written after the mark), and the next
  // program cuts nothing and clears it. A mark is cleared upper word first: killed
  // between, it leaves an offset without an end after the change was made, and the next
  // program finds the applied record there (its counter still the writer's) and applies it
  // again, or none, and cuts nothing.
  bool marking = false;
  for (int i = kIxHdrPending; i < kIxHdrPending + 4; ++i) {
    if (i >= at && i < end && bytes[i - at] != 0) marking = true;
  }
  const int first = marking ? kCounterWord : kPendingWord;
  const int second = marking ? kPendingWord : kCounterWord;
  for (const int word : {first, second}) {
    const int from = at > word ? at : word;
    const int stop = end < word + 8 ? end : word + 8;
    if (from >= stop) continue;
    uint64_t w = __atomic_load_n(map_word(icb, word), __ATOMIC_RELAXED);
    uint8_t b[8];
    std::memcpy(b, &w, 8);
    std::memcpy(b + (from - word), bytes + (from - at), static_cast<size_t>(stop - from));
    std::memcpy(&w, b, 8);
    __atomic_store_n(map_word(icb, word), w, __ATOMIC_RELEASE);
  }
  // Seen before anything this writer writes after it.
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
  return allowed == len;
}

namespace {
void begin_locked(IxIndex& icb, bool exclusive);
}  // namespace

int ix_close(IxIndex& icb) {
  if (icb.handle == 0) return ix_ok = 1;
  try {
    cache_release_index(icb);
    if (icb.header_changed) {
      uint8_t head[kIxHdrRewrite];
      put16(head + kIxHdrDupFlag, icb.dup_flag);
      put16(head + kIxHdrKeyLen, icb.key_length);
      put32(head + kIxHdrRoot, icb.root);
      if (plat::dos_write_at(icb.handle, 0, head, sizeof head) != kIxHdrRewrite) fatal(kFatalIo);
      icb.header_changed = 0;
    }
  } catch (const RestartSignal&) {
    close_handle(icb);
    throw;
  }
  // The file at rest ends with the tree: a change record this open left behind it (or one
  // it found there) is cut under the lock, as by an exclusive operation that writes
  // nothing, unless another program's change since then left the file otherwise. The lock
  // is only taken when it is free at once (a close never waits, so it can join no wait
  // between programs): a program that holds it has seen the record under it and cuts it
  // at its own close. A cut that fails leaves the record where every open recognises it.
  if (icb.stale_tail && icb.lock_depth == 0 && plat::try_lock_file_exclusive(icb.handle) == 0) {
    try {
      begin_locked(icb, true);
      if (icb.stale_tail) {
        ix_mark_writing(icb);
        const int64_t end = static_cast<int64_t>(icb.block_count) * icb.block_size;
        icb.stale_tail = plat::dos_truncate(icb.handle, end) != 0;
        icb.tail_record = false;
        icb.file_length = icb.stale_tail ? -1 : end;
      }
      ix_end(icb);
    } catch (const RestartSignal&) {
    }
  }
  close_handle(icb);
  return ix_ok = 1;
}

namespace {

// Reads block 0's first kIxHdrImage bytes, from the mapping when there is one (under the
// lock no writer is at work, so the bytes are whole); false when that fails.
bool read_head(IxIndex& icb, uint8_t* head) {
  if (icb.header_map != nullptr) {
    std::memcpy(head, icb.header_map, kIxHdrImage);
    return true;
  }
  return plat::dos_read_at(icb.handle, 0, head, kIxHdrImage) == kIxHdrImage;
}

// The lock goes with a failure. A counter this operation moved to odd stays odd, as a
// writer that died leaves it.
void unlock_fatal(IxIndex& icb) {
  icb.writing = false;
  icb.lock_depth = 0;
  icb.lock_exclusive = false;
  plat::unlock_file(icb.handle);
  fatal(kFatalIo);
}

}  // namespace

namespace {

// ix_begin's work once the lock is taken.
void begin_locked(IxIndex& icb, bool exclusive) {
  icb.lock_depth = 1;
  icb.lock_exclusive = exclusive;
  icb.changed = false;
  uint8_t head[kIxHdrImage];
  if (!read_head(icb, head)) unlock_fatal(icb);
  if (get32(head + kIxHdrPending) != 0) {
    // A program died inside a change: complete it (that takes the exclusive lock) before
    // anything is read. A reader gives up its shared lock before it waits for the exclusive
    // one: two readers that both waited while still sharing would each wait for the other
    // for ever (open-file-description locks detect no deadlock). Someone else may complete
    // the change in between, so the header is read again.
    if (!icb.lock_exclusive) {
      plat::unlock_file(icb.handle);
      if (plat::lock_file_exclusive(icb.handle) != 0) unlock_fatal(icb);
      icb.lock_exclusive = true;
      if (!read_head(icb, head)) unlock_fatal(icb);
    }
    int32_t pending = get32(head + kIxHdrPending);
    if (pending != 0) {
      cache_drop_index(icb);
      try {
        // The counter stays where the program that was cut off left it while the change
        // is completed or undone: it tells the pending change's record from an older one
        // left behind the tree (no program reads without the lock while a change is
        // pending, and none has matched that value). Then it moves on, as for any write.
        cache_recover_index(icb, pending, static_cast<uint32_t>(get32(head + kIxHdrCounter)));
        ix_mark_writing(icb);
      } catch (const RestartSignal&) {
        unlock_fatal(icb);
      }
      if (!read_head(icb, head)) unlock_fatal(icb);
      // Whatever the counter says now, nothing cached may stay.
      icb.seen_counter = static_cast<uint32_t>(get32(head + kIxHdrCounter)) + 1;
    }
  }
  uint32_t counter = static_cast<uint32_t>(get32(head + kIxHdrCounter));
  if (counter != icb.seen_counter || icb.reread) {
    icb.reread = false;
    // Another program changed the index: nothing cached of it can be trusted.
    int64_t length = plat::dos_file_size(icb.handle);
    if (length < 0) unlock_fatal(icb);
    cache_drop_index(icb);
    icb.block_count = cache_tree_blocks(icb, length, earlier_change(head));
    icb.dup_flag = static_cast<int16_t>(get16(head + kIxHdrDupFlag));
    icb.root = get32(head + kIxHdrRoot);
    icb.header_changed = 0;
    std::memcpy(icb.header_text, head + kIxHdrName, sizeof icb.header_text);
    icb.seen_counter = counter;
    icb.file_length = length;
    icb.data_length = -1;
    icb.data_last = -1;
    if (icb.cursor_depth >= 0) icb.cursor_stale = true;
  }
  icb.begin_blocks = icb.block_count;
  icb.counter_checked = true;
}

}  // namespace

void ix_begin(IxIndex& icb, bool exclusive) {
  if (!is_open(icb)) return;
  if (icb.lock_depth > 0) {
    ++icb.lock_depth;
    return;
  }
  int r = exclusive ? plat::lock_file_exclusive(icb.handle) : plat::lock_file_shared(icb.handle);
  if (r != 0) fatal(kFatalIo);
  begin_locked(icb, exclusive);
}

void ix_end(IxIndex& icb) {
  if (!is_open(icb) || icb.lock_depth <= 0) return;
  if (--icb.lock_depth > 0) return;
  try {
    const bool index_changed = icb.changed || icb.header_changed;
    const int data_writes = ix_data_count(icb);
    if (icb.lock_exclusive && !index_changed && data_writes == 1) {
      // A record written alone: no change record, and the index is as it was (a record
      // left behind the tree stays there, naming the same end). A lone hold byte needs no
      // mark: a reader sees it before or after, never half written.
      if (ix_data_bytes(icb) > 1) ix_mark_writing(icb);
      cache_write_data(icb);
    } else if (icb.lock_exclusive && (index_changed || data_writes > 0)) {
      ix_mark_writing(icb);
      uint8_t head[kIxHdrImage] = {};
      put16(head + kIxHdrDupFlag, icb.dup_flag);
      put16(head + kIxHdrKeyLen, icb.key_length);
      put32(head + kIxHdrRoot, icb.root);
      std::memcpy(head + kIxHdrName, icb.header_text, sizeof icb.header_text);
      // Block 0 is written with the operation's odd counter, so that the write leaves the
      // counter as it is; end_writing then moves it to even in one store.
      put32(head + kIxHdrCounter, static_cast<int32_t>(icb.writing_counter));
      cache_commit_index(icb, head);
      icb.changed = false;
      icb.header_changed = 0;
    }
  } catch (const RestartSignal&) {
    // What reached the disk is unknown: the next operation rereads everything, whatever
    // the counter then says (another program may have raised it to any value meanwhile),
    // and completes or undoes a change left pending.
    ix_data_drop(icb);
    cache_drop_index(icb);
    icb.reread = true;
    icb.changed = false;
    icb.header_changed = 0;
    icb.lock_exclusive = false;
    try {
      end_writing(icb);
    } catch (const RestartSignal&) {
      // The first failure is the one reported; the counter stays odd.
    }
    plat::unlock_file(icb.handle);
    throw;
  }
  try {
    end_writing(icb);
  } catch (const RestartSignal&) {
    icb.reread = true;
    icb.lock_exclusive = false;
    plat::unlock_file(icb.handle);
    throw;
  }
  icb.lock_exclusive = false;
  plat::unlock_file(icb.handle);
}

void ix_raise_counter(IxIndex& icb) {
  if (!is_open(icb) || !icb.lock_exclusive) return;
  ix_mark_writing(icb);
  icb.data_length = -1;
  icb.data_last = -1;
}

void ix_abort(IxIndex& icb) {
  if (!is_open(icb) || icb.lock_depth <= 0) return;
  if (--icb.lock_depth > 0) return;
  ix_data_drop(icb);
  if (icb.lock_exclusive && (icb.changed || icb.header_changed)) {
    // Nothing of the broken operation was written: forget it, the file holds the tree as
    // it was before, and the next operation rereads it.
    cache_drop_index(icb);
    icb.reread = true;
    icb.changed = false;
    icb.header_changed = 0;
  }
  try {
    end_writing(icb);
  } catch (const RestartSignal&) {
    // Never fails: without a mapping the counter stays odd, as a writer that died leaves it.
    icb.reread = true;
  }
  icb.lock_exclusive = false;
  plat::unlock_file(icb.handle);
}

bool ix_unlocked_begin(const IxIndex& icb) {
  if (!is_open(icb) || icb.header_map == nullptr || icb.lock_depth != 0 || icb.reread ||
      !icb.counter_checked) {
    return false;
  }
  return mapped_counter(icb, __ATOMIC_ACQUIRE) == icb.seen_counter && mapped_pending(icb) == 0;
}

bool ix_unlocked_valid(const IxIndex& icb) {
  // Everything read before this point is ordered before the counter's second load.
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
  return mapped_counter(icb, __ATOMIC_RELAXED) == icb.seen_counter;
}

void ix_mark_writing(IxIndex& icb) {
  // lock_exclusive holds from the exclusive lock's taking to its release, ix_end's writes
  // included (lock_depth is 0 by then).
  if (!is_open(icb) || !icb.lock_exclusive || icb.writing) return;
  uint32_t now = icb.seen_counter;
  if (icb.header_map != nullptr) {
    now = mapped_counter(icb, __ATOMIC_RELAXED);
  } else {
    uint8_t b[4];
    if (plat::dos_read_at(icb.handle, kIxHdrCounter, b, 4) != 4) fatal(kFatalIo);
    now = static_cast<uint32_t>(get32(b));
  }
  // Odd already: a writer died inside an operation, and readers may have matched that
  // value since; the mark moves past it all the same.
  const uint32_t mark = now + ((now & 1u) != 0 ? 2u : 1u);
  store_counter(icb, mark);
  icb.writing = true;
  icb.writing_counter = mark;
}

}  // namespace dbs
