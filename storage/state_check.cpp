#include "storage/state_check.h"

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
  for (int level = 0; level <= icb.cursor_depth; ++level) {
    const IxPathLevel& at = icb.cursor_path[level];
    if (!node_block(icb, at.node)) return broken(why, "a cursor level off the node blocks");
    if (at.entry < -1 || at.entry >= kIxMaxEntries) {
      return broken(why, "a cursor entry outside -1..kIxMaxEntries-1");
    }
  }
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
  bool seen[kIxCacheSlots] = {};
  for (int i = 0; i < kIxCacheSlots; ++i) {
    const int s = node_cache.order[i];
    if (s < 0 || s >= kIxCacheSlots || seen[s]) {
      return broken(why, "the order array is not a permutation of the slots");
    }
    seen[s] = true;
  }
  for (int s = 0; s < kIxCacheSlots; ++s) {
    const CacheSlot& slot = node_cache.slots[s];
    if (slot.freed && !slot.dirty) return broken(why, "a freed slot that is not dirty");
    if (slot.dirty && slot.owner == nullptr) return broken(why, "a dirty slot without an owner");
    if (slot.owner == nullptr) continue;
    if (!node_block(*slot.owner, slot.offset)) {
      return broken(why, "a slot off its index's node blocks");
    }
    for (int t = s + 1; t < kIxCacheSlots; ++t) {
      const CacheSlot& other = node_cache.slots[t];
      if (other.owner == slot.owner && other.offset == slot.offset) {
        return broken(why, "two slots hold one block");
      }
    }
  }
  return true;
}

}  // namespace dbs
