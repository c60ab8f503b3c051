// state_check: checkers of the B-tree layer's in-memory state, called only by asserts and
// tests (no operation depends on them). They read the state without changing it: no node is
// fetched, the cache order is not touched. Each returns true when the state is sound, else
// false with `why` (when given) set to a static text naming the first rule broken.
//
// ix_state_ok(icb): the lock and the cursor of one index.
//   - lock_depth >= 0, and the exclusive flag is set only while a lock is held;
//   - a closed index (handle 0) holds no lock, no cursor position and no cache slot;
//   - cursor_depth is -1 (no position) or a level below kIxPathCapacity;
//   - every level of a position names a node block of the file (a multiple of the block size,
//     past the header, below block_count) and an entry -1..kIxMaxEntries-1;
//   - unless the tree changed since the path was built (cursor_stale), the path starts at
//     the root, so an empty tree has no position.
//
// cache_state_ok(): the node cache shared by all indexes.
//   - the use order runs from `oldest` to `newest` through every slot once, its links
//     agreeing both ways;
//   - a freed slot is dirty (its image is still to be written), and a dirty slot has an owner;
//   - no two slots hold the same block of one index, every owned slot names a node block of
//     its index and is found in its hash bucket, and no free slot is in a bucket.
#pragma once

#include "storage/btree.h"

namespace dbs {

bool ix_state_ok(const IxIndex& icb, const char** why = nullptr);
bool cache_state_ok(const char** why = nullptr);

}  // namespace dbs
