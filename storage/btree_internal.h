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
//   58      4               change counter: moved by every locked operation that writes the
//                           index or its data file (to odd while it writes, to the next even
//                           value when done; btree.h), so that other programs know their
//                           cached nodes and the records they read may be stale (readers of
//                           the format ignore these bytes; a new file has 0)
//   62      4               pending change: byte offset of a change record's directory
//                           block (below), 0 = none
//   66      4               while a change is pending: the tree's end in bytes before it;
//                           otherwise 0 (files of earlier versions may name a change record
//                           left behind the tree here; the tree then ends at that offset)
//   70      nodesize - 70   zeros
//
// At rest (no program has the file open, none was cut off) the file is exactly the header,
// the node blocks and freed blocks, with bytes 62..69 zero. While programs use it, the last
// change record usually stays behind the tree (below).
//
// Change record: an exclusive operation that changes two or more existing blocks (or one and
// the root), or that writes the data file and the index, writes its changes through one:
//   1. the mark: bytes 62..69 := the record's directory offset and the tree's end, in one
//      write;
//   2. the new blocks at the end of the tree, then the record after them, in one write;
//   3. the data-file writes that extend the data file, then the other data writes, then the
//      changed blocks in place (neighbouring blocks, and neighbouring data writes, in one
//      write each: a record lists both in file order), then block 0 (pending change 0).
// The applied record stays behind the tree: a cut of the file would cost more than the
// rest of the change. The tree's end is known from the file's length and its last block:
// a last block that begins with "CHG1" is a record's directory, and the tree ends where
// that record begins. So the file must never end with a directory that names another end:
//   - a change that appends no blocks begins its record where the one behind the tree
//     begins, and may leave the rest of the bytes behind the tree standing when they end
//     with a directory (naming the same end);
//   - a change that appends blocks, or finds bytes behind the tree that end otherwise, gives
//     its record zero data blocks after its data (m counts them, the checksum covers them)
//     until the record reaches the file's end; when a record cannot grow that far, the
//     file is cut back to the tree before anything is written;
//   - the close of an open that knows of bytes behind the tree cuts them, under the lock,
//     when the lock is free at once (else whoever holds it knows of them and cuts them at
//     its close); so does an index used on its own before it appends a node.
// A program that finds a pending change when it takes the lock completes it from the record
// when the record is whole (its checksum matches) and is the pending change's own; otherwise
// nothing was written in place yet and it cuts the file back to the old end and clears the
// mark. The pending change's own record carries in its block 0 image the counter that its
// writer moved to before it stored the mark: the counter on disk (or one above it, when the
// writer's end came through a failed write). An older record left behind the tree may have
// its directory exactly where the pending one was to go, whole and with a matching
// checksum, but it carries an older counter. The program that completes a change moves the
// counter only once it is done, so that a program after it, when the completion fails half
// way, still knows the record. An extending data write that fails (full disk, the file size
// limit, a short write) undoes the change too: the data file is cut back to its old length
// before anything was written in place. So a program killed at any moment, or a write that
// fails, leaves the old state or the new one, in both files, never a mixture. A record
// behind the tree with no pending mark is no part of the tree.
//   OFFSET                 LENGTH     CONTENT
//   0                      n x size   the index block images, in the order of the targets
//   n x size               m x size   the data-file bytes of the k data writes back to back,
//                                     zero-padded to whole blocks (and zero blocks after
//                                     them that make the record reach the file's end)
//   (n + m) x size         size       the directory block:
//     0                    4            "CHG1"
//     4                    2            n, index block images (0..20)
//     6                    70           block 0's bytes 0..69 as they are to be at the end,
//                                       the counter as its writer moved it (odd)
//     76                   4 x n        the byte offset each index image goes to
//     76 + 4n              2            m, data blocks
//     78 + 4n              2            k, data writes (0..kIxMaxDataWrites)
//     80 + 4n              4            data cut: the data file's length to cut back to
//                                       when the change is undone; -1 = not extended
//     84 + 4n              4            the tree's end in bytes before the change
//     88 + 4n              6 x k        per data write: its offset (4) and length (2)
//     88 + 4n + 6k         4            FNV-1a checksum of the whole record with these 4
//                                       bytes taken as zero
//     ...                  to size      zeros
// The directory comes last so that a record left behind the tree is recognised by the last
// block of the file: no node or freed block begins with "CHG1".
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
// Node cache: one set of slots shared by all open indexes (kIxDefaultCacheSlots unless set
// otherwise), found by a hash of (index, offset), with a use order from least to most
// recently used. A search finds a cached child through the slot its parent last led to (a
// guess checked against the slot's owner and offset), and searches a leaf that misses a full
// cache in its stored form without taking a slot. An index's slots are also chained to it,
// so that dropping or releasing an index costs its own slots only. Used on its own, an index writes changed nodes lazily:
// when their slot is taken for another node or the index is closed; an index dropped
// without ix_close loses its changes. The slots are allocated once, when the cache is set
// up; no operation allocates memory.
//
#pragma once

#include <cstdint>
#include <vector>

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

// Change record layout (the directory block; offsets after the targets are relative to
// kIxChangeTargets + 4n).
inline constexpr char kIxChangeMagic[5] = "CHG1";
inline constexpr int kIxChangeCount = 4;
inline constexpr int kIxChangeHeader = 6;
inline constexpr int kIxChangeTargets = kIxChangeHeader + kIxHdrImage;
inline constexpr int kIxChangeDataBlocks = 0;
inline constexpr int kIxChangeDataCount = 2;
inline constexpr int kIxChangeDataCut = 4;
inline constexpr int kIxChangeOldEnd = 8;
inline constexpr int kIxChangeDataTable = 12;
inline constexpr int kIxChangeDataEntry = 6;
inline constexpr int kIxChangeTail = kIxChangeDataTable + 4;  // fixed bytes after the targets
inline constexpr int kIxHdrRewrite = 8;     // bytes rewritten by ix_close after a root change

// Node block layout.
inline constexpr int kIxNodeCount = 0;
inline constexpr int kIxNodeLeftmost = 2;
inline constexpr int kIxNodeEntries = 6;    // entry i starts at 6 + i x (keylen + 8)
inline constexpr int kIxEntryChild = 0;     // within an entry
inline constexpr int kIxEntryRecpos = 4;
inline constexpr int kIxEntryKey = 8;

// The most index block images one change record of blocks of `nodesize` bytes carries next
// to k data writes (at least 9 for the smallest blocks).
inline constexpr int ix_change_max_blocks(int nodesize, int k) {
  const int room = (nodesize - kIxChangeTargets - kIxChangeTail - kIxChangeDataEntry * k) / 4;
  return room < kIxChangeMaxImages ? room : kIxChangeMaxImages;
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

// One cache slot: a node image of `owner`'s file at `offset`; owner nullptr = free. The node
// itself is node_cache.nodes[s] (kept apart, so that the slots' bookkeeping stays small).
struct CacheSlot {
  int32_t offset = 0;
  IxIndex* owner = nullptr;
  bool dirty = false;
  bool freed = false;   // dirty with the freed-block image instead of the node
  bool listed = false;  // in the cache's list of slots that may be dirty
  int32_t older = -1;   // use order: the next less recently used slot; -1 = none
  int32_t newer = -1;   // use order: the next more recently used slot; -1 = none
  int32_t chain = -1;   // the next slot in the same hash bucket; -1 = none
  int32_t own_prev = -1;  // the owner's slots: the previous one; -1 = the first
  int32_t own_next = -1;  // the owner's slots: the next one; -1 = the last
};

// The program's one node cache. Every slot is in the use order once, from `oldest` along
// `newer` to `newest`; every owned slot is in the bucket of its (owner, offset) hash and in
// its owner's chain (whose first slot `owners` names); a free slot is in neither.
struct NodeCache {
  std::vector<CacheSlot> slots;
  std::vector<int32_t> buckets;  // first slot of each hash chain; -1 = empty; a power of two
  IxNode* nodes = nullptr;       // slots.size() nodes, allocated with the slots
  // Per slot, for each of its node's children (leftmost first): the slot that last held that
  // child, or -1. Only a guess, checked against the slot's owner and offset before use, so
  // that a descent through cached nodes skips the hash.
  std::vector<int32_t> child_hints;
  int32_t oldest = -1;
  int32_t newest = -1;
  struct Owner {
    const IxIndex* index = nullptr;
    int32_t first = -1;
  };
  std::vector<Owner> owners;  // one per index holding slots, with its chain's first slot
  // Nodes that missed the cache: copied from the file's mapping, and read from the file
  // (counted for the tests and benchmarks).
  int64_t blocks_mapped = 0;
  int64_t blocks_read = 0;
};
extern NodeCache node_cache;

// Writes `len` bytes at offset `at` of block 0 within its first kIxHdrImage bytes: through
// the shared mapping when the index has one, a store that reaches the file's pages at once
// like a write and needs no system call (the words that readers without the lock load are
// stored whole), else to the file. False when the write fails.
bool ix_write_head(IxIndex& icb, int at, const uint8_t* bytes, int len);

// The bucket of node_cache.buckets for (icb, offset).
size_t cache_bucket(const IxIndex* icb, int32_t offset);

// The first slot of icb's chain; -1 = none.
int32_t cache_first_slot(const IxIndex& icb);

// Returns the node at `offset` of icb, from the cache or read from the file into the least
// recently used slot (written back first when dirty). The pointer is valid only until the
// next cache call. A block below the file length known for the current counter is copied
// from the index's mapping instead of read. Fatal 12 for an offset off a block boundary or
// at the header, fatal 7 when the block cannot be read in full (a page of the mapping that
// is gone too), fatal 12 for a damaged node.
IxNode* cache_get_node(IxIndex& icb, int32_t offset);

// The cached node at `offset` of icb, made the most recently used, or nullptr when it is not
// cached (nothing is read then). The pointer is valid until the next cache call. Fatal 12 for
// an offset off a block boundary or at the header.
const IxNode* cache_find_node(IxIndex& icb, int32_t offset);

// True when the least recently used slot holds no node: taking it evicts nothing. (Free
// slots are kept at that end of the use order.)
bool cache_has_free_slot();

// cache_find_node for the child at `offset` that entry `index` (-1 = the leftmost child) of
// `parent` names; parent is a node pointer from the cache, or nullptr for the root. A child
// that this parent led to before is found without the hash; one that is not cached has the
// fetch of its stored block started, for the cache_peek_block that follows.
const IxNode* cache_find_child(IxIndex& icb, const IxNode* parent, int index, int32_t offset);

// The block at `offset` of icb in its stored form, into out (room for kIxMaxNodeSize bytes),
// found as cache_get_node finds a block that misses the cache but filed in no slot; it passes
// the same checks as a cached node (fatal 12 for damage, fatal 7 when it cannot be read).
// Returns its count, 1..16. REQUIRES: the node is not cached (the file holds its latest image).
int cache_peek_block(IxIndex& icb, int32_t offset, uint8_t* out);

// Files a block that cache_peek_block returned in the least recently used slot (written back
// first when dirty) and returns its node, as cache_get_node would have.
const IxNode* cache_keep_block(IxIndex& icb, int32_t offset, const uint8_t* block);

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

// Writes the changes of one exclusive operation of icb, index nodes and queued data writes,
// so that a program killed at any moment or a failing write leaves the old state or the new
// one (see above): through a change record when the data file and the index change or two
// or more existing blocks do, the record then left behind the tree; otherwise the new
// blocks, the one changed block, then block 0 from `head` (kIxHdrImage bytes; 62..69 are
// set to 0 here). Nodes stay cached, clean; the
// queue is emptied. Fatal 7 when a write fails, fatal 8 when an extending data write fails
// (the change is then undone).
void cache_commit_index(IxIndex& icb, uint8_t* head);

// Writes icb's one queued data write when the index did not change: in place, with the old
// bytes put back when it fails half way, or as an append cut back when it fails. Fatal 7
// (fatal 8 for an append) when the write fails.
void cache_write_data(IxIndex& icb);

// Drops icb's queued data writes unwritten.
void ix_data_drop(const IxIndex& icb);

// The number of blocks of the tree in a file of `length` bytes whose header holds
// `legacy_change` at offset 66: a change record left behind the tree (see above) is no part
// of it. Sets icb.stale_tail when the file holds more than the tree.
int32_t cache_tree_blocks(IxIndex& icb, int64_t length, int32_t legacy_change);

// Completes the change record whose directory block is at `dir`, which a program left
// pending (see above): the data writes, the blocks, block 0, then the cut back to the tree.
// `counter` is block 0's change counter as found (this call does not move it): a record
// whose block 0 image carries neither it nor the value below is an older one, and the
// pending change never became whole. A record that is not whole, or a data write that
// cannot extend the data file, undoes the change instead. Sets icb.recovered (kIxCompleted or kIxUndone). REQUIRES: the exclusive
// lock; no cached nodes of icb. Fatal 7 when a transfer fails otherwise (the change stays
// pending), or when the record has data writes and icb has no data file.
void cache_recover_index(IxIndex& icb, int32_t dir, uint32_t counter);

// Writes the freed-block image (NULs, CR LF) at `offset` and releases its slot. Inside a
// locked operation the image is only cached and written with the operation's other changes.
void cache_free_node(IxIndex& icb, int32_t offset);

}  // namespace dbs
