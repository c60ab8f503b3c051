// btree: the B-tree index file that maps one key per record to the record's position in the
// data file, with its cursor, and the node cache that every index of a program shares.
//
// The stored format of the file (header block, change record, node block) and the node cache
// are described in btree_internal.h, which only storage/ and its tests include.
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
// Sharing an index between programs: every operation of the file manager runs between
// ix_begin and ix_end, under a whole-file lock on the index file, shared for reads and
// exclusive for changes. ix_begin compares the change counter of block 0 with the value this
// IxIndex last saw; when it moved, the cached nodes of the index are dropped and the header
// (root, block count) reread. ix_end after an exclusive operation writes the dirty nodes and
// then the header with the counter raised, before the lock goes, so the file on disk is whole
// between operations and a program that dies loses at most the operation it was in.
//
// Readers without the lock: block 0's first page is mapped shared while the index is open,
// so its change counter is read from memory. The counter is also the writers' activity
// signal: an exclusive operation moves it to a new odd value (ix_mark_writing) before it
// writes or cuts either file, except for a lone one-byte write (a hold byte, which no reader
// can see half written), and to the next even value when it ends, before the lock goes; it
// never returns to a value it had. A reader that finds the counter equal to the value its
// cache was last matched with, and no change pending, reads the tree and the data file
// without the lock (ix_unlocked_begin) and then checks the counter again (ix_unlocked_valid):
// unchanged, nothing was written meanwhile and what it read stands; moved, it throws that
// away and repeats the operation under the lock. A writer that died inside an operation
// leaves the counter odd: nothing cached before matches it, and the next writer moves it on.
//
// The data-file side: the file manager hands the writes an exclusive operation makes to its
// data file (icb.data_handle) to the operation (ix_data_write) instead of writing them at
// once, and reads through it (ix_data_read), so that ix_end writes the data bytes and the
// index changes together through one change record: a program killed at any moment, or a
// write that fails, leaves both files as they were before the operation or as it left them.
//
// The cursor survives changes to the tree: it remembers the entry it rests on (the anchor,
// key and record position) and, when the tree changed since it was placed (by another
// program or by an insertion or deletion of this one), ix_next / ix_prev first find the
// anchor's place again and continue from there.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dbs {

inline constexpr int kIxMaxKeyLen = 49;     // keylen is 1..kIxMaxKeyLen
inline constexpr int kIxMaxEntries = 16;    // entries per node
inline constexpr int kIxMinEntries = 8;     // entries per node other than the root
inline constexpr int kIxPathCapacity = 16;  // tree levels; a sound tree of 32-bit offsets
                                            // never exceeds 9
inline constexpr int kIxMinCacheSlots = 20;         // node cache slots: the fewest, ...
inline constexpr int kIxDefaultCacheSlots = 16384;  // ... without a setting (about 15 MB), ...
inline constexpr int kIxMaxCacheSlots = 1 << 20;    // ... and the most
inline constexpr int kIxChangeMaxImages = 20;  // index blocks of one change record, at most
inline constexpr int kIxMaxDataWrites = 4;     // queued data writes of all operations
inline constexpr int kIxMaxDataWrite = 4096;   // bytes of one (a whole record at most)
inline constexpr int kIxMaxDataBytes = kIxMaxDataWrites * kIxMaxDataWrite;

// IxIndex::data_last of a data file whose length is known but whose tail was not looked at.
inline constexpr int16_t kIxTailUnchecked = -2;

// What the last ix_begin found left by a program that was cut off (IxIndex::recovered).
inline constexpr int kIxNothingPending = 0;
inline constexpr int kIxCompleted = 1;  // a pending change was completed
inline constexpr int kIxUndone = 2;     // a pending change was undone

// Every block of an index file, the header too, is one node size long.
inline constexpr int ix_node_size(int keylen) { return kIxMaxEntries * (keylen + 8) + 6; }
inline constexpr int kIxMaxNodeSize = ix_node_size(kIxMaxKeyLen);

// The bytes 8..57 of the header block that an open index keeps a copy of (its name, date and
// time); the whole layout is in btree_internal.h.
inline constexpr int kIxHdrName = 8;
inline constexpr int kIxHdrCounter = 58;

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
  bool cursor_stale = false;  // the tree changed since the cursor path was built
  int32_t anchor_recpos = 0;  // the entry the cursor rests on, when cursor_depth >= 0
  char anchor_key[kIxMaxKeyLen + 1] = {};
  uint8_t header_text[kIxHdrCounter - kIxHdrName] = {};  // bytes 8..57 as read
  int data_handle = 0;        // the data file the operations' data writes go to; 0 = none
  // The data file mapped shared for writing by the owner of data_handle, data_map_length
  // bytes from its start (nullptr = not mapped so): an exclusive operation stores the data
  // writes that its change record covers through it when they lie inside the file.
  uint8_t* data_map = nullptr;
  std::size_t data_map_length = 0;
  // The data file's tail as this open last checked or wrote it: its length (-1 = unknown,
  // the file is asked) and its last byte (-1 = none, an empty file; kIxTailUnchecked = the
  // length was asked of the file, the tail not looked at). Kept only by exclusive
  // operations and trusted only while the change counter stays at seen_counter: every
  // program raises the counter before it changes a data file's length, so a length kept
  // here is the file's own as long as the counter has not moved.
  int64_t data_length = -1;
  int16_t data_last = -1;
  // The index file's length as this open last saw or left it (-1 = unknown), trusted under
  // the same rule; longer than the tree while a change record is left behind it.
  int64_t file_length = -1;
  // The file holds more than the tree: a change record left behind it (an exclusive change
  // leaves its record there once applied), or bytes a program cut off left. Cut at the
  // close, by an exclusive operation that writes nothing, or before new blocks go where
  // leaving it would mislead (see btree_internal.h).
  bool stale_tail = false;
  // With stale_tail: the file's last whole block is the directory of a change record that
  // begins at the tree's end, so that a change that appends no blocks may write its own
  // record over the start of it and leave the rest standing.
  bool tail_record = false;
  int16_t recovered = kIxNothingPending;  // set by ix_begin; the caller clears it
  // Block 0's first page mapped shared while open (nullptr when it could not be mapped: every
  // operation then takes the lock).
  uint8_t* header_map = nullptr;
  // seen_counter was matched under the lock: ix_open reads the header without it, perhaps
  // while a writer is at work, so reads go without the lock only after a first ix_begin.
  bool counter_checked = false;
  bool writing = false;            // this exclusive operation has moved the counter to odd
  uint32_t writing_counter = 0;    // the odd value it moved it to
  // kIxNodeMapLength bytes of address space reserved while open (nullptr when they could
  // not be: nodes are then read), whose first node_map_length bytes map the file's first
  // bytes, for reading and, when node_map_writable, writing. A node that misses the cache
  // is copied from it, with no system call, when it lies below file_length; an exclusive
  // operation stores its change record and the blocks the record covers through it when
  // they lie below file_length. The mapping grows, a little past the file's length, when a
  // node lies beyond it.
  const uint8_t* node_map = nullptr;
  std::size_t node_map_length = 0;
  bool node_map_writable = false;  // node_map is mapped for writing too
};

// The address space an open index reserves for IxIndex::node_map: every block a 32-bit
// offset can name. The mapped pages are the system's file cache, not the program's memory.
inline constexpr std::size_t kIxNodeMapLength = std::size_t{1} << 31;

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

// The existing blocks an insertion of (key, recpos) would change, into changed[0..n) (n is
// returned, at most kIxPathCapacity): the leaf it lands in and, for as long as the nodes
// below are full and split, the node above; a split root adds a new root and the header,
// which are not counted. -1 when an equal entry exists. Changes nothing; cuts key as
// ix_insert does.
int ix_insert_changes(IxIndex& icb, int32_t recpos, char* key, int32_t* changed);

// Appends (key, recpos) at the right edge of the tree when it sorts after every entry,
// filling the rightmost nodes to kIxMaxEntries instead of splitting them in halves; ix_ok = 0
// and nothing changes otherwise. Between appends the rightmost nodes may hold fewer than 8
// entries (or none): ix_append_finish evens them out and must follow before any other
// operation uses the tree. Returns the levels of the tree afterwards (0 when refused).
int ix_append_right(IxIndex& icb, int32_t recpos, char* key);
// The levels of the tree (0 when empty).
int ix_levels(IxIndex& icb);
// Gives each rightmost node below the root that holds fewer than 8 entries the entries it
// lacks from its left neighbour (full after the appends), so that the tree is sound again.
// Changes at most two existing blocks per level. Fatal 12 when a neighbour cannot spare them.
void ix_append_finish(IxIndex& icb);

// Removes the entry equal to key (and recpos when duplicates are allowed) and stores its
// record position in recpos; ix_ok = 0 when absent. Leaves the cursor untouched.
int ix_delete(IxIndex& icb, int32_t& recpos, char* key);

// Creates (or truncates) the file with a header block for an empty tree, dated now, and
// leaves it open in icb, ready for inserts. The header names the file `stored_name` (an
// index built under a temporary name for the file it is to replace), by default `name`.
// ix_ok = 0 when the file cannot be created. keylen outside 1..49 is fatal 11. An icb that
// is still open is closed first.
int ix_create(IxIndex& icb, const char* name, int keylen, int dupflag,
              const char* stored_name = nullptr);

// Opens an existing index read-write and reads its header. ix_ok = 0 when the file cannot
// be opened. keylen outside 1..49 or a stored key length other than keylen is fatal 11; a
// header block shorter than nodesize is fatal 7. An icb that is still open is closed first.
int ix_open(IxIndex& icb, const char* name, int keylen);

// Ends a header mapping (IxIndex::header_map) of an index whose IxIndex may be gone, for a
// reset that closes descriptors without ix_close. nullptr does nothing.
void ix_unmap_header(uint8_t* map);
// Ends a node mapping (IxIndex::node_map) likewise. nullptr does nothing.
void ix_unmap_nodes(const uint8_t* map);

// Writes back and releases every cached node of icb, rewrites header bytes 0-7 when the root
// changed, cuts a change record left behind the tree (under the exclusive lock, only when
// that is free at once; a failure leaves the record, which every open recognises), closes
// the handle (handle := 0). Does nothing to an icb that is not open.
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

// ---- reading without the lock ----

// True when an operation of icb may read without the lock: the index is open and mapped, no
// operation of this program is running on it, nothing failed since the last one, block 0's
// counter equals seen_counter and no change is pending. Nothing is locked or read.
bool ix_unlocked_begin(const IxIndex& icb);
// True when the counter still equals seen_counter: no writer wrote or cut either file since
// ix_unlocked_begin, so everything read in between (nodes, data records) is the files' state
// of that counter. False: the reads are void and the operation is repeated under the lock
// (whose ix_begin drops the nodes cached meanwhile, since the counter moved).
bool ix_unlocked_valid(const IxIndex& icb);
// Inside an exclusive operation of icb, before its first write or cut of either file: moves
// block 0's counter to a new odd value, once per operation (ix_end moves it to the next even
// one). ix_end and ix_begin's completion of a pending change call it themselves.
void ix_mark_writing(IxIndex& icb);

// ---- the data-file side of an exclusive operation ----

// Queues `len` bytes (1..kIxMaxDataWrite) for offset `pos` of icb.data_handle's file, written
// by ix_end with the operation's index changes (and dropped by ix_abort). A write that lies
// inside an earlier queued one of icb patches it; earlier ones inside it are replaced. Fatal 7
// when the queue is full. REQUIRES: an exclusive operation of icb is running.
void ix_data_write(IxIndex& icb, int64_t pos, const void* bytes, int len);
// Drops icb's queued write that starts at `pos` (an append that is not to happen).
void ix_data_unqueue(IxIndex& icb, int64_t pos);
// The number of icb's queued data writes, and their bytes added up.
int ix_data_count(const IxIndex& icb);
int64_t ix_data_bytes(const IxIndex& icb);
// Reads as dos_read_at on icb.data_handle, with icb's queued writes applied: the data file as
// the operation will leave it.
long ix_data_read(const IxIndex& icb, int64_t pos, void* buf, std::size_t n);
// The data file's length with icb's queued writes applied; -1 when it cannot be read.
// Asks the file only when no length is kept (see IxIndex::data_length).
int64_t ix_data_size(const IxIndex& icb);
// True when icb keeps the data file's length and last byte from a check of its tail made
// since the counter last moved (a caller that finds it true need not look at the tail).
bool ix_data_tail_known(const IxIndex& icb);
// The byte at size - 1 of the data file as the operation will leave it (size from
// ix_data_size, at least 1): from the queue or from what is kept; -1 when only the file
// can tell.
int ix_data_last_byte(const IxIndex& icb, int64_t size);
// Keeps the data file's length and last byte (-1 for an empty file) as a caller found them
// after checking its tail, with none of icb's writes queued. Ignored outside an exclusive
// operation of an open index.
void ix_data_keep_tail(IxIndex& icb, int64_t length, int last_byte);
// Moves block 0's change counter at once (ix_mark_writing), before the data file's length
// changes other than through the queue (a cut), so that every other open forgets what it
// kept of the pair; the length kept here is dropped. Fatal 7 when the counter cannot be
// written. REQUIRES: an exclusive operation of icb is running.
void ix_raise_counter(IxIndex& icb);

// Marks all cache slots free (no owner, not dirty; dirty contents are dropped unwritten) and
// resets the use order. The cache has `slots` slots, clamped to kIxMinCacheSlots ..
// kIxMaxCacheSlots; without an argument the setting DBSUITE_NODE_CACHE (a slot count) or
// kIxDefaultCacheSlots. Called once at program start and by tests between cases; the cache
// is set up on first use in a program that never calls it.
void cache_init();
void cache_init(int slots);
// The number of slots of the node cache.
int cache_slot_count();

}  // namespace dbs
