#include "platform/dosfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <setjmp.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>
#include <set>

namespace plat {

namespace {

struct ArmedFault {
  int until = 0;  // calls left until the one that fails; 0 = none armed
  FaultKind kind = FaultKind::Eio;
};

struct DosFileState {
  std::set<int> open_handles;  // descriptors opened and not yet closed through this layer
  ArmedFault faults[kFaultOps];
  long calls[kFaultOps] = {};
  bool xfsz_ignored = false;
};

DosFileState g_files;

bool ascii_equal_nocase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (y == 0) return false;
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return b[i] == 0;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The entry of `dir` equal to `name` ignoring ASCII case. When several match (possible on a
// case-sensitive tree) the byte-wise least wins, so the choice does not depend on the order
// the directory happens to list them in. Empty when none matches.
std::string match_nocase(const std::string& dir, const std::string& name) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return {};
  std::string best;
  while (struct dirent* e = ::readdir(d)) {
    if (ascii_equal_nocase(name, e->d_name) && (best.empty() || best > e->d_name)) {
      best = e->d_name;
    }
  }
  ::closedir(d);
  return best;
}

int track(int fd) {
  if (fd >= 0) g_files.open_handles.insert(fd);
  return fd;
}

// Counts one call of `op`; true with the fault's kind when the armed fault fires on it.
bool call_fault(FaultOp op, FaultKind& kind) {
  const int i = static_cast<int>(op);
  ++g_files.calls[i];
  ArmedFault& f = g_files.faults[i];
  if (f.until <= 0) return false;
  if (--f.until > 0) return false;
  kind = f.kind;
  return true;
}

// A failing call that transfers nothing: errno for the kind.
int fail_errno(FaultKind kind) { return kind == FaultKind::Eio ? EIO : ENOSPC; }

// For a fault on a write: how many of n bytes get through before it fails (0 unless Short).
size_t short_part(FaultKind kind, size_t n) { return kind == FaultKind::Short ? n / 2 : 0; }

int open_host(std::string_view dos_path, int flags) {
  if (!g_files.xfsz_ignored) {
    // A write beyond the file size limit is to fail (EFBIG) like any other write, not to
    // end the program with no word of why.
    ::signal(SIGXFSZ, SIG_IGN);
    g_files.xfsz_ignored = true;
  }
  std::string path = host_path(dos_path);
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return track(fd);
}

}  // namespace

std::string host_path(std::string_view dos_path) {
  std::string p(dos_path);
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  std::string out;
  if (p.size() >= 2 && p[1] == ':' &&
      ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
    char letter = p[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    std::string var = std::string("DBSUITE_DRIVE_") + letter;
    const char* dir = std::getenv(var.c_str());
    p.erase(0, 2);
    if (dir != nullptr && *dir != '\0') {
      out = dir;
      if (out.back() != '/') out += '/';
      while (!p.empty() && p[0] == '/') p.erase(0, 1);
    } else {
      // No directory for the drive: the rest is relative to the current directory.
      while (!p.empty() && p[0] == '/') p.erase(0, 1);
    }
  }

  // Walk the components; `out` is always the resolved prefix, ending in "/" or empty.
  size_t i = 0;
  if (out.empty() && !p.empty() && p[0] == '/') {
    while (i < p.size() && p[i] == '/') ++i;
    out.assign(1, '/');  // (not out = "/": a false restrict warning at -O3)
  }
  bool resolving = true;
  while (i < p.size()) {
    size_t slash = p.find('/', i);
    size_t end = slash == std::string::npos ? p.size() : slash;
    std::string comp = p.substr(i, end - i);
    if (resolving && !comp.empty() && comp != "." && comp != "..") {
      if (!exists(out + comp)) {
        std::string found = match_nocase(out, comp);
        if (found.empty()) {
          resolving = false;  // nothing below a missing component can exist
        } else {
          comp = found;
        }
      }
    }
    out += comp;
    if (slash == std::string::npos) break;
    out += '/';
    i = slash + 1;
  }
  return out;
}

bool dos_is_terminal(int handle) { return handle >= 0 && isatty(handle) == 1; }

int dos_open(std::string_view dos_path, OpenMode mode) {
  int flags = mode == OpenMode::Read ? O_RDONLY : mode == OpenMode::Write ? O_WRONLY : O_RDWR;
  int fd = open_host(dos_path, flags);
  // A directory opens read-only on Linux but is no file to DOS.
  struct stat st;
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    dos_close(fd);
    errno = EISDIR;
    return -1;
  }
  return fd;
}

int dos_create(std::string_view dos_path) {
  return open_host(dos_path, O_RDWR | O_CREAT | O_TRUNC);
}

int dos_open_append(std::string_view dos_path) {
  int fd = open_host(dos_path, O_WRONLY | O_CREAT | O_APPEND);
  if (fd >= 0 && ::lseek(fd, 0, SEEK_END) < 0) {
    int e = errno;
    dos_close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

int dos_close(int handle) {
  if (handle < 0) {
    errno = EBADF;
    return -1;
  }
  g_files.open_handles.erase(handle);
  // The descriptor is gone after close even when close reports an error, so never retry.
  return ::close(handle) == 0 ? 0 : -1;
}

namespace {

// Repeats a partial read or write (`step(done)` moves what is left after `done` bytes) until
// n bytes are through, the file ends (a transfer of 0) or it fails. Returns the bytes moved,
// or -1 when the first transfer already failed; an interrupted call is simply repeated.
template <typename Step>
long transfer_all(size_t n, Step step) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = step(done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? static_cast<long>(done) : -1;
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return static_cast<long>(done);
}

}  // namespace

long dos_read(int handle, void* buf, size_t n) {
  return transfer_all(n, [&](size_t done) {
    return ::read(handle, static_cast<char*>(buf) + done, n - done);
  });
}

long dos_write(int handle, const void* buf, size_t n) {
  FaultKind kind;
  size_t limit = n;
  bool fault = call_fault(FaultOp::Write, kind);
  if (fault) limit = short_part(kind, n);
  long done = transfer_all(limit, [&](size_t d) {
    return ::write(handle, static_cast<const char*>(buf) + d, limit - d);
  });
  if (!fault) return done;
  errno = fail_errno(kind);
  return done > 0 ? done : -1;
}

long dos_seek(int handle, long offset, int whence) {
  int w = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : whence == 2 ? SEEK_END : -1;
  if (w < 0) {
    errno = EINVAL;
    return -1;
  }
  off_t r = ::lseek(handle, static_cast<off_t>(offset), w);
  return r < 0 ? -1 : static_cast<long>(r);
}

namespace {
std::function<void()> g_before_read;
}  // namespace

void run_before_next_read(std::function<void()> hook) { g_before_read = std::move(hook); }

long dos_read_at(int handle, int64_t offset, void* buf, size_t n) {
  if (g_before_read) {
    // Taken first: the hook's own reads do not run it again.
    std::function<void()> hook = std::move(g_before_read);
    g_before_read = nullptr;
    hook();
  }
  return transfer_all(n, [&](size_t done) {
    return ::pread(handle, static_cast<char*>(buf) + done, n - done,
                   static_cast<off_t>(offset + static_cast<int64_t>(done)));
  });
}

long dos_write_at(int handle, int64_t offset, const void* buf, size_t n) {
  FaultKind kind;
  size_t limit = n;
  bool fault = call_fault(FaultOp::Write, kind);
  if (fault) limit = short_part(kind, n);
  long done = transfer_all(limit, [&](size_t d) {
    return ::pwrite(handle, static_cast<const char*>(buf) + d, limit - d,
                    static_cast<off_t>(offset + static_cast<int64_t>(d)));
  });
  if (!fault) return done;
  errno = fail_errno(kind);
  return done > 0 ? done : -1;
}

int64_t dos_file_size(int handle) {
  struct stat st;
  if (::fstat(handle, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

void* dos_map_shared(int handle, size_t length) {
  void* map = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, handle, 0);
  return map == MAP_FAILED ? nullptr : map;
}

void dos_unmap(void* map, size_t length) {
  if (map != nullptr) ::munmap(map, length);
}

const void* dos_map_read(int handle, size_t length) {
  void* map = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, handle, 0);
  return map == MAP_FAILED ? nullptr : map;
}

const void* dos_reserve(size_t length) {
  void* map = ::mmap(nullptr, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return map == MAP_FAILED ? nullptr : map;
}

bool dos_map_read_into(int handle, const void* reservation, size_t length) {
  void* map = ::mmap(const_cast<void*>(reservation), length, PROT_READ, MAP_SHARED | MAP_FIXED,
                     handle, 0);
  return map != MAP_FAILED;
}

bool dos_map_shared_into(int handle, const void* reservation, size_t length) {
  void* map = ::mmap(const_cast<void*>(reservation), length, PROT_READ | PROT_WRITE,
                     MAP_SHARED | MAP_FIXED, handle, 0);
  return map != MAP_FAILED;
}

namespace {

// The copy that a SIGBUS ends, while one runs; the disposition that was there before ours.
thread_local sigjmp_buf* t_copy_guard = nullptr;
struct sigaction g_previous_sigbus;
bool g_sigbus_installed = false;

void on_sigbus(int sig, siginfo_t* info, void* context) {
  if (sigjmp_buf* guard = t_copy_guard; guard != nullptr) {
    t_copy_guard = nullptr;
    siglongjmp(*guard, 1);
  }
  // Not a guarded copy: the fault is the previous disposition's, which the faulting
  // instruction meets again once this returns (by default: the program ends).
  if ((g_previous_sigbus.sa_flags & SA_SIGINFO) != 0 &&
      g_previous_sigbus.sa_sigaction != nullptr) {
    g_previous_sigbus.sa_sigaction(sig, info, context);
    return;
  }
  ::sigaction(SIGBUS, &g_previous_sigbus, nullptr);
}

void install_sigbus() {
  if (g_sigbus_installed) return;
  struct sigaction sa = {};
  sa.sa_sigaction = on_sigbus;
  // SIGBUS stays unblocked in the handler, so that the jump out of it needs no mask saved
  // and restored (no system call per copy).
  sa.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  struct sigaction before = {};
  if (::sigaction(SIGBUS, &sa, &before) != 0) return;
  // Put in front again over itself: where it sends other faults stays as it was.
  if ((before.sa_flags & SA_SIGINFO) == 0 || before.sa_sigaction != on_sigbus) {
    g_previous_sigbus = before;
  }
  g_sigbus_installed = true;
}

// memcpy that a SIGBUS (a page past the file's end) ends with false. REQUIRES: the handler
// is installed.
bool guarded_copy(void* to, const void* from, size_t n) {
  sigjmp_buf guard;
  if (sigsetjmp(guard, 0) != 0) return false;
  t_copy_guard = &guard;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(to, from, n);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_copy_guard = nullptr;
  return true;
}

}  // namespace

void dos_keep_copy_guard() {
  if (!g_sigbus_installed) return;
  g_sigbus_installed = false;
  install_sigbus();
}

bool dos_copy_mapped(void* to, const void* from, size_t n) {
  install_sigbus();
  if (!g_sigbus_installed) return false;
  if (g_before_read) {
    std::function<void()> hook = std::move(g_before_read);
    g_before_read = nullptr;
    hook();
  }
  return guarded_copy(to, from, n);
}

long dos_store_into_mapped(void* to, const void* from, size_t n, size_t first) {
  install_sigbus();
  if (!g_sigbus_installed) {
    errno = EFAULT;
    return -1;
  }
  const size_t allowed = dos_store_mapped(n);
  const int saved = errno;
  const size_t head = first < allowed ? first : allowed;
  if (!guarded_copy(to, from, head) ||
      !guarded_copy(static_cast<char*>(to) + head, static_cast<const char*>(from) + head,
                    allowed - head)) {
    errno = EFAULT;
    return -1;
  }
  errno = saved;
  return static_cast<long>(allowed);
}

int dos_truncate(int handle, int64_t length) {
  FaultKind kind;
  if (call_fault(FaultOp::Truncate, kind)) {
    errno = fail_errno(kind);
    return -1;
  }
  int r;
  do {
    r = ::ftruncate(handle, static_cast<off_t>(length));
  } while (r < 0 && errno == EINTR);
  return r == 0 ? 0 : -1;
}

int dos_sync(int handle) {
  FaultKind kind;
  if (call_fault(FaultOp::Sync, kind)) {
    errno = fail_errno(kind);
    return -1;
  }
  int r;
  do {
    r = ::fsync(handle);
  } while (r < 0 && errno == EINTR);
  return r == 0 ? 0 : -1;
}

int dos_delete(std::string_view dos_path) {
  std::string path = host_path(dos_path);
  return ::unlink(path.c_str()) == 0 ? 0 : -1;
}

int dos_rename(std::string_view from_dos_path, std::string_view to_dos_path) {
  FaultKind kind;
  if (call_fault(FaultOp::Rename, kind)) {
    errno = fail_errno(kind);
    return -1;
  }
  std::string from = host_path(from_dos_path);
  std::string to = host_path(to_dos_path);
  // As DOS did, an existing target is never replaced.
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0
                                                                                        : -1;
}

int dos_replace(std::string_view from_dos_path, std::string_view to_dos_path) {
  FaultKind kind;
  if (call_fault(FaultOp::Rename, kind)) {
    errno = fail_errno(kind);
    return -1;
  }
  std::string from = host_path(from_dos_path);
  std::string to = host_path(to_dos_path);
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : -1;
}

bool dos_same_file(std::string_view a, std::string_view b) {
  struct stat sa, sb;
  if (::stat(host_path(a).c_str(), &sa) != 0 || ::stat(host_path(b).c_str(), &sb) != 0) {
    return false;
  }
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool dos_exists(std::string_view dos_path) { return exists(host_path(dos_path)); }

size_t dos_store_mapped(size_t n) {
  FaultKind kind;
  if (!call_fault(FaultOp::Write, kind)) return n;
  errno = fail_errno(kind);
  return short_part(kind, n);
}

void fail_call_after(FaultOp op, int n, FaultKind kind) {
  ArmedFault& f = g_files.faults[static_cast<int>(op)];
  f.until = n > 0 ? n : 0;
  f.kind = kind;
}

void clear_faults() {
  for (int i = 0; i < kFaultOps; ++i) {
    g_files.faults[i] = ArmedFault{};
    g_files.calls[i] = 0;
  }
}

long fault_calls(FaultOp op) { return g_files.calls[static_cast<int>(op)]; }

void fail_write_after(int n) { fail_call_after(FaultOp::Write, n, FaultKind::Eio); }

int dos_open_handles() { return static_cast<int>(g_files.open_handles.size()); }

}  // namespace plat
