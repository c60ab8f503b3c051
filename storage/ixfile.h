// ixfile: the indexed file manager. Every data file of the system is a pair of a data file of
// fixed-length text records and a B-tree index (btree.h) over one key per record; plain data
// files without an index (the subset files) are handled here too.
//
// Data file: no header, a sequence of blocks of exactly reclen + 2 bytes:
//
//   OFFSET      SIZE    DESCRIPTION
//   0           reclen  the stored fields, back to back in FieldList order, each exactly its
//                       declared length (no separators, no terminators)
//   reclen      1       CR (13)
//   reclen + 1  1       LF (10)
//
//   - byte 0 is the hold flag: 'N' while a record is locked, 'Y' otherwise;
//   - a blank (deleted) record is reclen NUL bytes followed by CR LF; a record whose byte 0 is
//     NUL counts as absent;
//   - the file may end with one Ctrl-Z (26) after the last record; the next append overwrites
//     it; sequential reading skips a Ctrl-Z where a record should begin;
//   - a record is addressed by its byte offset ("record position", 32-bit signed, -1 = none).
//
// Records are never moved: a deleted record is blanked in place and new records always go to
// the end of the file; blanked space is never reused.
//
// Every exclusive operation on an indexed pair writes its data-file bytes and its index
// changes together through the index's change record (btree.h): a program killed at any
// moment, or a write that fails, leaves the pair as it was before the operation or as the
// operation left it, and the next program that takes the lock finishes or undoes it.
//
// Several programs share the file pairs. Every record operation on an indexed pair runs
// under a lock on its index file (ix_begin / ix_end): shared for reads, exclusive for
// anything that writes the data file or the index; data-only files take none. A read (by
// key, a step in key order, a read-ahead fill) first tries without the lock and system
// calls for it: when the index's change counter (read from memory, btree.h) shows that no
// writer was at work while it read, its result stands; otherwise, and whenever it meets a
// hold byte of another open, it is made again under the shared lock. So an append
// takes its position and its index entry in one step, and the index on disk is whole and up
// to date whenever no operation runs. A hold is the hold byte 'N' together with a record lock
// on the record's first byte in the data file, held by this file's open for as long as the
// hold lasts; lock_record tests and takes both in one exclusive step. A hold byte 'N' whose
// record lock nobody holds was left by a program that died: every read of the record heals
// it to 'Y'. The holds of this file itself are never taken for stale; another open of the
// same pair, in this program or another, sees them as live.
//
// The layer keeps one FileSlot per registered file in a list in most-recently-used order and
// opens files on demand. At most kMaxHandles DOS handles are open at a time (an indexed file
// counts 2, a data-only file 1): before a file is opened, the least recently used open file
// that holds no locked record is closed; it is reopened transparently, with its current
// position, sequential position and index cursor kept, when it is next used. When every other
// open file is held, the file is opened beyond the limit rather than refused.
//
// All record transfers go through the one shared record buffer of kRecordBufferSize bytes; no
// memory is allocated per operation. Fatal conditions end the operation through dbs::fatal:
//    7  a read, write or size query that fails; a file that cannot be (re)opened; no memory
//       for a FileSlot
//    8  the write of an appended record fails
//    9  rewrite without a current record
//   10  add_record with a key already in the index (nothing is written)
//   11  (index layer) bad key length
//   12  (index layer) damaged index node
//   13  a data record that is short or whose last byte is not LF (damaged data file or wrong
//       record length)
// Not found, end of file and refused operations are ordinary results (-1).
//
// Program-wide state (slot list, handle count, record buffer, the path of the last file that
// could not be opened) lives in IxFileState;
// ixfile_reset() closes everything without writing and starts clean, for tests and for each
// program start. Opening a file by its code through the location file is the named-file
// module's work (sysfiles/named_file.h), above this layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "storage/btree.h"

namespace dbs {

inline constexpr int kMaxHandles = 12;
inline constexpr int kRecordBufferSize = 4096;
inline constexpr int kMaxRecordLength = kRecordBufferSize - 2;
inline constexpr char kCtrlZ = 26;
inline constexpr char kHoldFree = 'Y';
inline constexpr char kHoldHeld = 'N';

// Record prefix: the first kRecordPrefixWidth characters of every data record.
//   OFFSET  SIZE  DESCRIPTION
//   0       1     hold flag: kHoldFree, or kHoldHeld while a program holds the record
//   1       3     restriction code "%3d" (0: every user may see the record)
//   4       2     not used, blank
inline constexpr int kRecordPrefixWidth = 6;
inline constexpr int kPrefixHoldOffset = 0;
inline constexpr int kPrefixRestrictionOffset = 1;
inline constexpr int kPrefixRestrictionSize = 3;
// The prefix of a record written new with restriction code 0.
inline constexpr const char* kNewRecordPrefix = "Y  0  ";

// The prefix of a free record with restriction code `restriction` (0..999).
std::string record_prefix_text(int restriction);
// The restriction code of a record prefix (at least kRecordPrefixWidth characters); 0 when
// it holds no number.
int prefix_restriction(const char* prefix);

// The caller-owned control block of one data file (and its index).
struct IxFile {
  int data_handle = 0;            // DOS handle of the data file, 0 when closed
  int32_t block_count = 0;        // reclen + 2 blocks in the data file at open
  int16_t block_size = 0;         // reclen + 2
  int32_t current_position = -1;  // record last read, written or appended; -1 = none
  // Where the next sequential read starts (the DOS handle position of the data file): every
  // transfer leaves it just after the bytes moved; rewind_file sets 0, seek_end the length.
  int32_t file_pointer = 0;
  IxIndex index;                  // header copy and cursor path (unused without an index)
};

// One field of a record description. A FieldList is an array of FieldDesc ended by an
// element of length 0. Fields of kind I, K, D, i, k, d are stored in the record, each in
// exactly `length` bytes; others are skipped. A buffer holds length characters plus a NUL.
struct FieldDesc {
  char* buffer;
  uint8_t length;
  char kind;
};
using FieldList = const FieldDesc*;

// True for the kinds that occupy bytes in the record.
bool is_stored_kind(char kind);

// One element of the open-file list.
struct FileSlot {
  IxFile* owner = nullptr;
  char open = 'N';                // Y = DOS handles open
  char held = 'N';                // Y = a record is locked: the file stays open
  char kind = 'S';                // I = data and index, S = data only
  std::string path;               // without extension
  std::string data_ext;
  std::string index_ext;
  int reclen = 0;
  int keylen = 0;
  int32_t lock_position = -1;     // the record lock_record marked
  bool evicted = false;           // closed by the handle manager, to be reopened as it was
  int16_t saved_depth = -1;       // the index cursor when the file was last closed
  IxPathLevel saved_path[kIxPathCapacity] = {};
  int32_t saved_anchor_recpos = 0;  // the entry that cursor rested on
  char saved_anchor_key[kIxMaxKeyLen + 1] = {};
  int data_fd = -1;               // the descriptors while open, so that a reset can close
  int index_fd = -1;              // them without touching the owner, and the index's
  uint8_t* index_map = nullptr;   // header mapping and its node mapping, so that it can
  const uint8_t* index_node_map = nullptr;  // end them
  // The data file mapped while open (nullptr: none), made on the first read without the
  // lock or exclusive operation: for those reads, and for writing too when the handle
  // allows it (the index's data_map then names it).
  const char* data_map = nullptr;
  size_t data_map_length = 0;
  bool data_map_tried = false;
  // The data file's length as a read without the lock last checked it, trusted while the
  // index's counter stays at data_checked_counter; only bytes below it come from the map.
  int64_t data_length = -1;
  bool data_checked = false;
  uint32_t data_checked_counter = 0;
  FileSlot* next = nullptr;
};

struct IxFileState {
  FileSlot* head = nullptr;       // most recently used first
  int handles_open = 0;
  char record[kRecordBufferSize] = {};
  // Records read from data files (by key, in key order, in physical order, buffered or not),
  // counted for the tests and benchmarks that check how much a scan reads.
  int64_t records_read = 0;
  // Reads that stood without the lock, and attempts that a writer at work made void (the
  // read was then made again under the lock), for the tests and benchmarks.
  int64_t reads_unlocked = 0;
  int64_t reads_retried = 0;
  std::string failed_path;        // the file that could not be opened, for the fatal report
  // The file pair the latest record operation or open is about (path without extension and
  // the two extensions), set before anything in it can fail, so that every fatal report can
  // name its file.
  std::string operation_path;
  std::string operation_data_ext;
  std::string operation_index_ext;  // empty for a data-only file
  int torn_tails_cut = 0;         // partial records cut from the end of a data file
  std::string torn_tail_path;     // the data file of the last one
};

IxFileState& ixfile_state();
// Closes every descriptor of every slot without writing index changes, frees the slots,
// clears the buffer and the node cache (cache_init).
void ixfile_reset();
// The shared record buffer.
char* record_buffer();
// The data file and the index file of the pair the latest operation is about ("" before any;
// the index path is "" for a data-only file). A fatal report names one of them.
std::string operation_data_path();
std::string operation_index_path();

// Packs the stored fields into the record buffer back to back and appends CR LF. Returns the
// number of bytes placed (fields + 2); fields that would not fit in the buffer are cut.
int pack_record(FieldList fields);
// Copies each stored field's bytes from the record buffer into its buffer and adds a NUL.
void unpack_record(FieldList fields);

// ---- opening and closing ----

// Find or create the file's slot (at the head of the list; no memory is fatal 7), close it
// first when it is open, fill it and ensure_open. Return 0 or -1 (failed_path kept).
// REQUIRES: 1 <= reclen <= kMaxRecordLength (else -1). The IxFile stays alive (at a fixed
// address) while it is registered: until close_all(1) or ixfile_reset().
int register_indexed(IxFile& file, const std::string& path, int reclen, int keylen,
                     const char* dext, const char* iext);
int register_sequential(IxFile& file, const std::string& path, int reclen, const char* dext);
// As register_sequential, but creates (or truncates) the data file and leaves it open with
// block count 0 and current position -1; the handle limit is not consulted.
int create_sequential(IxFile& file, const std::string& path, int reclen, const char* dext);
// True when the file has a slot in the open-file list (registered, open or closed).
bool is_registered(const IxFile& file);
// Moves the file's slot to the head and opens it when closed, closing least recently used
// unheld files to stay within kMaxHandles. Returns 0, or -1 when the file has no slot or
// cannot be opened (failed_path kept). Never creates a file.
int ensure_open(IxFile& file);
// Close the handles (an index first writes back its dirty nodes and header); the slot stays
// in the list, marked closed.
void close_indexed(IxFile& file);
void close_sequential(IxFile& file);
// release 0: close every open slot not held; release 1: close every slot, free them all.
void close_all(int release);

// ---- record operations ----
// Each calls ensure_open first (-1 is fatal 7). Keys shorter than the key length are padded
// with blanks, longer ones cut.

// Exact lookup; reads and unpacks the record, sets the current position. -1 when the key is
// absent or the record blank. The index cursor stays on the entry found; after a failed
// lookup (with or without duplicates) read_next returns the first key greater than the one
// sought. With duplicates the entry found is the key's lowest record position.
int read_by_key(IxFile& file, FieldList fields, const char* key);
// Next / previous key from the index cursor; -1 past either end. Entries whose record is
// blank are stepped over. The step continues after the last (key, position) the cursor
// returned, also when this or another program changed the index in between.
int read_next(IxFile& file, FieldList fields);
int read_prev(IxFile& file, FieldList fields);
// Appends the packed record and indexes it; the record and its entry reach the files
// together or not at all. Duplicate key: nothing is written and the operation ends with
// fatal 10 (an entry of the key whose record is blank names nothing and is replaced).
// Failed append: fatal 8. A partial record at the end of the data file (a torn tail) is cut
// off first and counted in IxFileState::torn_tails_cut.
void add_record(IxFile& file, FieldList fields, const char* key);
// Adds records[0..count) (each reclen characters, the prefix included) under keys[0..count)
// in one exclusive operation, as many of them as one change record of the index carries (at
// least the first): their blocks go to the end of the data file back to back, in at most
// kIxMaxDataWrites writes, and their entries into the index, all written together at the
// operation's end, so that the records added reach both files together or not at all.
// Returns how many were added (0 for count 0); the rest are for the next call. A key already
// in the index ends the run before it; as the first record it is added as add_record adds
// it (an entry on a blank record gives way), otherwise fatal 10 with nothing written. Keys
// are padded or cut as by add_record. Fatal 8 when the records would lie beyond 32-bit
// positions. A run of ascending keys past the index's last entry (a sorted load into an
// empty block) fills the tree's right edge to full nodes instead of splitting them in halves.
int add_records(IxFile& file, const char* const* records, const char* const* keys, int count);
// Writes the packed record over the current one (fatal 9 without one). A record this file
// holds keeps its hold byte 'N', whatever the packed prefix says.
void rewrite_current(IxFile& file, FieldList fields);
// Removes the key (with duplicates: its entry with the lowest record position), blanks the
// record and releases the file's hold. Returns the record position, or -1 when absent.
int32_t delete_by_key(IxFile& file, const char* key);
// Gives the current record a new key in place: the entry of old_key that names the current
// record goes, new_key comes for the same record position, and the packed record is written
// over the current one (as rewrite_current), all in one exclusive operation, so that a
// program killed at any moment, or a write that fails, leaves the old state or the new one.
// The index cursor is left as it was: a key-order walk goes on after the entry it last
// returned, so the record is met again at its new key when that lies ahead of the walk.
// Returns 0 when moved (equal keys: only rewritten); -1 when new_key is in the index
// (nothing written); -2 when the record is not free to move (nothing written): old_key's
// entry no longer names it, because another program deleted or moved it since it was read,
// or another program (or another open) holds it. A data-only file
// has no keys: the record is rewritten. Fatal 9 without a current record.
int move_current_key(IxFile& file, FieldList fields, const char* old_key, const char* new_key);
// ---- writes checked against the record as the caller read it ----
// A change made on a copy of the current record read some time before (a scan that waited
// for the user's answer meanwhile) must not undo what another program wrote to the record
// since. These calls take `seen`, the record's characters as the caller read them (reclen of
// them, without the line end; a shorter text is compared over its length), and compare it
// with the record as stored now, byte 0 (the hold flag) left out, in the same exclusive
// operation as the write: nothing can come between the comparison and the write. Results:
inline constexpr int kRecordWritten = 0;
// move only: the new key is in the index (nothing written).
inline constexpr int kRecordKeyTaken = -1;
// Another program (or another open) holds the record, or the entry of the caller's key no
// longer names it (nothing written).
inline constexpr int kRecordNotFree = -2;
// The stored record differs from `seen`: nothing written; the stored record is unpacked into
// fields (a leftover hold byte of a program that died reads as free) and its reclen
// characters replace `seen`, so that the caller may judge it afresh and call again.
inline constexpr int kRecordChanged = -3;
// The record is blank: deleted since it was read (nothing written).
inline constexpr int kRecordGone = -4;
// Each needs a current record (fatal 9 without one) and keeps the current position.

// Only the comparison, under a shared lock: kRecordWritten when the record is as seen (nothing
// is written), kRecordChanged or kRecordGone. Holds are not judged.
int check_current(IxFile& file, FieldList fields, std::string& seen);
// rewrite_current when the record is as seen and no other open holds it.
int rewrite_current_checked(IxFile& file, FieldList fields, std::string& seen);
// move_current_key when the record is as seen and no other open holds it; the comparison
// comes first, then move_current_key's own results.
int move_current_key_checked(IxFile& file, FieldList fields, const char* old_key,
                             const char* new_key, std::string& seen);
// Deletes the current record when it is as seen and no other open holds it: the entry of
// `key` that names the current position goes (with duplicates that one, not the key's
// lowest), the record is blanked, and a hold of this file on it ends. The index cursor is
// left as it was. kRecordNotFree when key's entries do not name the record. A data-only file
// has no keys: the record is blanked.
int delete_current_checked(IxFile& file, FieldList fields, const char* key, std::string& seen);

// Copies byte 0 (the hold flag) of the key's record into fields[0].buffer[0] (no NUL); sets
// the current position. -1 when absent.
int read_flag_by_key(IxFile& file, FieldList fields, const char* key);
// Exact lookup that leaves the record unpacked: reads the key's record's first reclen
// characters (the length the file was registered with, which may be a leading part of the
// stored record) into the record buffer, NUL-terminates them there and points `record` at
// them; sets the current position. -1 when the key is absent or the record blank, `record`
// untouched. The registered length need not be the stored one, so the line end is not
// checked and a stale hold byte is left as it is. A record cut short by the end of the file
// is fatal 13.
int read_raw_by_key(IxFile& file, const char* key, const char*& record);
// Marks the record (by key, or the current one for an empty key) held: 'N' at byte 0 and its
// record lock; the file then stays open. A hold on another record of this file ends. -1 when
// absent, without a current record, or held live by another program (or another open).
int lock_record(IxFile& file, FieldList fields, const char* key);
// Writes 'Y' at byte 0 of the key's record (or the one lock_record marked), drops the record
// lock and releases the file. Does nothing (0) unless the file is held; -1 when the key is
// absent.
int unlock_record(IxFile& file, FieldList fields, const char* key);
// A claim: a record lock on one byte of the current record other than its hold byte, for a
// flag that a program keeps in a field of its own (a port's subset reservation). It is this
// file's hold for as long as it lasts (the file stays open; lock_record and unlock_record
// must not be used on the file meanwhile) and ends with release_claim, the file's close or
// the program's end, however the program ends: a flag that no live claim backs was left by a
// program that died. claim_current: 0 taken, -1 without a current record or when another
// open of the file (this program's or another's) holds a lock on the byte.
// claimed_by_other: true when another open holds a lock on that byte of the current record;
// at kPrefixHoldOffset, when another open holds the record (the record lock of a live hold).
int claim_current(IxFile& file, int offset);
bool claimed_by_other(IxFile& file, int offset);
void release_claim(IxFile& file);
// Index cursor to "no position", sequential position 0, no current record.
void rewind_file(IxFile& file);
// Physical order from the sequential position: skips blank records and a Ctrl-Z in front of
// a record; -1 at the end (fewer bytes than a block left); fatal 13 for a record without LF.
int read_next_seq(IxFile& file, FieldList fields);
void rewrite_current_seq(IxFile& file, FieldList fields);
// The append step of add_record without an index (fatal 8 on a failed write).
void append_seq(IxFile& file, FieldList fields);
// Sequential position := data file length; returns it.
int32_t seek_end(IxFile& file);
// Cuts blank records off the end of the data file, none that begins before `keep` (a data
// file length seek_end returned earlier): what a run of adds that was taken back by deletes
// leaves. Records that other programs appended since stop the cut.
void cut_blank_tail(IxFile& file, int32_t keep);

// Physical-order reading for scans: read_next_seq's results, but the records come from a
// read-ahead buffer filled with whole runs of blocks per read (at most kSeqReadAhead bytes,
// without the lock when the index's counter shows no writer at work, else under one shared
// lock of the pair), not one read per record. Starts at the file's
// sequential position and keeps it, the current position and the record buffer as
// read_next_seq does, so a scan may mix next() with rewrite_current_seq or the keyed
// operations. A stale hold byte is healed in the file as it is met.
//
// The buffer holds the file as it was when it was filled: drop() forgets it, so that the
// next record comes from the file as it stands (callers do this after anything that waited
// for the user or wrote the file). After a drop the read-ahead starts at a few blocks and
// doubles with every fill, so a scan that drops often reads little it does not use.
// REQUIRES: the file stays registered while the reader lives.
inline constexpr int kSeqReadAhead = 256 * 1024;
class SeqReader {
 public:
  explicit SeqReader(IxFile& file);
  ~SeqReader();
  // 0 with the next live record unpacked into fields; -1 at the end (fewer bytes than a block
  // left); fatal 13 for a record without LF, 7 for a failed read.
  int next(FieldList fields);
  void drop();
  // Reads made so far (each one system call).
  int64_t fills() const { return fills_; }
  SeqReader(const SeqReader&) = delete;
  SeqReader& operator=(const SeqReader&) = delete;

 private:
  bool fill(int32_t pos);
  IxFile& file_;
  char* buf_ = nullptr;
  int32_t capacity_ = 0;   // bytes of buf_
  int32_t start_ = 0;      // file offset of buf_[0]
  int32_t length_ = 0;     // valid bytes in buf_
  int32_t ahead_ = 0;      // bytes the next fill asks for
  int64_t fills_ = 0;
};
// One operation made of several record calls that must see and leave the file as one step
// (a read and its rewrite): holds the lock of the file pair, shared or exclusive, from
// construction to finish(). The record calls inside only nest in it. finish() writes the
// index changes and may end in fatal 7; a guard destroyed without finish() (the operation
// left through fatal) writes none and releases the lock. Data-only files take no lock.
// ensure_open first: -1 is fatal 7.
class FileOperation {
 public:
  FileOperation(IxFile& file, bool exclusive);
  ~FileOperation();
  void finish();
  FileOperation(const FileOperation&) = delete;
  FileOperation& operator=(const FileOperation&) = delete;

 private:
  IxIndex* icb_;
};

}  // namespace dbs
