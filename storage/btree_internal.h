// btree_internal: the stored format of an index file and the node cache behind the B-tree,
// shared by the B-tree, the node cache, the index check and their tests. Nothing outside
// storage/ includes it; other folders use btree.h and ixfile.h.
//
// An index file is a sequence of blocks of one size, nodesize = 16 x (keylen + 8) + 6 bytes,
// keylen 1..49; block k starts at byte k x nodesize. Integers are little-endian. Block 0 is the
// header, every later block a node or a freed node. The file only grows: new nodes are
// appended after the last block and freed blocks are never used again.
//
// Header block (block 0):
//   OFFSET  LENGTH          CONTENT
//   0       2               duplicates flag: 1 = several entries may carry one key, 0 = unique
//   2       2               keylen
//   4       4               byte offset of the root node; 0 = empty tree
//   8       31              file name as given at creation, NUL-terminated when shorter
//   39      9               creation date "m-dd-yy" (blank instead of a leading zero in the
//                           month, the year modulo 100), then NUL
//   48      1               ';'
//   49      9               creation time "h:mm:ss" (blank instead of a leading zero in the
//                           hour), then NUL
//   58      4               change counter: raised by every locked operation that changed the
//                           index, so that other programs know their cached nodes are stale
//                           (readers of the format ignore these bytes; a new file has 0)
//   62      4               pending change: byte offset of a change record (below), 0 = none
//   66      4               byte offset of the last change record written, 0 = none
//   70      nodesize - 70   zeros
//
// Change record: an exclusive operation that must change two or more existing blocks (or one
// and the root) first writes the new images after the last block, in one transfer, and notes
// their place at header offset 62; then it writes the blocks in place, then block 0 (pending
// change 0, counter raised, the record's offset at 66). A program that finds a pending change
// when it takes the lock completes it from the record, so a program killed at any moment
// leaves the old tree or the new one, never a mixture. The record stays behind the last
// block, where the next new nodes overwrite it: while the block at header offset 66 still
// carries the record's mark, the tree's blocks end there; otherwise at the end of the file.
//   OFFSET   LENGTH          CONTENT
//   0        4               "CHG1"
//   4        2               n, the number of block images (1..ix_change_max_blocks(nodesize))
//   6        70              block 0's bytes 0..69 as they are to be at the end
//   76       4 x n           the byte offset each image goes to
//   ...      to nodesize     zeros
//   nodesize n x nodesize    the block images, in the order of the offsets
//
// Node block:
//   OFFSET                  LENGTH  CONTENT
//   0                       2       entry count, 1..16
//   2                       4       byte offset of the leftmost child (keys below entry 0);
//                                   0 in a leaf
//   6  + i x (keylen + 8)   4       entry i: child holding the keys between entry i and i+1
//   10 + i x (keylen + 8)   4       entry i: record position in the data file
//   14 + i x (keylen + 8)   keylen  entry i: key bytes, no terminator
// Slots beyond the count are zeros. A freed block is nodesize - 2 NULs followed by CR LF.
//
// Invariants of a sound tree: entries ascend within each node and across the tree in
// (key, record position) order, keys compared as unsigned bytes over keylen stopping at a
// NUL, the record position (signed 32-bit) breaking ties only when duplicates are allowed;
// every node but the root holds at least 8 entries; all leaves lie at one depth.
//
// Node cache: 20 static slots shared by all open indexes, with an order array from least to
// most recently used. Used on its own, an index writes changed nodes lazily: when their slot
// is taken for another node or the index is closed; an index dropped without ix_close loses
// its changes. No operation allocates memory.
//
#pragma once

#include <cstdint>

#include "storage/btree.h"

namespace dbs {

// Header block layout.
inline constexpr int kIxHdrDupFlag = 0;
inline constexpr int kIxHdrKeyLen = 2;
inline constexpr int kIxHdrRoot = 4;
inline constexpr int kIxHdrNameLen = 31;
inline constexpr int kIxHdrDate = 39;
inline constexpr int kIxHdrDateLen = 9;
inline constexpr int kIxHdrSemicolon = 48;
inline constexpr int kIxHdrTime = 49;
inline constexpr int kIxHdrTimeLen = 9;
inline constexpr int kIxHdrUsed = 58;       // bytes of block 0 that readers interpret
inline constexpr int kIxHdrPending = 62;    // 32-bit offset of a pending change record
inline constexpr int kIxHdrLastChange = 66; // 32-bit offset of the last change record
inline constexpr int kIxHdrImage = 70;      // bytes of block 0 that ix_end writes

// Change record layout.
inline constexpr char kIxChangeMagic[5] = "CHG1";
inline constexpr int kIxChangeCount = 4;
inline constexpr int kIxChangeHeader = 6;
inline constexpr int kIxChangeTargets = kIxChangeHeader + kIxHdrImage;
inline constexpr int kIxHdrRewrite = 8;     // bytes rewritten by ix_close after a root change

// Node block layout.
inline constexpr int kIxNodeCount = 0;
inline constexpr int kIxNodeLeftmost = 2;
inline constexpr int kIxNodeEntries = 6;    // entry i starts at 6 + i x (keylen + 8)
inline constexpr int kIxEntryChild = 0;     // within an entry
inline constexpr int kIxEntryRecpos = 4;
inline constexpr int kIxEntryKey = 8;

// The most block images one change record of blocks of `nodesize` bytes carries (at least 18).
inline constexpr int ix_change_max_blocks(int nodesize) {
  return (nodesize - kIxChangeTargets) / 4 < kIxCacheSlots ? (nodesize - kIxChangeTargets) / 4
                                                            : kIxCacheSlots;
}

// The fixed unpacked form of a node. Each key is NUL-terminated at keylen (and zero-filled
// after its text when shorter).
struct IxEntry {
  int32_t child = 0;
  int32_t recpos = 0;
  char key[kIxMaxKeyLen + 1] = {};
};

struct IxNode {
  int16_t count = 0;
  int32_t leftmost = 0;
  IxEntry entries[kIxMaxEntries];
};

// One cache slot: a node image of `owner`'s file at `offset`; owner nullptr = free.
struct CacheSlot {
  int32_t offset = 0;
  IxIndex* owner = nullptr;
  bool dirty = false;
  bool freed = false;  // dirty with the freed-block image instead of the node
  IxNode node;
};

// The program's one node cache. order[0] is the least recently used slot number, order[19]
// the most recently used; every slot number appears once.
struct NodeCache {
  CacheSlot slots[kIxCacheSlots];
  int order[kIxCacheSlots];
};
extern NodeCache node_cache;

// Returns the node at `offset` of icb, from the cache or read from the file into the least
// recently used slot (written back first when dirty). The pointer is valid only until the
// next cache call. Fatal 12 for an offset off a block boundary or at the header, fatal 7
// when the block cannot be read in full, fatal 12 for a damaged node.
IxNode* cache_get_node(IxIndex& icb, int32_t offset);

// Takes the least recently used slot for a new node at the end of the file: offset :=
// block_count x nodesize, block_count + 1. The node starts empty and dirty; the block is
// written when the slot is written back.
IxNode* cache_new_node(IxIndex& icb, int32_t& offset);

// Marks the slot holding `node` (a pointer from cache_get_node / cache_new_node) dirty.
void cache_mark_dirty(const IxNode* node);

// Writes back every dirty node of icb and frees its slots (ix_close does this first).
void cache_release_index(IxIndex& icb);

// Frees the slots of icb without writing anything.
void cache_drop_index(IxIndex& icb);

// Writes the changes of one exclusive operation of icb so that a program killed at any
// moment leaves the old tree or the new one: new blocks first, then (through a change record
// when two or more existing blocks, or one and the root, change) the changed blocks, then
// block 0 from `head` (kIxHdrImage bytes, pending change 0; the last-record offset at 66 is
// filled in here and kept in icb.last_change). Nodes stay cached, clean. Fatal 7 when a
// write fails.
void cache_commit_index(IxIndex& icb, uint8_t* head);

// The number of blocks of the tree in a file of `length` bytes whose header names
// `last_change` as its last change record (see above). Reads the record's mark.
int32_t cache_tree_blocks(const IxIndex& icb, int64_t length, int32_t last_change);

// Completes the change record at `offset` that a program left unfinished (see above): writes
// its blocks and its block 0 image. A record that is not
// whole is dropped instead (the old tree stands). REQUIRES: the exclusive lock; no cached
// nodes of icb. Fatal 7 when a transfer fails.
void cache_recover_index(IxIndex& icb, int32_t offset);

// Writes the freed-block image (NULs, CR LF) at `offset` and releases its slot. Inside a
// locked operation the image is only cached and written with the operation's other changes.
void cache_free_node(IxIndex& icb, int32_t offset);

}  // namespace dbs
