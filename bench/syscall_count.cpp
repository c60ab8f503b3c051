// A counting shim for the system calls of the file layer, linked into the peers benchmark
// only. The executable defines the libc entry points that file I/O goes through (read,
// pread, pwrite, fcntl, fstat, open, close, lseek, fsync, mmap, ...); the dynamic linker
// binds every call to them from our own code and from the shared libraries of the other
// engines to these definitions, which count the call and pass it on to libc's own.
//
// What is counted: every call made through these names, in every thread of the process.
// What is not: calls libc makes internally (stdio, malloc's own mmap), and page faults of
// memory-mapped files, which cost no system call. The count is exact for what it covers; it
// is not an estimate.
//
// This file includes no libc header that declares these functions, so that its definitions
// do not clash with the declarations' attributes; the types are spelled out as the x86-64 and
// aarch64 Linux ABI has them.
#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <cstddef>

#include "bench/syscall_count.h"

namespace {

std::atomic<long long> g_calls{0};

template <typename Fn>
Fn next_symbol(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

long long syscall_count() { return g_calls.load(std::memory_order_relaxed); }

using ssize = long;
using off = long;

// Each shim: count, then call libc's definition found once by name.
#define SHIM(ret, name, params, args)                                   \
  extern "C" ret name params {                                          \
    static auto real = next_symbol<ret(*) params>(#name);               \
    g_calls.fetch_add(1, std::memory_order_relaxed);                    \
    return real args;                                                   \
  }

SHIM(ssize, read, (int fd, void* buf, size_t n), (fd, buf, n))
SHIM(ssize, write, (int fd, const void* buf, size_t n), (fd, buf, n))
SHIM(ssize, pread, (int fd, void* buf, size_t n, off at), (fd, buf, n, at))
SHIM(ssize, pread64, (int fd, void* buf, size_t n, off at), (fd, buf, n, at))
SHIM(ssize, pwrite, (int fd, const void* buf, size_t n, off at), (fd, buf, n, at))
SHIM(ssize, pwrite64, (int fd, const void* buf, size_t n, off at), (fd, buf, n, at))
SHIM(ssize, readv, (int fd, const void* iov, int n), (fd, iov, n))
SHIM(ssize, writev, (int fd, const void* iov, int n), (fd, iov, n))
SHIM(ssize, pwritev, (int fd, const void* iov, int n, off at), (fd, iov, n, at))
SHIM(ssize, preadv, (int fd, const void* iov, int n, off at), (fd, iov, n, at))
SHIM(off, lseek, (int fd, off at, int whence), (fd, at, whence))
SHIM(off, lseek64, (int fd, off at, int whence), (fd, at, whence))
SHIM(int, fstat, (int fd, void* st), (fd, st))
SHIM(int, fstat64, (int fd, void* st), (fd, st))
SHIM(int, stat, (const char* path, void* st), (path, st))
SHIM(int, stat64, (const char* path, void* st), (path, st))
SHIM(int, lstat, (const char* path, void* st), (path, st))
SHIM(int, lstat64, (const char* path, void* st), (path, st))
SHIM(int, close, (int fd), (fd))
SHIM(int, fsync, (int fd), (fd))
SHIM(int, fdatasync, (int fd), (fd))
SHIM(int, ftruncate, (int fd, off len), (fd, len))
SHIM(int, ftruncate64, (int fd, off len), (fd, len))
SHIM(int, flock, (int fd, int op), (fd, op))
SHIM(int, access, (const char* path, int mode), (path, mode))
SHIM(int, unlink, (const char* path), (path))
SHIM(int, rename, (const char* from, const char* to), (from, to))
SHIM(int, fallocate, (int fd, int mode, off at, off len), (fd, mode, at, len))
SHIM(int, fallocate64, (int fd, int mode, off at, off len), (fd, mode, at, len))
SHIM(void*, mmap, (void* a, size_t n, int prot, int flags, int fd, off at),
     (a, n, prot, flags, fd, at))
SHIM(void*, mmap64, (void* a, size_t n, int prot, int flags, int fd, off at),
     (a, n, prot, flags, fd, at))
SHIM(int, munmap, (void* a, size_t n), (a, n))
SHIM(int, msync, (void* a, size_t n, int flags), (a, n, flags))
SHIM(int, madvise, (void* a, size_t n, int advice), (a, n, advice))

#undef SHIM

// The variadic ones take their optional third argument as the ABI passes it: one word.
#define VARIADIC_SHIM(name, first_type)                                     \
  extern "C" int name(first_type a, int b, ...) {                           \
    static auto real = next_symbol<int (*)(first_type, int, ...)>(#name);   \
    va_list ap;                                                             \
    va_start(ap, b);                                                        \
    unsigned long arg = va_arg(ap, unsigned long);                          \
    va_end(ap);                                                             \
    g_calls.fetch_add(1, std::memory_order_relaxed);                        \
    return real(a, b, arg);                                                 \
  }

VARIADIC_SHIM(fcntl, int)
VARIADIC_SHIM(fcntl64, int)
VARIADIC_SHIM(open, const char*)
VARIADIC_SHIM(open64, const char*)

#undef VARIADIC_SHIM

extern "C" int openat(int dir, const char* path, int flags, ...) {
  static auto real = next_symbol<int (*)(int, const char*, int, ...)>("openat");
  va_list ap;
  va_start(ap, flags);
  unsigned long mode = va_arg(ap, unsigned long);
  va_end(ap);
  g_calls.fetch_add(1, std::memory_order_relaxed);
  return real(dir, path, flags, mode);
}
