// bulk_build: an index tree written bottom-up from entries that are already in key order,
// for a new index (the rebuild) where inserting one key at a time would split and rewrite
// every node many times over.
//
// The tree is built level by level. A level of M entries becomes the fewest nodes that can
// hold it: k = ceil((M + 1) / 17) nodes of 16 entries each, one entry between each two of
// them promoted to the level above, the last two nodes sharing what is left so that neither
// holds fewer than 8 (kIxMinEntries). A level of at most 16 entries is the root. So every
// node but the root holds 8..16 entries, every node but the last two of its level holds 16,
// all leaves lie at one depth, and the entries keep their order across the tree: the result
// is a sound tree in the stored format (btree_internal.h) that the index check accepts.
//
// The nodes are appended to the index file from its current end (icb.block_count), the
// leaves first, then each level above, the root last, in writes of many blocks each
// (kBulkWriteBytes at most); nothing goes through the node cache and no lock is taken.
#pragma once

#include <cstdint>

#include "storage/btree.h"

namespace dbs {

inline constexpr int kBulkWriteBytes = 256 * 1024;

// Writes the tree of `count` entries, entry i with the key keys[i x keylen .. + keylen) (the
// stored key bytes: blank-padded or NUL-filled after the text) and the record position
// recpos[i], into icb's file after its last block, and makes it icb's tree: root, block
// count and header_changed are set, so that ix_close writes the header (count 0 leaves an
// empty tree). ix_ok = 0 and nothing is written when the entries do not strictly ascend in
// (key, record position) order (keys alone when icb allows no duplicates), or when icb is
// not open or already holds a tree. Fatal 7 when a write fails or the file would grow past
// 32-bit offsets; the blocks written so far then lie beyond the tree the header names.
int ix_bulk_build(IxIndex& icb, const char* keys, const int32_t* recpos, int64_t count);

}  // namespace dbs
