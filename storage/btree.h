// btree: the B-tree index file that maps one key per record to the record's position in the
// data file, with its cursor, and the node cache that every index of a program shares.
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
// Every index operation sets the layer-wide flag `ix_ok` (1 found / done, 0 not found /
// refused) and returns its value. Operations that cannot continue end through dbs::fatal:
//   7   a block read or write that fails, including a short read of a block beyond the end
//       of the file
//   11  keylen outside 1..49, or a header key length different from the stated one
//   12  a damaged node: count 0 or above 16, a child offset off a block boundary, outside the
//       file or pointing at the header, leaf and inner children mixed in one node, or a tree
//       deeper than kIxPathCapacity levels (a cycle)
//
// Node cache: 20 static slots shared by all open indexes, with an order array from least to
// most recently used. Used on its own, an index writes changed nodes lazily: when their slot
// is taken for another node or the index is closed; an index dropped without ix_close loses
// its changes. No operation allocates memory.
//
// Sharing an index between programs: every operation of the file manager runs between
// ix_begin and ix_end, under a whole-file lock on the index file, shared for reads and
// exclusive for changes. ix_begin compares the change counter of block 0 with the value this
// IxIndex last saw; when it moved, the cached nodes of the index are dropped and the header
// (root, block count) reread. ix_end after an exclusive operation writes the dirty nodes and
// then the header with the counter raised, before the lock goes, so the file on disk is whole
// between operations and a program that dies loses at most the operation it was in.
//
// The cursor survives changes to the tree: it remembers the entry it rests on (the anchor,
// key and record position) and, when the tree changed since it was placed (by another
// program or by an insertion or deletion of this one), ix_next / ix_prev first find the
// anchor's place again and continue from there.
#pragma once

#include <cstdint>

namespace dbs {

inline constexpr int kIxMaxKeyLen = 49;     // keylen is 1..kIxMaxKeyLen
inline constexpr int kIxMaxEntries = 16;    // entries per node
inline constexpr int kIxMinEntries = 8;     // entries per node other than the root
inline constexpr int kIxPathCapacity = 16;  // tree levels; a sound tree of 32-bit offsets
                                            // never exceeds 9
inline constexpr int kIxCacheSlots = 20;

// Header block layout.
inline constexpr int kIxHdrDupFlag = 0;
inline constexpr int kIxHdrKeyLen = 2;
inline constexpr int kIxHdrRoot = 4;
inline constexpr int kIxHdrName = 8;
inline constexpr int kIxHdrNameLen = 31;
inline constexpr int kIxHdrDate = 39;
inline constexpr int kIxHdrDateLen = 9;
inline constexpr int kIxHdrSemicolon = 48;
inline constexpr int kIxHdrTime = 49;
inline constexpr int kIxHdrTimeLen = 9;
inline constexpr int kIxHdrUsed = 58;       // bytes of block 0 that readers interpret
inline constexpr int kIxHdrCounter = 58;    // 32-bit change counter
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

inline constexpr int ix_node_size(int keylen) { return kIxMaxEntries * (keylen + 8) + 6; }
inline constexpr int kIxMaxNodeSize = ix_node_size(kIxMaxKeyLen);
// The most block images one change record of blocks of `nodesize` bytes carries (at least 18).
inline constexpr int ix_change_max_blocks(int nodesize) {
  return (nodesize - kIxChangeTargets) / 4 < kIxCacheSlots ? (nodesize - kIxChangeTargets) / 4
                                                            : kIxCacheSlots;
}

// One level of the cursor path: a node and an entry index in it (-1 = before entry 0).
struct IxPathLevel {
  int32_t node = 0;
  int16_t entry = -1;
};

// The open index of one file: header copy and cursor. Owned by the caller (inside IxFile).
// The cache knows an index by its address, so an open IxIndex must not be moved or copied
// until ix_close.
struct IxIndex {
  int handle = 0;             // descriptor, 0 when closed
  int16_t header_changed = 0; // nonzero when the root offset changed since open
  int32_t block_count = 0;    // blocks in the file, including the header and new nodes
  int16_t block_size = 0;     // nodesize
  int16_t dup_flag = 0;       // header word 0
  int16_t key_length = 0;     // header word 1
  int32_t root = 0;           // header bytes 4-7
  int16_t cursor_depth = -1;  // deepest level of cursor_path; -1 = no position
  IxPathLevel cursor_path[kIxPathCapacity];
  // Sharing (see above).
  uint32_t seen_counter = 0;  // block 0's change counter as this cache last matched it
  bool reread = false;        // an operation failed: the next ix_begin rereads everything
  int16_t lock_depth = 0;     // ix_begin calls not yet ended; only the outermost locks
  bool lock_exclusive = false;
  bool changed = false;       // nodes written, freed or dirtied since the last ix_end
  int32_t begin_blocks = 0;   // block_count when the lock was taken: blocks beyond are new
  int32_t last_change = 0;    // header bytes 66..69 as last read or written
  bool cursor_stale = false;  // the tree changed since the cursor path was built
  int32_t anchor_recpos = 0;  // the entry the cursor rests on, when cursor_depth >= 0
  char anchor_key[kIxMaxKeyLen + 1] = {};
  uint8_t header_text[kIxHdrCounter - kIxHdrName] = {};  // bytes 8..57 as read
};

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

// The layer-wide result flag: 1 found / done, 0 not found / refused.
extern int ix_ok;

// Keys: `char* key` is a NUL-terminated string; an operation that "cuts" it writes a NUL at
// key[keylen] when the text is longer than keylen, and does not touch shorter strings.

// Descends comparing (key, record position 0). On an exact match stores the entry's record
// position in recpos and leaves the cursor on it, ix_ok = 1. Otherwise leaves the cursor on
// the last entry below the key (depth -1 when there is none), ix_ok = 0.
int ix_search(IxIndex& icb, int32_t& recpos, char* key);

// Exact lookup of key padded with blanks to keylen (key itself is not changed). With
// duplicates, finds the entry of that key with the lowest record position.
int ix_find(IxIndex& icb, int32_t& recpos, const char* key);

// Positions on the first entry not below key: ix_search, then ix_next when that misses.
// REQUIRES: key has room for keylen + 1 bytes; it receives the key found.
int ix_find_ge(IxIndex& icb, int32_t& recpos, char* key);

// Moves the cursor one entry forward / backward in key order and copies that entry's key
// (keylen bytes and a NUL) to keybuf and its record position to recpos. With depth -1,
// ix_next starts at the first entry and ix_prev at the last. At the end: ix_ok = 0, depth -1.
// REQUIRES: keybuf has room for keylen + 1 bytes.
int ix_next(IxIndex& icb, int32_t& recpos, char* keybuf);
int ix_prev(IxIndex& icb, int32_t& recpos, char* keybuf);

// Inserts (key, recpos); ix_ok = 0 and nothing changes when an equal entry exists (equal key
// on a unique index, equal key and position with duplicates). Leaves the cursor untouched.
int ix_insert(IxIndex& icb, int32_t recpos, char* key);

// Removes the entry equal to key (and recpos when duplicates are allowed) and stores its
// record position in recpos; ix_ok = 0 when absent. Leaves the cursor untouched.
int ix_delete(IxIndex& icb, int32_t& recpos, char* key);

// Creates (or truncates) the file with a header block for an empty tree, dated now, and
// leaves it open in icb, ready for inserts. ix_ok = 0 when the file cannot be created.
// keylen outside 1..49 is fatal 11. An icb that is still open is closed first.
int ix_create(IxIndex& icb, const char* name, int keylen, int dupflag);

// Opens an existing index read-write and reads its header. ix_ok = 0 when the file cannot
// be opened. keylen outside 1..49 or a stored key length other than keylen is fatal 11; a
// header block shorter than nodesize is fatal 7. An icb that is still open is closed first.
int ix_open(IxIndex& icb, const char* name, int keylen);

// Writes back and releases every cached node of icb, rewrites header bytes 0-7 when the root
// changed, closes the handle (handle := 0). Does nothing to an icb that is not open.
int ix_close(IxIndex& icb);

// Starts a shared (exclusive = false) or exclusive operation on an open index: waits for the
// file lock, reads block 0 and, when its change counter differs from the one last seen,
// drops the cached nodes of icb (unwritten), takes root, duplicates flag and block count
// from the file and marks the cursor for repositioning. Nested calls only count (the
// outermost lock holds; a nested exclusive call inside a shared one is not allowed). Fatal 7
// when the lock or the header read fails. Does nothing to an index that is not open.
void ix_begin(IxIndex& icb, bool exclusive);

// Ends the operation ix_begin started. The outermost end of an exclusive operation that
// changed anything writes every dirty node of icb, then block 0's bytes 0..61 with the
// counter raised by one, and then releases the lock; a failed write is fatal 7 (the lock is
// released first).
void ix_end(IxIndex& icb);

// Ends the operation ix_begin started without writing anything, for an operation that ended
// through a fatal number: its changes to the index are dropped from the cache, the next
// operation rereads the file, and the lock is released. Never fails.
void ix_abort(IxIndex& icb);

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

// Marks all cache slots free (no owner, not dirty; dirty contents are dropped unwritten) and
// resets the order to 0..19. Called once at program start and by tests between cases.
void cache_init();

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
