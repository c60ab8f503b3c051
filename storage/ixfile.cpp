#include "storage/ixfile.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "storage/btree_internal.h"
#include "storage/fatal.h"
#include "platform/dosfile.h"
#include "platform/filelock.h"

namespace dbs {

namespace {

IxFileState g_state;

// Fatal numbers of this layer.

int handles_of(const FileSlot& slot) { return slot.kind == 'I' ? 2 : 1; }

FileSlot* find_slot(const IxFile& file) {
  for (FileSlot* s = g_state.head; s != nullptr; s = s->next) {
    if (s->owner == &file) return s;
  }
  return nullptr;
}

void move_to_head(FileSlot* slot) {
  if (g_state.head == slot) return;
  for (FileSlot* s = g_state.head; s != nullptr; s = s->next) {
    if (s->next == slot) {
      s->next = slot->next;
      break;
    }
  }
  slot->next = g_state.head;
  g_state.head = slot;
}

std::string with_ext(const std::string& path, const std::string& ext) {
  return ext.empty() ? path : path + "." + ext;
}

// The bytes of a data file that reads without the lock take from a mapping instead of a
// read each: kDataMapMiB MiB unless DBSUITE_DATA_MAP sets another count (0: none, at most
// kDataMapMaxMiB, every position a record can have). Records beyond them are read. The
// mapped pages are the page cache's, shared with every program and given back by the kernel
// under pressure; they show in the resident size of a program that touched them but are no
// memory of its own, so the default covers the data files of several million records.
constexpr long kDataMapMiB = 1024;
constexpr long kDataMapMaxMiB = 2048;

size_t data_map_bytes() {
  static const size_t bytes = [] {
    long mib = kDataMapMiB;
    if (const char* setting = std::getenv("DBSUITE_DATA_MAP")) {
      char* end = nullptr;
      const long v = std::strtol(setting, &end, 10);
      if (end != setting && *end == '\0' && v >= 0 && v <= kDataMapMaxMiB) mib = v;
    }
    return static_cast<size_t>(mib) << 20;
  }();
  return bytes;
}

// Maps the data file over data_map_bytes() from its start, past its end too (it may grow
// into them), once per open: for writing too when the handle allows it, so that the index's
// exclusive operations store their data writes in place through it (IxIndex::data_map),
// else for reading. Nothing is mapped when that fails or the setting is 0.
void map_data(FileSlot& slot) {
  if (slot.data_map_tried) return;
  slot.data_map_tried = true;
  if (data_map_bytes() == 0) return;
  IxFile& file = *slot.owner;
  void* writable = plat::dos_map_shared(file.data_handle, data_map_bytes());
  slot.data_map = writable != nullptr
                      ? static_cast<const char*>(writable)
                      : static_cast<const char*>(plat::dos_map_read(file.data_handle, data_map_bytes()));
  slot.data_map_length = slot.data_map != nullptr ? data_map_bytes() : 0;
  if (slot.kind == 'I' && writable != nullptr) {
    file.index.data_map = static_cast<uint8_t*>(writable);
    file.index.data_map_length = slot.data_map_length;
  }
}

// Ends the slot's data mapping. The owner, which may be gone (a reset), is not touched: the
// caller that knows it is there clears its index's data_map.
void unmap_data(FileSlot& slot) {
  plat::dos_unmap(const_cast<char*>(slot.data_map), slot.data_map_length);
  slot.data_map = nullptr;
  slot.data_map_length = 0;
  slot.data_map_tried = false;
  slot.data_checked = false;
}

// Closes the slot's handles; the index writes back its dirty nodes and header first.
void close_slot(FileSlot& slot) {
  if (slot.open != 'Y') return;
  IxFile& file = *slot.owner;
  if (slot.kind == 'I') {
    slot.saved_depth = file.index.cursor_depth;
    std::memcpy(slot.saved_path, file.index.cursor_path, sizeof slot.saved_path);
    slot.saved_anchor_recpos = file.index.anchor_recpos;
    std::memcpy(slot.saved_anchor_key, file.index.anchor_key, sizeof slot.saved_anchor_key);
    ix_close(file.index);
  }
  unmap_data(slot);
  file.index.data_map = nullptr;
  file.index.data_map_length = 0;
  plat::dos_close(file.data_handle);
  file.data_handle = 0;
  file.index.data_handle = 0;
  // The record lock of a hold goes with the data handle: from here on the hold is free for
  // others to take, so this file no longer counts it as its own.
  if (slot.kind == 'I' && slot.held == 'Y') {
    slot.held = 'N';
    slot.lock_position = -1;
  }
  slot.data_fd = -1;
  slot.index_fd = -1;
  slot.index_map = nullptr;
  slot.index_node_map = nullptr;
  slot.open = 'N';
  g_state.handles_open -= handles_of(slot);
  if (g_state.handles_open < 0) g_state.handles_open = 0;
}

// Closes least recently used unheld open files until `needed` more handles fit under the
// limit. Stops when no candidate is left: the caller then opens beyond the limit.
void make_room(int needed, const FileSlot* keep) {
  while (g_state.handles_open + needed > kMaxHandles) {
    FileSlot* victim = nullptr;
    for (FileSlot* s = g_state.head; s != nullptr; s = s->next) {
      // A file in the middle of an operation keeps its handles: closing them would drop
      // the operation's lock while it runs.
      const bool in_operation = s->kind == 'I' && s->owner->index.lock_depth > 0;
      if (s != keep && s->open == 'Y' && s->held != 'Y' && !in_operation) victim = s;  // LRU
    }
    if (victim == nullptr) return;
    close_slot(*victim);
    victim->evicted = true;
  }
}

// Opens the slot's files. Returns 0, or -1 with failed_path set.
int open_slot(FileSlot& slot) {
  IxFile& file = *slot.owner;
  // A file the handle manager closed comes back exactly as it was left: current record,
  // sequential position and index cursor.
  const bool restore = slot.evicted;

  if (slot.kind == 'I') {
    std::string ipath = with_ext(slot.path, slot.index_ext);
    ix_open(file.index, ipath.c_str(), slot.keylen);
    if (!ix_ok) {
      g_state.failed_path = ipath;
      return -1;
    }
  }
  std::string dpath = with_ext(slot.path, slot.data_ext);
  int h = plat::dos_open(dpath, plat::OpenMode::ReadWrite);
  if (h < 0) {
    if (slot.kind == 'I') ix_close(file.index);
    g_state.failed_path = dpath;
    return -1;
  }
  int64_t size = plat::dos_file_size(h);
  if (size < 0) {
    plat::dos_close(h);
    if (slot.kind == 'I') ix_close(file.index);
    g_state.failed_path = dpath;
    return -1;
  }
  file.data_handle = h;
  file.index.data_handle = h;
  file.block_size = static_cast<int16_t>(slot.reclen + 2);
  file.block_count = static_cast<int32_t>(size / file.block_size);
  if (restore) {
    if (slot.kind == 'I') {
      // The tree may have changed while the file was closed: the cursor finds its place
      // again from the entry it rested on.
      file.index.cursor_depth = slot.saved_depth;
      std::memcpy(file.index.cursor_path, slot.saved_path, sizeof slot.saved_path);
      file.index.anchor_recpos = slot.saved_anchor_recpos;
      std::memcpy(file.index.anchor_key, slot.saved_anchor_key, sizeof slot.saved_anchor_key);
      file.index.cursor_stale = slot.saved_depth >= 0;
    }
  } else {
    file.current_position = -1;
    file.file_pointer = 0;
  }
  slot.evicted = false;
  slot.open = 'Y';
  slot.data_fd = h;
  slot.index_fd = slot.kind == 'I' ? file.index.handle : -1;
  slot.index_map = slot.kind == 'I' ? file.index.header_map : nullptr;
  slot.index_node_map = slot.kind == 'I' ? file.index.node_map : nullptr;
  g_state.handles_open += handles_of(slot);
  return 0;
}

FileSlot* fill_slot(IxFile& file, const std::string& path, int reclen, int keylen, char kind,
                    const char* dext, const char* iext) {
  FileSlot* slot = find_slot(file);
  if (slot == nullptr) {
    slot = new (std::nothrow) FileSlot;
    if (slot == nullptr) fatal(kFatalIo);
    slot->owner = &file;
    // A file without a slot is not open: whatever its handles say is left over.
    file.data_handle = 0;
    file.index.handle = 0;
    file.index.header_map = nullptr;
    file.index.node_map = nullptr;
    file.index.data_handle = 0;
    file.index.data_map = nullptr;
    file.index.cursor_depth = -1;
    slot->next = g_state.head;
    g_state.head = slot;
  } else {
    close_slot(*slot);
  }
  slot->open = 'N';
  slot->held = 'N';
  slot->kind = kind;
  slot->path = path;
  slot->data_ext = dext != nullptr ? dext : "";
  slot->index_ext = iext != nullptr ? iext : "";
  slot->reclen = reclen;
  slot->keylen = keylen;
  slot->lock_position = -1;
  slot->evicted = false;
  file.block_size = static_cast<int16_t>(reclen + 2);
  file.current_position = -1;
  file.file_pointer = 0;
  return slot;
}

// Every record operation starts here: the file must be open.
FileSlot& require_open(IxFile& file) {
  if (ensure_open(file) != 0) fatal(kFatalIo);
  return *find_slot(file);
}

// The lock of one operation on a file pair: shared or exclusive on the index file for the
// operation's length (nested guards on one file only count). Data-only files take none. The
// normal end (finish) writes the index changes and may end in fatal 7; an operation that
// leaves through a fatal number writes no index change (the index stays as it was before
// the operation) and releases the lock.
class PairLock {
 public:
  PairLock(FileSlot& slot, bool exclusive)
      : icb_(slot.kind == 'I' ? &slot.owner->index : nullptr) {
    if (icb_ != nullptr && exclusive) map_data(slot);
    if (icb_ != nullptr) ix_begin(*icb_, exclusive);
  }
  ~PairLock() {
    if (icb_ != nullptr) ix_abort(*icb_);
  }
  void finish() {
    IxIndex* icb = icb_;
    icb_ = nullptr;
    if (icb != nullptr) ix_end(*icb);
  }
  PairLock(const PairLock&) = delete;
  PairLock& operator=(const PairLock&) = delete;

 private:
  IxIndex* icb_;
};

bool own_hold(const FileSlot& slot, int32_t pos) {
  return slot.held == 'Y' && slot.lock_position == pos;
}

// A hold byte 'N' of a shared file whose record lock nobody holds was left by a program that
// ended without releasing it: the record is free. Returns true when pos is such a record.
bool stale_hold(const FileSlot& slot, int32_t pos, char flag) {
  if (flag != kHoldHeld || slot.kind != 'I' || own_hold(slot, pos)) return false;
  return !plat::range_locked_by_other(slot.owner->data_handle, pos, 1);
}

// Reads one block at pos into the record buffer. Short records (the file ends inside the
// block, or pos lies outside it) are damage.
void read_block(IxFile& file, int32_t pos) {
  if (pos < 0) fatal(kFatalDamagedRecord);
  long n = ix_data_read(file.index, pos, g_state.record, file.block_size);
  if (n < 0) fatal(kFatalIo);
  if (n != file.block_size) fatal(kFatalDamagedRecord);
  file.file_pointer = pos + file.block_size;
}

bool block_is_blank() { return g_state.record[0] == '\0'; }
bool block_ends_in_lf(const IxFile& file) { return g_state.record[file.block_size - 1] == '\n'; }

// Packs fields into one block of exactly reclen + 2 bytes: a field list shorter than the
// record is padded with blanks, a longer one cut, and CR LF always closes the block.
void pack_block(const IxFile& file, FieldList fields) {
  const int reclen = file.block_size - 2;
  int n = pack_record(fields) - 2;
  if (n < reclen) std::memset(g_state.record + n, ' ', reclen - n);
  g_state.record[reclen] = '\r';
  g_state.record[reclen + 1] = '\n';
}

void blank_block(const IxFile& file) {
  std::memset(g_state.record, 0, file.block_size - 2);
  g_state.record[file.block_size - 2] = '\r';
  g_state.record[file.block_size - 1] = '\n';
}

// Every write of the data file: inside an exclusive operation on the pair it is queued and
// written at the operation's end together with the index changes (btree.h), otherwise at
// once. True when the bytes were written or queued.
bool put_data(IxFile& file, int32_t pos, const void* bytes, int len) {
  if (file.index.lock_depth > 0 && file.index.lock_exclusive) {
    ix_data_write(file.index, pos, bytes, len);
    return true;
  }
  return plat::dos_write_at(file.data_handle, pos, bytes, static_cast<size_t>(len)) == len;
}

bool write_block(IxFile& file, int32_t pos) {
  if (!put_data(file, pos, g_state.record, file.block_size)) return false;
  file.file_pointer = pos + file.block_size;
  return true;
}

// Where an append goes: the end of the file, or over a closing Ctrl-Z. The tail is looked
// at once after the counter moved; later appends of this open take the length and the last
// byte that the index keeps (ix_data_tail_known), which every append leaves whole.
int32_t append_position(IxFile& file) {
  const bool known = ix_data_tail_known(file.index);
  int64_t size = ix_data_size(file.index);
  if (size < 0) fatal(kFatalIo);
  int last = -1;
  if (size > 0) {
    last = ix_data_last_byte(file.index, size);
    if (last < 0) {
      char byte = 0;
      long n = ix_data_read(file.index, size - 1, &byte, 1);
      if (n != 1) fatal(kFatalIo);
      last = static_cast<unsigned char>(byte);
    }
  }
  // The file as it stands on disk once a torn tail is gone.
  int64_t disk_length = size;
  int disk_last = last;
  if (last == kCtrlZ) --size;
  if (!known && size > 0) {
    // A torn tail: a record cut short by a program that died or a write that failed while
    // appending. It is no record: it is cut off after the last whole one (the last CR LF
    // within one record's length; records before a Ctrl-Z inside the file need not lie on
    // block boundaries), and the next record goes there.
    char tail[kRecordBufferSize];
    const int64_t window = size < file.block_size ? size : file.block_size;
    long n = ix_data_read(file.index, size - window, tail, static_cast<size_t>(window));
    if (n != window) fatal(kFatalIo);
    int64_t whole = -1;
    if (window >= 2 && tail[window - 2] == '\r' && tail[window - 1] == '\n') {
      whole = size;
    } else {
      for (int64_t q = window - 1; q >= 1 && whole < 0; --q) {
        if (tail[q - 1] == '\r' && tail[q] == '\n') whole = size - window + q + 1;
      }
      if (whole < 0 && size < file.block_size) whole = 0;
    }
    if (whole >= 0 && whole < size) {
      ix_mark_writing(file.index);
      if (plat::dos_truncate(file.data_handle, whole) != 0) fatal(kFatalIo);
      g_state.torn_tails_cut += 1;
      if (const FileSlot* slot = find_slot(file)) {
        g_state.torn_tail_path = with_ext(slot->path, slot->data_ext);
      }
      size = whole;
      disk_length = whole;
      disk_last = whole > 0 ? '\n' : -1;
    }
  }
  if (!known) ix_data_keep_tail(file.index, disk_length, disk_last);
  // Record positions are 32-bit: a record beyond them could not be addressed.
  if (size + file.block_size > INT32_MAX) fatal(kFatalAppend);
  return static_cast<int32_t>(size);
}

int32_t append_block(IxFile& file, FieldList fields) {
  int32_t pos = append_position(file);
  pack_block(file, fields);
  if (!write_block(file, pos)) fatal(kFatalAppend);
  file.current_position = pos;
  int32_t blocks = (pos + file.block_size) / file.block_size;
  if (blocks > file.block_count) file.block_count = blocks;
  return pos;
}

// A key copy of exactly keylen characters: cut when longer, blank-padded when shorter.
// REQUIRES: out has room for kIxMaxKeyLen + 1 bytes.
void padded_key(const FileSlot& slot, const char* key, char* out) {
  const int keylen = slot.keylen < kIxMaxKeyLen ? slot.keylen : kIxMaxKeyLen;
  int n = 0;
  if (key != nullptr) {
    while (n < keylen && key[n] != '\0') {
      out[n] = key[n];
      ++n;
    }
  }
  while (n < keylen) out[n++] = ' ';
  out[n] = '\0';
}

// ix_find of key padded to the slot's key length; true with the record position in pos.
bool find_key(const FileSlot& slot, IxFile& file, const char* key, int32_t& pos) {
  char k[kIxMaxKeyLen + 1];
  padded_key(slot, key, k);
  ix_find(file.index, pos, k);
  return ix_ok != 0;
}

void write_flag(IxFile& file, int32_t pos, char flag) {
  if (pos < 0) fatal(kFatalIo);
  if (!put_data(file, pos, &flag, 1)) fatal(kFatalIo);
  file.file_pointer = pos + 1;
}

// Reads and checks the record at pos; 0 and unpacked, or -1 when blank. A stale hold is
// healed on the way, in the file and in the buffer.
int read_record_at(const FileSlot& slot, IxFile& file, FieldList fields, int32_t pos) {
  read_block(file, pos);
  if (block_is_blank()) return -1;
  if (!block_ends_in_lf(file)) fatal(kFatalDamagedRecord);
  if (stale_hold(slot, pos, g_state.record[0])) {
    write_flag(file, pos, kHoldFree);
    g_state.record[0] = kHoldFree;
    file.file_pointer = pos + file.block_size;
  }
  file.current_position = pos;
  ++g_state.records_read;
  unpack_record(fields);
  return 0;
}

// ---- reads without the lock ----

// Runs `attempt` without the pair's lock when the index allows it (ix_unlocked_begin). The
// attempt only reads: the tree through the node cache, the data file into the record buffer
// and the caller's locals; it changes nothing else but the index cursor. True when its
// reads stand: no writer wrote or cut either file meanwhile. A fatal number the attempt
// raised stands only then as well; otherwise it came from a block met half written. False:
// the caller puts the cursor back, throws the results away and runs the operation under the
// lock, which finds the counter moved and reads everything again.
template <typename Attempt>
bool read_unlocked(IxFile& file, FileSlot& slot, Attempt&& attempt) {
  if (slot.kind != 'I' || !ix_unlocked_begin(file.index)) return false;
  // The data file's length as of this counter: asked of the file once after the counter
  // moved (every change of the length moves it first), kept when the attempt stands.
  const uint32_t counter = file.index.seen_counter;
  const bool fresh = !slot.data_checked || slot.data_checked_counter != counter;
  if (fresh) slot.data_length = plat::dos_file_size(file.data_handle);
  try {
    attempt();
  } catch (const RestartSignal&) {
    slot.data_checked = false;
    if (ix_unlocked_valid(file.index)) throw;
    ++g_state.reads_retried;
    return false;
  }
  if (!ix_unlocked_valid(file.index)) {
    slot.data_checked = false;
    ++g_state.reads_retried;
    return false;
  }
  if (fresh) {
    slot.data_checked = slot.data_length >= 0;
    slot.data_checked_counter = counter;
  }
  ++g_state.reads_unlocked;
  return true;
}

// The index cursor before an attempt, put back when the attempt does not stand.
struct CursorCopy {
  explicit CursorCopy(const IxIndex& icb)
      : depth(icb.cursor_depth), stale(icb.cursor_stale), anchor_recpos(icb.anchor_recpos) {
    std::memcpy(path, icb.cursor_path, sizeof path);
    std::memcpy(anchor_key, icb.anchor_key, sizeof anchor_key);
  }
  void restore(IxIndex& icb) const {
    icb.cursor_depth = depth;
    icb.cursor_stale = stale;
    icb.anchor_recpos = anchor_recpos;
    std::memcpy(icb.cursor_path, path, sizeof path);
    std::memcpy(icb.anchor_key, anchor_key, sizeof anchor_key);
  }
  int16_t depth;
  bool stale;
  int32_t anchor_recpos;
  IxPathLevel path[kIxPathCapacity];
  char anchor_key[kIxMaxKeyLen + 1];
};

// n bytes at pos of the data file for an attempt: the byte count, or -1. From the mapping
// (made on first use, over data_map_bytes() from the file's start, past its end too, which
// it may grow into) when they lie inside both the mapping and the length read_unlocked
// checked, with no system call; a page that is gone because a writer cut the file
// meanwhile gives 0 bytes, as a read past the end does. Else read from the file.
long read_unlocked_at(FileSlot& slot, IxFile& file, int32_t pos, void* buf, int n) {
  if (pos < 0) return -1;
  map_data(slot);
  const int64_t end = static_cast<int64_t>(pos) + n;
  if (slot.data_map != nullptr && end <= slot.data_length &&
      static_cast<uint64_t>(end) <= slot.data_map_length) {
    return plat::dos_copy_mapped(buf, slot.data_map + pos, static_cast<size_t>(n)) ? n : 0;
  }
  return ix_data_read(file.index, pos, buf, static_cast<size_t>(n));
}

// One block at pos into the record buffer, for an attempt.
long read_block_unlocked(FileSlot& slot, IxFile& file, int32_t pos) {
  return read_unlocked_at(slot, file, pos, g_state.record, file.block_size);
}

// Takes the block an attempt that stood read at pos (got bytes) as read_record_at takes it:
// r = 0 and unpacked, or r = -1 for a blank record. False, with nothing changed, for a hold
// byte of another open: whether that hold is stale only the locked path may judge and heal.
bool take_record(const FileSlot& slot, IxFile& file, FieldList fields, int32_t pos, long got,
                 int& r) {
  if (pos < 0) fatal(kFatalDamagedRecord);
  if (got < 0) fatal(kFatalIo);
  if (got != file.block_size) fatal(kFatalDamagedRecord);
  if (block_is_blank()) {
    file.file_pointer = pos + file.block_size;
    r = -1;
    return true;
  }
  if (!block_ends_in_lf(file)) fatal(kFatalDamagedRecord);
  if (g_state.record[0] == kHoldHeld && !own_hold(slot, pos)) return false;
  file.file_pointer = pos + file.block_size;
  file.current_position = pos;
  ++g_state.records_read;
  unpack_record(fields);
  r = 0;
  return true;
}

void rewrite_at_current(IxFile& file, FieldList fields) {
  FileSlot& slot = require_open(file);
  if (file.current_position < 0) fatal(kFatalNoCurrent);
  PairLock lock(slot, true);
  pack_block(file, fields);
  // A record this file holds stays held until unlock_record, whatever the caller's copy of
  // its hold byte says.
  // Nor does a rewrite from a copy read before another program took its hold clear that
  // program's hold byte while its record lock shows it alive.
  if (own_hold(slot, file.current_position) ||
      (slot.kind == 'I' &&
       plat::range_locked_by_other(file.data_handle, file.current_position, 1))) {
    g_state.record[0] = kHoldHeld;
  }
  if (!write_block(file, file.current_position)) fatal(kFatalIo);
  lock.finish();
}

}  // namespace

IxFileState& ixfile_state() { return g_state; }

bool is_registered(const IxFile& file) { return find_slot(file) != nullptr; }

void ixfile_reset() {
  FileSlot* s = g_state.head;
  while (s != nullptr) {
    FileSlot* next = s->next;
    // The owners may be gone already: only the slot's own copies are used.
    if (s->open == 'Y') {
      ix_unmap_header(s->index_map);
      ix_unmap_nodes(s->index_node_map);
      unmap_data(*s);
      if (s->index_fd >= 0) plat::dos_close(s->index_fd);
      if (s->data_fd >= 0) plat::dos_close(s->data_fd);
    }
    delete s;
    s = next;
  }
  g_state.head = nullptr;
  g_state.handles_open = 0;
  std::memset(g_state.record, 0, sizeof g_state.record);
  g_state.failed_path.clear();
  g_state.operation_path.clear();
  g_state.operation_data_ext.clear();
  g_state.operation_index_ext.clear();
  g_state.torn_tails_cut = 0;
  g_state.torn_tail_path.clear();
  cache_init();
}

char* record_buffer() { return g_state.record; }

std::string operation_data_path() {
  if (g_state.operation_path.empty()) return {};
  return with_ext(g_state.operation_path, g_state.operation_data_ext);
}

std::string operation_index_path() {
  if (g_state.operation_path.empty() || g_state.operation_index_ext.empty()) return {};
  return with_ext(g_state.operation_path, g_state.operation_index_ext);
}

bool is_stored_kind(char kind) {
  switch (kind) {
    case 'I': case 'K': case 'D': case 'i': case 'k': case 'd':
      return true;
    default:
      return false;
  }
}

int pack_record(FieldList fields) {
  int n = 0;
  for (const FieldDesc* f = fields; f != nullptr && f->length != 0; ++f) {
    if (!is_stored_kind(f->kind)) continue;
    int len = f->length;
    if (n + len > kMaxRecordLength) len = kMaxRecordLength - n;
    std::memcpy(g_state.record + n, f->buffer, len);
    n += len;
    if (n == kMaxRecordLength) break;
  }
  g_state.record[n] = '\r';
  g_state.record[n + 1] = '\n';
  return n + 2;
}

void unpack_record(FieldList fields) {
  int n = 0;
  for (const FieldDesc* f = fields; f != nullptr && f->length != 0; ++f) {
    if (!is_stored_kind(f->kind)) continue;
    int len = f->length;
    if (n + len > kMaxRecordLength) len = kMaxRecordLength - n;
    std::memcpy(f->buffer, g_state.record + n, len);
    f->buffer[len] = '\0';
    n += len;
    if (n == kMaxRecordLength) break;
  }
}

// ---- opening and closing ----

int register_indexed(IxFile& file, const std::string& path, int reclen, int keylen,
                     const char* dext, const char* iext) {
  if (reclen < 1 || reclen > kMaxRecordLength) {
    g_state.failed_path = with_ext(path, dext != nullptr ? dext : "");
    return -1;
  }
  fill_slot(file, path, reclen, keylen, 'I', dext, iext);
  return ensure_open(file);
}

int register_sequential(IxFile& file, const std::string& path, int reclen, const char* dext) {
  if (reclen < 1 || reclen > kMaxRecordLength) {
    g_state.failed_path = with_ext(path, dext != nullptr ? dext : "");
    return -1;
  }
  fill_slot(file, path, reclen, 0, 'S', dext, nullptr);
  return ensure_open(file);
}

int create_sequential(IxFile& file, const std::string& path, int reclen, const char* dext) {
  std::string dpath = with_ext(path, dext != nullptr ? dext : "");
  if (reclen < 1 || reclen > kMaxRecordLength) {
    g_state.failed_path = dpath;
    return -1;
  }
  FileSlot* slot = fill_slot(file, path, reclen, 0, 'S', dext, nullptr);
  move_to_head(slot);
  int h = plat::dos_create(dpath);
  if (h < 0) {
    g_state.failed_path = dpath;
    return -1;
  }
  file.data_handle = h;
  file.index.data_handle = h;
  file.block_count = 0;
  file.current_position = -1;
  file.file_pointer = 0;
  slot->data_fd = h;
  slot->index_fd = -1;
  slot->index_map = nullptr;
  slot->index_node_map = nullptr;
  slot->open = 'Y';
  g_state.handles_open += 1;
  return 0;
}

int ensure_open(IxFile& file) {
  FileSlot* slot = find_slot(file);
  if (slot == nullptr) return -1;
  g_state.operation_path = slot->path;
  g_state.operation_data_ext = slot->data_ext;
  g_state.operation_index_ext = slot->kind == 'I' ? slot->index_ext : std::string();
  move_to_head(slot);
  if (slot->open == 'Y') return 0;
  make_room(handles_of(*slot), slot);
  return open_slot(*slot);
}

void close_indexed(IxFile& file) {
  FileSlot* slot = find_slot(file);
  if (slot == nullptr) return;
  close_slot(*slot);
  slot->evicted = false;
}

void close_sequential(IxFile& file) { close_indexed(file); }

void close_all(int release) {
  for (FileSlot* s = g_state.head; s != nullptr; s = s->next) {
    if (s->open == 'Y' && (release != 0 || s->held != 'Y')) {
      close_slot(*s);
      // Closed on the caller's behalf: the next use reopens it where it was.
      s->evicted = release == 0;
    }
  }
  if (release == 0) return;
  FileSlot* s = g_state.head;
  while (s != nullptr) {
    FileSlot* next = s->next;
    delete s;
    s = next;
  }
  g_state.head = nullptr;
  g_state.handles_open = 0;
}

// ---- record operations ----

namespace {

// ix_find for read_by_key: after a failed lookup with duplicates the cursor steps back, so
// that read_next returns the first greater key, as on a unique index. True when found.
bool find_for_read(IxFile& file, const char* k, int32_t& pos) {
  ix_find(file.index, pos, k);
  if (ix_ok) return true;
  if (file.index.dup_flag != 0) {
    char skipped[kIxMaxKeyLen + 1];
    int32_t ignored = 0;
    ix_prev(file.index, ignored, skipped);
    ix_ok = 0;
  }
  return false;
}

}  // namespace

int read_by_key(IxFile& file, FieldList fields, const char* key) {
  FileSlot& slot = require_open(file);
  char k[kIxMaxKeyLen + 1];
  padded_key(slot, key, k);
  {
    int32_t pos = -1;
    long got = -1;
    bool found = false;
    if (read_unlocked(file, slot, [&] {
          found = find_for_read(file, k, pos);
          if (found) got = read_block_unlocked(slot, file, pos);
        })) {
      if (!found) return -1;
      int r = -1;
      if (take_record(slot, file, fields, pos, got, r)) return r;
    }
  }
  PairLock lock(slot, false);
  int32_t pos = -1;
  ix_find(file.index, pos, k);
  if (!ix_ok) {
    // With duplicates the failed lookup has stepped onto the first greater key; step back
    // so that read_next returns it, as on a unique index.
    if (file.index.dup_flag != 0) {
      char skipped[kIxMaxKeyLen + 1];
      int32_t ignored = 0;
      ix_prev(file.index, ignored, skipped);
      ix_ok = 0;
    }
    lock.finish();
    return -1;
  }
  int r = read_record_at(slot, file, fields, pos);
  lock.finish();
  return r;
}

// One step of a key-order walk. An entry whose record is blank (left by an interrupted
// delete) is stepped over, so that it does not end the walk early. The cursor continues
// after the last entry it returned, whatever other programs changed in between.
int read_step(IxFile& file, FieldList fields, int (*step)(IxIndex&, int32_t&, char*)) {
  FileSlot& slot = require_open(file);
  char k[kIxMaxKeyLen + 1];
  if (slot.kind == 'I') {
    const CursorCopy before(file.index);
    int32_t pos = -1;
    long got = -1;
    bool more = false;
    if (read_unlocked(file, slot, [&] {
          for (;;) {
            step(file.index, pos, k);
            more = ix_ok != 0;
            if (!more) return;
            got = read_block_unlocked(slot, file, pos);
            if (got != file.block_size || !block_is_blank()) return;
          }
        })) {
      if (!more) {
        ix_ok = 0;
        return -1;
      }
      int r = -1;
      if (take_record(slot, file, fields, pos, got, r)) return r;
    }
    before.restore(file.index);
  }
  PairLock lock(slot, false);
  int r = -1;
  for (;;) {
    int32_t pos = -1;
    step(file.index, pos, k);
    if (!ix_ok) break;
    if (read_record_at(slot, file, fields, pos) == 0) {
      r = 0;
      break;
    }
  }
  lock.finish();
  if (r != 0) ix_ok = 0;
  return r;
}

int read_next(IxFile& file, FieldList fields) { return read_step(file, fields, ix_next); }

int read_prev(IxFile& file, FieldList fields) { return read_step(file, fields, ix_prev); }

namespace {

// An entry of key k whose record is blank or beyond the end of the data file (left by a
// delete that an earlier version of this layer did not finish) names no record: it is
// removed, so that the key can be added again. True when it was.
bool drop_dead_entry(IxFile& file, char* k) {
  int32_t pos = -1;
  ix_find(file.index, pos, k);
  if (!ix_ok || pos < 0) return false;
  char flag = 0;
  long n = ix_data_read(file.index, pos, &flag, 1);
  if (n < 0) fatal(kFatalIo);
  if (n == 1 && flag != '\0') return false;
  ix_delete(file.index, pos, k);
  return ix_ok != 0;
}

}  // namespace

void add_record(IxFile& file, FieldList fields, const char* key) {
  FileSlot& slot = require_open(file);
  char k[kIxMaxKeyLen + 1];
  padded_key(slot, key, k);
  // The append position and the index entry are taken under one exclusive lock, so two
  // programs adding at once never write at the same offset.
  // The record and its entry are written together at the operation's end: a program killed
  // at any moment, or a failing write, leaves both or neither.
  PairLock lock(slot, true);
  int32_t pos = append_block(file, fields);
  bool inserted = ix_insert(file.index, pos, k) != 0;
  if (!inserted && file.index.dup_flag == 0 && drop_dead_entry(file, k)) {
    inserted = ix_insert(file.index, pos, k) != 0;
  }
  if (!inserted) {
    // The record is not written at all.
    ix_data_unqueue(file.index, pos);
    file.current_position = -1;
    fatal(kFatalDuplicate);
  }
  lock.finish();
}

void rewrite_current(IxFile& file, FieldList fields) { rewrite_at_current(file, fields); }

int add_records(IxFile& file, const char* const* records, const char* const* keys, int count) {
  if (count <= 0) return 0;
  FileSlot& slot = require_open(file);
  if (slot.kind != 'I') fatal(kFatalIo);
  // Inside another operation of the pair the changes only add up to the outer one's: one
  // record then, as add_record adds it.
  const bool nested = file.index.lock_depth > 0;
  PairLock lock(slot, true);
  IxIndex& icb = file.index;
  const int block = file.block_size;
  const int reclen = block - 2;
  // The blocks of one data write, whole ones only; the writes one change record carries.
  const int per_write = kIxMaxDataWrite / block > 0 ? kIxMaxDataWrite / block : 1;
  int most = count < kIxMaxDataWrites * per_write ? count : kIxMaxDataWrites * per_write;
  if (nested) most = 1;
  const int32_t start = append_position(file);
  const int64_t old_end = static_cast<int64_t>(icb.begin_blocks) * icb.block_size;
  // The existing index blocks the run changes: each goes into the change record.
  int32_t changed[kIxChangeMaxImages + kIxPathCapacity];
  int nchanged = 0;
  int done = 0;
  char k[kIxMaxKeyLen + 1];
  // A run either appends at the right edge of the tree or inserts, never both.
  enum class Mode { kUndecided, kRight, kInsert } mode = Mode::kUndecided;
  for (; done < most; ++done) {
    const int64_t pos = start + static_cast<int64_t>(done) * block;
    if (pos + block > INT32_MAX) {
      if (done == 0) fatal(kFatalAppend);
      break;
    }
    padded_key(slot, keys[done], k);
    if (mode == Mode::kUndecided) {
      // Keys past the tree's last entry fill its right edge. That changes at most the
      // existing right-edge nodes and, as ix_append_finish evens them out, their left
      // neighbours; the other nodes are new.
      const int limit = ix_change_max_blocks(icb.block_size, kIxMaxDataWrites);
      mode = 2 * ix_levels(icb) <= limit ? Mode::kRight : Mode::kInsert;
    }
    if (mode == Mode::kRight) {
      ix_append_right(icb, static_cast<int32_t>(pos), k);
      if (ix_ok) continue;
      if (done > 0) break;
      mode = Mode::kInsert;
    }
    int32_t touched[kIxPathCapacity];
    const int n = ix_insert_changes(icb, static_cast<int32_t>(pos), k, touched);
    if (n < 0) {
      if (done > 0) break;
      // An equal entry: a dead one gives way as in add_record, a live one is a duplicate.
      if (icb.dup_flag != 0 || !drop_dead_entry(file, k)) fatal(kFatalDuplicate);
      ix_insert(icb, static_cast<int32_t>(pos), k);
      if (!ix_ok) fatal(kFatalDuplicate);
      done = 1;
      break;
    }
    int grown = nchanged;
    for (int i = 0; i < n; ++i) {
      if (touched[i] >= old_end) continue;  // a block of this run: written as a new one
      bool known = false;
      for (int j = 0; j < grown && !known; ++j) known = changed[j] == touched[i];
      if (!known) changed[grown++] = touched[i];
    }
    const int writes = (done + 1 + per_write - 1) / per_write;
    if (done > 0 && grown > ix_change_max_blocks(icb.block_size, writes)) break;
    nchanged = grown;
    ix_insert(icb, static_cast<int32_t>(pos), k);
    if (!ix_ok) fatal(kFatalDuplicate);
  }
  if (mode == Mode::kRight) ix_append_finish(icb);
  // The records' blocks, whole runs of them per queued write.
  for (int first = 0; first < done; first += per_write) {
    const int n = done - first < per_write ? done - first : per_write;
    for (int r = 0; r < n; ++r) {
      char* b = g_state.record + static_cast<size_t>(r) * block;
      std::memcpy(b, records[first + r], static_cast<size_t>(reclen));
      b[reclen] = '\r';
      b[reclen + 1] = '\n';
    }
    ix_data_write(icb, start + static_cast<int64_t>(first) * block, g_state.record, n * block);
  }
  const int32_t end = start + done * block;
  file.current_position = end - block;
  file.file_pointer = end;
  if (end / block > file.block_count) file.block_count = end / block;
  lock.finish();
  return done;
}

namespace {

// True when the index holds the entry (k, pos); moves the cursor.
bool has_entry(IxFile& file, const char* k, int32_t pos) {
  int32_t at = -1;
  ix_find(file.index, at, k);
  if (!ix_ok) return false;
  if (at == pos) return true;
  if (file.index.dup_flag == 0) return false;
  // With duplicates ix_find stops at the key's lowest position: the others follow it.
  char next[kIxMaxKeyLen + 1];
  while (ix_next(file.index, at, next) && std::strcmp(next, k) == 0) {
    if (at == pos) return true;
  }
  return false;
}

// The index cursor of a walk, kept across the lookups of one operation.
struct SavedCursor {
  explicit SavedCursor(const IxIndex& icb)
      : depth(icb.cursor_depth), anchor_recpos(icb.anchor_recpos) {
    std::memcpy(path, icb.cursor_path, sizeof path);
    std::memcpy(anchor_key, icb.anchor_key, sizeof anchor_key);
  }
  // The path may name nodes that changed since: the next step finds the anchor again.
  void restore(IxIndex& icb) const {
    icb.cursor_depth = depth;
    std::memcpy(icb.cursor_path, path, sizeof path);
    std::memcpy(icb.anchor_key, anchor_key, sizeof anchor_key);
    icb.anchor_recpos = anchor_recpos;
    icb.cursor_stale = depth >= 0;
  }
  int16_t depth;
  IxPathLevel path[kIxPathCapacity];
  int32_t anchor_recpos;
  char anchor_key[kIxMaxKeyLen + 1];
};

}  // namespace

namespace {

// True when another open (of this program or another) holds the current record: its record
// lock lies on the record's hold byte.
bool held_by_other(const FileSlot& slot, const IxFile& file) {
  return slot.kind == 'I' && plat::range_locked_by_other(file.data_handle, file.current_position, 1);
}

// The current record as stored now against `seen`, inside the caller's operation on the pair
// (check_current's results). A record that differs is taken as the caller's new copy.
int compare_current(const FileSlot& slot, IxFile& file, FieldList fields, std::string& seen) {
  const int32_t pos = file.current_position;
  const size_t reclen = static_cast<size_t>(file.block_size - 2);
  read_block(file, pos);
  if (block_is_blank()) return kRecordGone;
  if (!block_ends_in_lf(file)) fatal(kFatalDamagedRecord);
  const size_t n = seen.size() < reclen ? seen.size() : reclen;
  if (n <= 1 || std::memcmp(g_state.record + 1, seen.data() + 1, n - 1) == 0) {
    return kRecordWritten;
  }
  // The file's leftover hold byte is healed by the write that may follow, or by the next
  // read; the copy reads as free now.
  if (stale_hold(slot, pos, g_state.record[0])) g_state.record[0] = kHoldFree;
  seen.assign(g_state.record, reclen);
  ++g_state.records_read;
  unpack_record(fields);
  return kRecordChanged;
}

// compare_current inside an exclusive step that is to write the record: a record another
// open holds is not free, whatever it holds.
int judge_current(const FileSlot& slot, IxFile& file, FieldList fields, std::string& seen) {
  return held_by_other(slot, file) ? kRecordNotFree : compare_current(slot, file, fields, seen);
}

// move_current_key, and move_current_key_checked when `seen` is given.
int move_key(IxFile& file, FieldList fields, const char* old_key, const char* new_key,
             std::string* seen) {
  FileSlot& slot = require_open(file);
  if (file.current_position < 0) fatal(kFatalNoCurrent);
  if (slot.kind != 'I') {
    if (seen != nullptr) {
      const int r = compare_current(slot, file, fields, *seen);
      if (r != kRecordWritten) return r;
    }
    rewrite_at_current(file, fields);
    return 0;
  }
  char from[kIxMaxKeyLen + 1];
  char to[kIxMaxKeyLen + 1];
  padded_key(slot, old_key, from);
  padded_key(slot, new_key, to);
  const int32_t pos = file.current_position;
  // The lookups, the entry moved and the record written are one step: no other program
  // takes the new key or changes the record in between.
  PairLock lock(slot, true);
  int result = 0;
  if (seen != nullptr) {
    result = judge_current(slot, file, fields, *seen);
  }
  const SavedCursor cursor(file.index);
  if (result == 0 && std::strcmp(from, to) != 0) {
    int32_t other = -1;
    // A record another program holds is in the middle of its change, which rewrites it under
    // the key it read: moving it now would leave the record and its entry apart.
    if (!has_entry(file, from, pos) ||
        plat::range_locked_by_other(file.data_handle, pos, 1)) {
      result = -2;
    } else if (ix_find(file.index, other, to) != 0 && !drop_dead_entry(file, to)) {
      result = -1;
    } else {
      int32_t removed = pos;
      ix_delete(file.index, removed, from);
      if (!ix_ok) fatal(kFatalDamagedNode);
      ix_insert(file.index, pos, to);
      if (!ix_ok) fatal(kFatalDamagedNode);
    }
  }
  cursor.restore(file.index);
  if (result == 0) rewrite_at_current(file, fields);
  lock.finish();
  return result;
}

}  // namespace

int move_current_key(IxFile& file, FieldList fields, const char* old_key, const char* new_key) {
  return move_key(file, fields, old_key, new_key, nullptr);
}

int move_current_key_checked(IxFile& file, FieldList fields, const char* old_key,
                             const char* new_key, std::string& seen) {
  return move_key(file, fields, old_key, new_key, &seen);
}


// Ends this file's hold: its record lock goes (the hold byte is the caller's business).
void drop_hold(FileSlot& slot) {
  if (slot.held == 'Y' && slot.kind == 'I' && slot.lock_position >= 0 &&
      slot.owner->data_handle != 0) {
    plat::unlock_range(slot.owner->data_handle, slot.lock_position, 1);
  }
  slot.held = 'N';
}

int32_t delete_by_key(IxFile& file, const char* key) {
  FileSlot& slot = require_open(file);
  char k[kIxMaxKeyLen + 1];
  padded_key(slot, key, k);
  PairLock lock(slot, true);
  int32_t pos = 0;
  if (file.index.dup_flag != 0) {
    // With duplicates the entry is the key's first one, the lowest record position.
    ix_find(file.index, pos, k);
    if (!ix_ok) {
      lock.finish();
      return -1;
    }
  }
  ix_delete(file.index, pos, k);
  if (!ix_ok) {
    lock.finish();
    return -1;
  }
  if (pos >= 0) {
    blank_block(file);
    if (!write_block(file, pos)) fatal(kFatalIo);
  }
  drop_hold(slot);
  lock.finish();
  return pos;
}

int check_current(IxFile& file, FieldList fields, std::string& seen) {
  FileSlot& slot = require_open(file);
  if (file.current_position < 0) fatal(kFatalNoCurrent);
  PairLock lock(slot, false);
  const int result = compare_current(slot, file, fields, seen);
  lock.finish();
  return result;
}

int rewrite_current_checked(IxFile& file, FieldList fields, std::string& seen) {
  FileSlot& slot = require_open(file);
  if (file.current_position < 0) fatal(kFatalNoCurrent);
  // The comparison and the write are one step: no other program writes the record or takes
  // its hold in between.
  PairLock lock(slot, true);
  const int result = judge_current(slot, file, fields, seen);
  if (result == kRecordWritten) rewrite_at_current(file, fields);
  lock.finish();
  return result;
}

int delete_current_checked(IxFile& file, FieldList fields, const char* key, std::string& seen) {
  FileSlot& slot = require_open(file);
  if (file.current_position < 0) fatal(kFatalNoCurrent);
  const int32_t pos = file.current_position;
  char k[kIxMaxKeyLen + 1];
  padded_key(slot, key, k);
  PairLock lock(slot, true);
  int result = judge_current(slot, file, fields, seen);
  if (result == kRecordWritten && slot.kind == 'I') {
    const SavedCursor cursor(file.index);
    if (!has_entry(file, k, pos)) {
      result = kRecordNotFree;
    } else {
      int32_t removed = pos;
      ix_delete(file.index, removed, k);
      if (!ix_ok) fatal(kFatalDamagedNode);
    }
    cursor.restore(file.index);
  }
  if (result == kRecordWritten) {
    blank_block(file);
    if (!write_block(file, pos)) fatal(kFatalIo);
    if (own_hold(slot, pos)) drop_hold(slot);
  }
  lock.finish();
  return result;
}

int read_flag_by_key(IxFile& file, FieldList fields, const char* key) {
  FileSlot& slot = require_open(file);
  {
    int32_t pos = -1;
    long got = -1;
    bool found = false;
    char flag = 0;
    if (read_unlocked(file, slot, [&] {
          found = find_key(slot, file, key, pos);
          if (found) got = read_unlocked_at(slot, file, pos, &flag, 1);
        })) {
      if (!found) return -1;
      if (pos < 0) fatal(kFatalDamagedRecord);
      if (got < 0) fatal(kFatalIo);
      if (got != 1) fatal(kFatalDamagedRecord);
      // A hold byte of another open: only the locked path may judge it stale.
      if (flag != kHoldHeld || own_hold(slot, pos)) {
        file.file_pointer = pos + 1;
        if (fields != nullptr && fields[0].length != 0) fields[0].buffer[0] = flag;
        file.current_position = pos;
        return 0;
      }
    }
  }
  PairLock lock(slot, false);
  int32_t pos = -1;
  if (!find_key(slot, file, key, pos)) {
    lock.finish();
    return -1;
  }
  if (pos < 0) fatal(kFatalDamagedRecord);
  char flag = 0;
  long n = ix_data_read(file.index, pos, &flag, 1);
  if (n < 0) fatal(kFatalIo);
  if (n != 1) fatal(kFatalDamagedRecord);
  if (stale_hold(slot, pos, flag)) {
    write_flag(file, pos, kHoldFree);
    flag = kHoldFree;
  }
  file.file_pointer = pos + 1;
  if (fields != nullptr && fields[0].length != 0) fields[0].buffer[0] = flag;
  file.current_position = pos;
  lock.finish();
  return 0;
}

int read_raw_by_key(IxFile& file, const char* key, const char*& record) {
  FileSlot& slot = require_open(file);
  const int reclen = file.block_size - 2;
  int32_t pos = -1;
  long n = -1;
  bool found = false;
  if (read_unlocked(file, slot, [&] {
        found = find_key(slot, file, key, pos);
        if (found) n = read_unlocked_at(slot, file, pos, g_state.record, reclen);
      })) {
    if (!found) return -1;
  } else {
    PairLock lock(slot, false);
    if (!find_key(slot, file, key, pos)) {
      lock.finish();
      return -1;
    }
    if (pos >= 0) n = ix_data_read(file.index, pos, g_state.record, reclen);
    lock.finish();
  }
  if (pos < 0) fatal(kFatalDamagedRecord);
  if (n < 0) fatal(kFatalIo);
  if (n != reclen) fatal(kFatalDamagedRecord);
  g_state.record[reclen] = '\0';
  file.current_position = pos;
  file.file_pointer = pos + reclen;
  if (block_is_blank()) return -1;
  record = g_state.record;
  return 0;
}

int lock_record(IxFile& file, FieldList /*fields*/, const char* key) {
  FileSlot& slot = require_open(file);
  // The test and the setting of the hold are one step: no other program can lock or
  // release a record of this pair in between.
  PairLock lock(slot, true);
  int32_t pos = file.current_position;
  if (key != nullptr && key[0] != '\0' && !find_key(slot, file, key, pos)) {
    lock.finish();
    return -1;
  }
  if (pos < 0) {
    lock.finish();
    return -1;
  }
  bool took = false;  // the record lock on pos was taken here
  if (slot.kind == 'I' && !own_hold(slot, pos)) {
    char flag = 0;
    long n = ix_data_read(file.index, pos, &flag, 1);
    if (n < 0) fatal(kFatalIo);
    if (n != 1) fatal(kFatalDamagedRecord);
    // A blank record is absent: a hold byte there would bring it back as a record. Held by
    // a live program: its record lock is there. A hold byte without one is stale.
    if (flag == '\0' ||
        (flag == kHoldHeld && plat::range_locked_by_other(file.data_handle, pos, 1))) {
      lock.finish();
      return -1;
    }
    if (plat::lock_range(file.data_handle, pos, 1) != 0) {
      lock.finish();
      return -1;
    }
    took = true;
  }
  try {
    write_flag(file, pos, kHoldHeld);
    lock.finish();
  } catch (const RestartSignal&) {
    // No hold without its byte: the new record lock goes, a hold on another record stays.
    if (took) plat::unlock_range(file.data_handle, pos, 1);
    throw;
  }
  // One hold per file: a hold on another record ends here.
  if (took && slot.held == 'Y' && slot.lock_position >= 0) {
    plat::unlock_range(file.data_handle, slot.lock_position, 1);
  }
  slot.lock_position = pos;
  slot.held = 'Y';
  return 0;
}

int unlock_record(IxFile& file, FieldList /*fields*/, const char* key) {
  FileSlot& slot = require_open(file);
  if (slot.held != 'Y') return 0;
  PairLock lock(slot, true);
  int32_t pos = slot.lock_position;
  if (key != nullptr && key[0] != '\0' && !find_key(slot, file, key, pos)) {
    lock.finish();
    return -1;
  }
  // A record blanked while it was held (another program deleted it) stays blank.
  char flag = 0;
  long n = pos >= 0 ? ix_data_read(file.index, pos, &flag, 1) : 0;
  if (n < 0) fatal(kFatalIo);
  if (n == 1 && flag != '\0') write_flag(file, pos, kHoldFree);
  drop_hold(slot);
  lock.finish();
  return 0;
}

void rewind_file(IxFile& file) {
  require_open(file);
  file.index.cursor_depth = -1;
  file.file_pointer = 0;
  file.current_position = -1;
}

namespace {
int read_next_seq_locked(const FileSlot& slot, IxFile& file, FieldList fields);
}  // namespace

int read_next_seq(IxFile& file, FieldList fields) {
  FileSlot& slot = require_open(file);
  PairLock lock(slot, false);
  int r = read_next_seq_locked(slot, file, fields);
  lock.finish();
  return r;
}

void rewrite_current_seq(IxFile& file, FieldList fields) { rewrite_at_current(file, fields); }

void append_seq(IxFile& file, FieldList fields) {
  FileSlot& slot = require_open(file);
  PairLock lock(slot, true);
  append_block(file, fields);
  lock.finish();
}

int32_t seek_end(IxFile& file) {
  FileSlot& slot = require_open(file);
  PairLock lock(slot, false);
  int64_t size = ix_data_size(file.index);
  if (size < 0) fatal(kFatalIo);
  file.file_pointer = static_cast<int32_t>(size);
  lock.finish();
  return file.file_pointer;
}

void cut_blank_tail(IxFile& file, int32_t keep) {
  FileSlot& slot = require_open(file);
  PairLock lock(slot, true);
  int64_t end = plat::dos_file_size(file.data_handle);
  if (end < 0) fatal(kFatalIo);
  const int64_t start = end;
  // A record that began over a closing Ctrl-Z began one byte before `keep`; any other
  // record there ends in LF, which no blank record begins with.
  while (end - file.block_size >= static_cast<int64_t>(keep) - 1) {
    long n = ix_data_read(file.index, end - file.block_size, g_state.record, file.block_size);
    if (n < 0) fatal(kFatalIo);
    if (n != file.block_size || !block_is_blank() || !block_ends_in_lf(file)) break;
    end -= file.block_size;
  }
  if (end < start) {
    // The other opens of the pair learn of the shorter file before it is cut.
    if (slot.kind == 'I') ix_raise_counter(file.index);
    if (plat::dos_truncate(file.data_handle, end) != 0) fatal(kFatalIo);
  }
  if (file.file_pointer > end) file.file_pointer = static_cast<int32_t>(end);
  if (file.current_position >= end) file.current_position = -1;
  lock.finish();
}

namespace {

int read_next_seq_locked(const FileSlot& slot, IxFile& file, FieldList fields) {
  int32_t p = file.file_pointer;
  for (;;) {
    if (p < 0) return -1;
    long n = ix_data_read(file.index, p, g_state.record, file.block_size);
    if (n < 0) fatal(kFatalIo);
    if (n > 0 && g_state.record[0] == kCtrlZ) {
      ++p;
      continue;
    }
    if (n < file.block_size) {
      file.file_pointer = p + static_cast<int32_t>(n);
      return -1;
    }
    if (!block_ends_in_lf(file)) fatal(kFatalDamagedRecord);
    if (block_is_blank()) {
      p += file.block_size;
      continue;
    }
    if (stale_hold(slot, p, g_state.record[0])) {
      write_flag(file, p, kHoldFree);
      g_state.record[0] = kHoldFree;
    }
    file.file_pointer = p + file.block_size;
    file.current_position = p;
    ++g_state.records_read;
    unpack_record(fields);
    return 0;
  }
}

}  // namespace

// ---- claims ----

int claim_current(IxFile& file, int offset) {
  FileSlot& slot = require_open(file);
  if (slot.kind != 'I' || file.current_position < 0) return -1;
  const int32_t pos = file.current_position + offset;
  if (slot.held == 'Y' && slot.lock_position == pos) return 0;
  if (plat::lock_range(file.data_handle, pos, 1) != 0) return -1;
  drop_hold(slot);
  slot.lock_position = pos;
  slot.held = 'Y';
  return 0;
}

bool claimed_by_other(IxFile& file, int offset) {
  FileSlot& slot = require_open(file);
  if (slot.kind != 'I' || file.current_position < 0) return false;
  return plat::range_locked_by_other(file.data_handle, file.current_position + offset, 1);
}

void release_claim(IxFile& file) {
  FileSlot* slot = find_slot(file);
  if (slot == nullptr || slot->open != 'Y') return;
  drop_hold(*slot);
  slot->lock_position = -1;
}

// ---- buffered physical-order reading ----

SeqReader::SeqReader(IxFile& file) : file_(file) {
  FileSlot& slot = require_open(file);
  const int bs = slot.reclen + 2;
  const int blocks = kSeqReadAhead / bs > 0 ? kSeqReadAhead / bs : 1;
  capacity_ = blocks * bs;
  buf_ = new (std::nothrow) char[static_cast<size_t>(capacity_)];
  if (buf_ == nullptr) fatal(kFatalIo);
  ahead_ = capacity_;
}

SeqReader::~SeqReader() { delete[] buf_; }

void SeqReader::drop() {
  length_ = 0;
  const int bs = file_.block_size > 0 ? file_.block_size : 1;
  ahead_ = 4 * bs < capacity_ ? 4 * bs : capacity_;
}

// Reads from pos into the buffer; false when the read brought nothing.
bool SeqReader::fill(int32_t pos) {
  FileSlot& slot = require_open(file_);
  long n = -1;
  if (!read_unlocked(file_, slot, [&] {
        n = plat::dos_read_at(file_.data_handle, pos, buf_, static_cast<size_t>(ahead_));
      })) {
    PairLock lock(slot, false);
    n = plat::dos_read_at(file_.data_handle, pos, buf_, static_cast<size_t>(ahead_));
    lock.finish();
  }
  if (n < 0) fatal(kFatalIo);
  ++fills_;
  start_ = pos;
  length_ = static_cast<int32_t>(n);
  if (ahead_ < capacity_) ahead_ = 2 * ahead_ < capacity_ ? 2 * ahead_ : capacity_;
  return n > 0;
}

int SeqReader::next(FieldList fields) {
  // A record already in the buffer needs no file call: the file is opened (and moved to the
  // front of the open-file list) only to fill the buffer or to heal a hold byte.
  const int32_t bs = file_.block_size;
  int32_t p = file_.file_pointer;
  for (;;) {
    if (p < 0) return -1;
    // The block at p must lie in the buffer whole; else the buffer is filled from p.
    if (p < start_ || p + bs > start_ + length_) {
      if (!fill(p) || length_ < bs) {
        // A Ctrl-Z or the tail of a damaged file: read_next_seq's rules apply.
        if (length_ > 0 && buf_[0] == kCtrlZ) {
          ++p;
          continue;
        }
        file_.file_pointer = p + length_;
        return -1;
      }
    }
    const char* block = buf_ + (p - start_);
    if (block[0] == kCtrlZ) {
      ++p;
      continue;
    }
    if (block[bs - 1] != '\n') fatal(kFatalDamagedRecord);
    if (block[0] == '\0') {
      p += bs;
      continue;
    }
    std::memcpy(g_state.record, block, static_cast<size_t>(bs));
    if (g_state.record[0] == kHoldHeld) {
      FileSlot& slot = require_open(file_);
      PairLock lock(slot, false);
      if (stale_hold(slot, p, kHoldHeld)) {
        write_flag(file_, p, kHoldFree);
        g_state.record[0] = kHoldFree;
        buf_[p - start_] = kHoldFree;
      }
      lock.finish();
    }
    file_.file_pointer = p + bs;
    file_.current_position = p;
    ++g_state.records_read;
    unpack_record(fields);
    return 0;
  }
}

FileOperation::FileOperation(IxFile& file, bool exclusive) : icb_(nullptr) {
  FileSlot& slot = require_open(file);
  if (slot.kind == 'I') {
    icb_ = &file.index;
    ix_begin(*icb_, exclusive);
  }
}

FileOperation::~FileOperation() {
  if (icb_ != nullptr) ix_abort(*icb_);
}

void FileOperation::finish() {
  IxIndex* icb = icb_;
  icb_ = nullptr;
  if (icb != nullptr) ix_end(*icb);
}

// ---- record prefix ----

std::string record_prefix_text(int restriction) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%c%*d  ", kHoldFree, kPrefixRestrictionSize, restriction);
  return std::string(buf, kRecordPrefixWidth);
}

int prefix_restriction(const char* prefix) {
  return std::atoi(
      std::string(prefix + kPrefixRestrictionOffset, kPrefixRestrictionSize).c_str());
}

}  // namespace dbs
