// filelock: advisory locks that several programs use to share one file pair safely.
//
// All locks are open-file-description locks: they belong to the descriptor's open file (not
// to the process), so two opens of one file in one program exclude each other like two
// programs do, a lock is released when its descriptor is closed, and the kernel drops every
// lock of a program that dies, however it dies.
//
// Whole-file locks (the region from offset 0 to any length) serialise the operations on a
// file: shared for readers, exclusive for writers; they wait until granted. Byte-range write
// locks mark a long-lived claim on a few bytes (a held record) and never wait: they are taken
// or refused at once. The two kinds are meant for different files (an index and its data
// file), since a descriptor's whole-file lock and its range locks would merge.
//
// Every call returns 0 on success and -1 on failure (errno kept), and never throws.
#pragma once

#include <cstdint>

namespace plat {

// Waits for a shared / exclusive lock on the whole file of `handle`, replacing any whole-file
// lock this descriptor already has.
int lock_file_shared(int handle);
int lock_file_exclusive(int handle);
// Takes the exclusive whole-file lock only when it is free at once: -1 with errno EAGAIN
// when another open file holds a whole-file lock, without waiting.
int try_lock_file_exclusive(int handle);
// Releases the whole-file lock of `handle` (any range locks of it on the file go too).
int unlock_file(int handle);

// Takes a write lock on bytes [offset, offset + length) of `handle` without waiting: -1 with
// errno EAGAIN when another open file holds a lock that overlaps.
int lock_range(int handle, int64_t offset, int64_t length);
int unlock_range(int handle, int64_t offset, int64_t length);
// True when an open file other than `handle`'s holds a lock overlapping the bytes. A lock of
// `handle` itself is not reported. False as well when the question cannot be asked.
bool range_locked_by_other(int handle, int64_t offset, int64_t length);

// A claim that lasts as long as a program holds it: opens (creating it when missing) the
// lock file at host path `path` and takes a one-byte range lock on it without waiting.
// Returns the descriptor (close-on-exec, so children do not carry it) or -1: errno EAGAIN
// when another open file holds the claim, another errno when the file cannot be opened.
// The kernel drops the claim when the program dies, however it dies.
int claim_lock_file(const char* path);
// Ends a claim: closes its descriptor.
void release_lock_file(int fd);

}  // namespace plat
