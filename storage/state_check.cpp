/*
 * Checks the B-tree layer's state in memory and reports the first rule found broken. A value is
 * tested for range before it serves as an index, and links are shown to end before a later loop
 * follows them again, so the order of the checks matters. Failures leave through broken(), which
 * sets the text and the result together. ix_state_ok() looks at one index, and at the shared node
 * cache when that index is closed; cache_state_ok() looks at the whole cache.
 */
#include "storage/state_check.h"

#include <vector>

#include "storage/btree_internal.h"

namespace dbs {

namespace {

bool broken(const char** why, const char* text) {
  if (why != nullptr) *why = text;
  return false;
}

// True when `offset` names a node block of icb's file: past the header, on a block boundary,
// below the block count.
bool node_block(const IxIndex& icb, int64_t offset) {
  // With a block size of 512 and a block count of 4, offsets 512, 1024 and 1536 pass, while 2048
  // divides to 4 and fails. The test of size comes first because it guards the divisions.
  const int64_t size = icb.block_size;
  return size > 0 && offset >= size && offset % size == 0 && offset / size < icb.block_count;
}

}  // namespace

bool ix_state_ok(const IxIndex& icb, const char** why) {
  if (icb.lock_depth < 0) return broken(why, "negative lock depth");
  if (icb.lock_exclusive && icb.lock_depth == 0) return broken(why, "exclusive without a lock");
  if (icb.cursor_depth < -1 || icb.cursor_depth >= kIxPathCapacity) {
    return broken(why, "cursor depth outside -1..kIxPathCapacity-1");
  }
  if (icb.handle == 0) {
    if (icb.lock_depth != 0) return broken(why, "a closed index holds a lock");
    if (icb.cursor_depth != -1) return broken(why, "a closed index has a cursor position");
    for (const CacheSlot& slot : node_cache.slots) {
      if (slot.owner == &icb) return broken(why, "a closed index owns a cache slot");
    }
    return true;
  }
  // A depth of -1 skips the loop. The depth was bounded above, so level stays inside cursor_path.
  for (int level = 0; level <= icb.cursor_depth; ++level) {
    const IxPathLevel& at = icb.cursor_path[level];
    if (!node_block(icb, at.node)) return broken(why, "a cursor level off the node blocks");
    if (at.entry < -1 || at.entry >= kIxMaxEntries) {
      return broken(why, "a cursor entry outside -1..kIxMaxEntries-1");
    }
  }
  // A stale path is held only to the range rules above, since the root may have changed under it.
  if (!icb.cursor_stale) {
    if (icb.root == 0 && icb.cursor_depth >= 0) {
      return broken(why, "a cursor position in an empty tree");
    }
    if (icb.cursor_depth >= 0 && icb.cursor_path[0].node != icb.root) {
      return broken(why, "a current cursor path that does not start at the root");
    }
  }
  return true;
}

bool cache_state_ok(const char** why) {
  const std::vector<CacheSlot>& slots = node_cache.slots;
  const int count = static_cast<int>(slots.size());
  std::vector<bool> seen(slots.size(), false);
  int walked = 0;
  int prev = -1;
  for (int s = node_cache.oldest; s != -1; s = slots[s].newer) {
    // The range test must precede the lookups. A slot met twice stops the walk, so a looped list
    // cannot hang it.
    if (s < 0 || s >= count || seen[s] || slots[s].older != prev) {
      return broken(why, "the use order does not run through every slot once");
    }
    seen[s] = true;
    prev = s;
    ++walked;
  }
  // An empty cache passes when both ends are -1.
  if (walked != count || node_cache.newest != prev) {
    return broken(why, "the use order does not run through every slot once");
  }
  std::vector<bool> bucketed(slots.size(), false);
  for (size_t b = 0; b < node_cache.buckets.size(); ++b) {
    int steps = 0;
    for (int s = node_cache.buckets[b]; s != -1; s = slots[s].chain) {
      // bucketed is shared by all the buckets, so a slot hanging in two chains is reported as well
      // as a loop.
      if (s < 0 || s >= count || bucketed[s] || ++steps > count) {
        return broken(why, "a hash chain that loops or leaves the slots");
      }
      bucketed[s] = true;
      if (slots[s].owner == nullptr) return broken(why, "a free slot in a hash bucket");
      if (cache_bucket(slots[s].owner, slots[s].offset) != b) {
        return broken(why, "an owned slot outside its hash bucket");
      }
    }
  }
  for (int s = 0; s < count; ++s) {
    const CacheSlot& slot = slots[s];
    if (slot.freed && !slot.dirty) return broken(why, "a freed slot that is not dirty");
    if (slot.dirty && slot.owner == nullptr) return broken(why, "a dirty slot without an owner");
    if (slot.owner == nullptr) continue;
    if (!node_block(*slot.owner, slot.offset)) {
      return broken(why, "a slot off its index's node blocks");
    }
    if (!bucketed[s]) return broken(why, "an owned slot outside its hash bucket");
    // The bucket pass showed that the chains end and that this slot's bucket exists, so this walk
    // is bounded.
    for (int t = node_cache.buckets[cache_bucket(slot.owner, slot.offset)]; t != -1;
         t = slots[t].chain) {
      if (t != s && slots[t].owner == slot.owner && slots[t].offset == slot.offset) {
        return broken(why, "two slots hold one block");
      }
    }
  }
  return true;
}

}  // namespace dbs
