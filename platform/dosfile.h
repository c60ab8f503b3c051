// dosfile: the DOS file calls over POSIX descriptors, and DOS paths on a Linux tree.
//
// Paths: "\" becomes "/"; a drive prefix "X:" is replaced by the directory in
// DBSUITE_DRIVE_X (unset: the prefix is dropped and the path is relative to the current
// directory). Each path component that does not exist as written is matched case-blind
// against the entries of its directory (DOS names are case-blind: "A06B.TXT", ".Prt" and
// ".PRT" name the same file). A new file is created with its name as written.
//
// Handles are plain descriptors opened close-on-exec, so programs started by run_program do
// not inherit them. Reads and writes at an explicit offset use pread/pwrite,
// so several users of one descriptor never disturb each other's position. Every call
// returns -1 on failure (errno kept) and never throws; callers decide what is fatal.
//
// dos_read/dos_write (and the positioned forms) loop over short transfers and EINTR; they
// return fewer bytes than asked only at end of file or when an error follows a partial
// transfer, and -1 when nothing was transferred.
//
// An oversize write fails with EFBIG instead of ending the program: SIGXFSZ is ignored from
// the first file opened here on.
//
// For tests a fault can be injected: the Nth write, sync, rename or truncate from now on fails
// with EIO, ENOSPC or (writes) a short transfer (fail_call_after).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace plat {

// DOS path -> host path, resolving existing components case-blind. A component that exists
// as written is kept; otherwise the directory entry equal to it ignoring ASCII case is used
// (the byte-wise least when several are); otherwise it and everything after it stay as
// written. "X:" with DBSUITE_DRIVE_X unset or empty drops the prefix and any leading "", so
// the rest is relative to the current directory. Never fails.
std::string host_path(std::string_view dos_path);

enum class OpenMode { Read = 0, Write = 1, ReadWrite = 2 };

// DOS 3Dh: open an existing file (not a directory: EISDIR). Returns a handle or -1.
int dos_open(std::string_view dos_path, OpenMode mode);
// DOS 3Ch: create (or truncate) a file for reading and writing. Returns a handle or -1.
int dos_create(std::string_view dos_path);
// Opens for appending writes (created when missing); the position starts at the end and every
// write goes to the end of the file, also when other handles append to it.
int dos_open_append(std::string_view dos_path);
int dos_close(int handle);

// DOS 3Fh / 40h at the handle's position (the position advances).
long dos_read(int handle, void* buf, size_t n);
long dos_write(int handle, const void* buf, size_t n);
// DOS 42h: whence 0 start, 1 current, 2 end. Returns the new position or -1.
long dos_seek(int handle, long offset, int whence);

// Positioned transfers that leave the handle's position alone.
long dos_read_at(int handle, int64_t offset, void* buf, size_t n);
long dos_write_at(int handle, int64_t offset, const void* buf, size_t n);
// File length in bytes, or -1.
int64_t dos_file_size(int handle);
// Device information: true when the handle is a terminal (a character device a user reads),
// false for a file, a pipe or a closed handle.
bool dos_is_terminal(int handle);
int dos_truncate(int handle, int64_t length);
// Flushes the file's data to the disk (fsync). 0 or -1.
int dos_sync(int handle);

// Maps the first `length` bytes of the handle's file shared, for reading and writing: the
// bytes are the file's own (what dos_read_at and dos_write_at of any program see, at once),
// with no call per access. Returns nullptr when the file cannot be mapped. Only bytes that
// lie inside the file may be touched: a page wholly past its end faults. dos_unmap ends the
// mapping; closing the handle does not.
void* dos_map_shared(int handle, size_t length);
void dos_unmap(void* map, size_t length);
// A store of n bytes through a dos_map_shared mapping stands for a write: it is counted as
// one (fault_calls) and fails as an armed write fault fails a write. Returns how many of the
// n bytes the store may move: n, or fewer (none; the first half for Short) with errno set
// when the fault fails it.
size_t dos_store_mapped(size_t n);
// Maps `length` bytes of the handle's file from its start for reading, shared, also past
// the file's current end (the file may grow into them). nullptr when it cannot be mapped.
// Its bytes are read only through dos_copy_mapped.
const void* dos_map_read(int handle, size_t length);
// Reserves `length` bytes of address space, none of them readable, for dos_map_read_into;
// nullptr when it cannot. dos_unmap(reservation, length) ends it with whatever is mapped in
// it.
const void* dos_reserve(size_t length);
// Maps the first `length` bytes of the handle's file for reading, shared, at the start of a
// reservation (length at most the reservation's), past the file's end too, in place of what
// was mapped there before. False when it cannot be mapped. Its bytes are read only through
// dos_copy_mapped. A mapping only as long as a file needs keeps the file's cuts cheap: a cut
// clears the pages of every mapping from the cut to the mapping's end.
bool dos_map_read_into(int handle, const void* reservation, size_t length);
// As dos_map_read_into, for reading and writing: the mapping's bytes are written through
// dos_store_into_mapped. False when the file cannot be mapped so (a handle open for reading
// only).
bool dos_map_shared_into(int handle, const void* reservation, size_t length);
// Stores n bytes into a dos_map_shared_into mapping, a store that stands for one write
// (dos_store_mapped: counted, and failed as an armed write fault fails a write), its first
// `first` bytes before the others: a program killed in between leaves the others as they
// were. Returns n; fewer, with errno set, when the armed fault fails it (the bytes it
// allows are stored); -1 with errno EFAULT when they reach a page past the file's end (the
// fault is caught; what lies past the file's end is no part of it).
long dos_store_into_mapped(void* to, const void* from, size_t n, size_t first);
// Copies n bytes from inside a dos_map_read mapping. False, with nothing dependable
// copied, when they lie on a page past the file's end (a file cut meanwhile, or a position
// past it): the fault is caught, the program goes on. The first call installs the
// program's SIGBUS handler; a fault outside such a copy goes to the handler that was there
// before (by default the program ends, as without this one).
bool dos_copy_mapped(void* to, const void* from, size_t n);
// For code that sets its own SIGBUS disposition after the first dos_copy_mapped: puts the
// copies' handler back in front of it (it becomes the one faults outside a copy go to).
void dos_keep_copy_guard();

// DOS 41h / 56h. As on DOS, rename fails (EEXIST) when the target exists; it is never
// replaced.
int dos_delete(std::string_view dos_path);
int dos_rename(std::string_view from_dos_path, std::string_view to_dos_path);
// Renames over an existing target in one step (a finished file taking the place of the one
// it replaces); a reader sees the old file or the new one, never neither.
int dos_replace(std::string_view from_dos_path, std::string_view to_dos_path);
bool dos_exists(std::string_view dos_path);
// True when both paths name one existing file (the same inode, whatever the spelling).
bool dos_same_file(std::string_view a_dos_path, std::string_view b_dos_path);

// Test seam: the n-th call (1 = the next one) of one kind fails; only that one call fails,
// later calls succeed again. n 0 switches the fault off. Eio and Enospc fail the call with
// that errno and transfer nothing; Short (writes only; the others take it as Enospc) moves
// the first half of the bytes and then fails with ENOSPC, as a disk that fills up mid-write
// does, so the write returns the short count. Every call of each kind is counted
// (fault_calls) so that a test can first count an operation's calls and then fail each one.
enum class FaultOp { Write = 0, Sync = 1, Rename = 2, Truncate = 3 };
enum class FaultKind { Eio = 0, Enospc = 1, Short = 2 };
inline constexpr int kFaultOps = 4;
void fail_call_after(FaultOp op, int n, FaultKind kind);
// Switches every armed fault off and sets the call counts to 0.
void clear_faults();
// Calls of that kind through this layer since the last clear_faults().
long fault_calls(FaultOp op);
// The n-th write fails with EIO (fail_call_after(Write, n, Eio)).
void fail_write_after(int n);

// Test seam: `hook` runs once, at the start of the next dos_read_at or dos_copy_mapped, as
// another program's work would fall between two steps of this one (nullptr: none).
void run_before_next_read(std::function<void()> hook);

// Number of descriptors currently open through this layer (for handle-limit tests): opened by
// dos_open/dos_create/dos_open_append and not yet passed to dos_close.
int dos_open_handles();

}  // namespace plat
