/*
 * Runs another program as a child and waits for it, and moves bytes through memory files that the
 * child inherits. A run first turns the DOS-style name into a host path and splits the tail into
 * arguments, then lets go of the console, forks, and takes the console back once the child has
 * ended. A pipe between the two processes tells a failed exec from a program that ran. The
 * far-memory calls work on a plain descriptor and offset, so parent and child can use the same
 * region.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/console.h"
#include "platform/dosfile.h"
#include "platform/text.h"

namespace plat {

namespace {

struct ChildHooks {
  void (*before)() = nullptr;
  void (*after)() = nullptr;
};

ChildHooks g_hooks;

using plat::is_blank;

// Runs of blanks count as one separator and quotes have no meaning: "  a  b " gives "a" and "b",
// and a blank tail gives no words.
std::vector<std::string> split_tail(std::string_view tail) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < tail.size()) {
    while (i < tail.size() && is_blank(tail[i])) ++i;
    size_t start = i;
    while (i < tail.size() && !is_blank(tail[i])) ++i;
    if (i > start) words.emplace_back(tail.substr(start, i - start));
  }
  return words;
}

bool is_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The name without a ".EXE" or ".COM" ending (any case), or empty when it has neither.
std::string without_dos_ending(const std::string& name) {
  // A name that is just ".EXE" also comes back empty, so resolve_program treats it as having no
  // such ending.
  if (name.size() < 4) return {};
  std::string end = name.substr(name.size() - 4);
  for (char& c : end) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (end != ".EXE" && end != ".COM") return {};
  return name.substr(0, name.size() - 4);
}

// Runs in the forked child, so it keeps to plain write calls; a short write continues from where
// it stopped.
bool write_all(int fd, const void* buf, size_t n) {
  const char* p = static_cast<const char*>(buf);
  while (n > 0) {
    ssize_t r = ::write(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

}  // namespace

void set_child_hooks(void (*before)(), void (*after)()) {
  g_hooks.before = before;
  g_hooks.after = after;
}

std::string executable_dir() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string resolve_program(std::string_view program) {
  std::string written(program);
  for (char& c : written) {
    if (c == '\\') c = '/';
  }
  bool has_drive = written.size() >= 2 && written[1] == ':';
  std::string host = host_path(program);
  bool has_slash = has_drive || written.find('/') != std::string::npos;

  std::string stripped = without_dos_ending(written);
  // An existing file wins with its ending kept. Otherwise "TOOLS\RUN.EXE" becomes "TOOLS/RUN",
  // looked for beside the executable unless a drive or leading slash fixes its place. The last
  // fallback is returned without a check, so a missing file shows up as an exec failure in
  // run_program.
  if (!stripped.empty() && !is_file(host)) {
    if (!has_drive && written[0] != '/') {
      // Case-blind like every DOS name: "DBRUN.EXE" finds the sibling "dbrun".
      std::string beside = host_path(executable_dir() + "/" + stripped);
      if (is_file(beside)) return beside;
    }
    std::string stripped_host = host_path(stripped);
    return stripped_host.find('/') == std::string::npos ? "./" + stripped_host : stripped_host;
  }
  // As written: a bare name is a program of the current directory, never one found on the
  // host's search path, so a name from a command file cannot run something else.
  if (has_slash) return host;
  return "./" + host;
}

int run_program(std::string_view program, std::string_view command_tail) {
  if (program.empty()) {
    errno = ENOENT;
    return -1;
  }
  std::string path = resolve_program(program);
  bool search = path.find('/') == std::string::npos;

  // Everything the child needs is built before the fork.
  std::vector<std::string> words = split_tail(command_tail);
  // The pointers lead into path and words, so neither may change or go away before the exec.
  std::vector<char*> argv;
  argv.push_back(path.data());
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  // Both ends are close-on-exec: a successful exec closes the child's write end and the parent
  // reads 0 bytes, while a failed one sends its errno. The parent must close its own write end
  // before reading, or the end of the pipe would never come.
  int status_pipe[2];
  if (::pipe2(status_pipe, O_CLOEXEC) != 0) return -1;

  console_flush();
  console_suspend();
  if (g_hooks.before != nullptr) g_hooks.before();

  pid_t pid = ::fork();
  if (pid < 0) {
    int e = errno;
    ::close(status_pipe[0]);
    ::close(status_pipe[1]);
    // A failed fork undoes the suspension in the same order as a finished child, and errno is
    // restored last because these calls may change it.
    if (g_hooks.after != nullptr) g_hooks.after();
    console_resume();
    errno = e;
    return -1;
  }
  if (pid == 0) {
    ::close(status_pipe[0]);
    ::signal(SIGPIPE, SIG_DFL);
    // A blocked-signal mask survives exec, so the new program would otherwise start with the
    // parent's.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (search) {
      ::execv(path.c_str(), argv.data());
    } else {
      ::execv(path.c_str(), argv.data());
    }
    int e = errno;
    write_all(status_pipe[1], &e, sizeof e);
    ::_exit(127);
  }

  ::close(status_pipe[1]);
  int exec_errno = 0;
  ssize_t got;
  do {
    got = ::read(status_pipe[0], &exec_errno, sizeof exec_errno);
  } while (got < 0 && errno == EINTR);
  ::close(status_pipe[0]);

  int status = 0;
  pid_t w;
  // The child is waited for even when its exec failed, so that no zombie remains; a signal handler
  // in the parent may interrupt the wait, hence the retry.
  do {
    w = ::waitpid(pid, &status, 0);
  } while (w < 0 && errno == EINTR);

  if (g_hooks.after != nullptr) g_hooks.after();
  console_resume();

  // Decided by the pipe and not by exit code 127, which a program may return itself.
  if (got > 0) {
    errno = exec_errno;
    return -1;
  }
  if (w < 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Exit code 3 gives 3, while death by signal 9 gives 256 + 9 = 265, so the two cannot be
  // confused.
  if (WIFSIGNALED(status)) return 256 + WTERMSIG(status);
  return -1;
}

int far_memory_create(size_t size) {
  int fd = ::memfd_create("dbsuite-far", 0);
  if (fd < 0) return -1;
  // A new memfd is empty; growing it to size makes the bytes read as zero.
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

int far_memory_close(int fd) { return ::close(fd) == 0 ? 0 : -1; }

bool far_read(int fd, int64_t offset, void* buf, size_t n) {
  char* p = static_cast<char*>(buf);
  size_t got = 0;
  while (got < n) {
    // pread leaves the file position alone, which matters because a child's inherited descriptor
    // shares it with the parent.
    ssize_t r = ::pread(fd, p + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) {
      errno = EFAULT;  // the region ends before the bytes asked for
      return false;
    }
    got += static_cast<size_t>(r);
  }
  return true;
}

bool far_write(int fd, int64_t offset, const void* buf, size_t n) {
  const char* p = static_cast<const char*>(buf);
  // Counts the bytes already written, so a short or interrupted pwrite resumes at the right place
  // in both buffer and region.
  size_t put = 0;
  while (put < n) {
    ssize_t r = ::pwrite(fd, p + put, n - put, static_cast<off_t>(offset + put));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) {
      errno = EIO;
      return false;
    }
    put += static_cast<size_t>(r);
  }
  return true;
}

}  // namespace plat
