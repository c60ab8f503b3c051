#include "platform/devices.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/spool_pdf.h"

namespace plat {

namespace {

struct DeviceState {
  std::map<int, pid_t> open;   // device handle -> child pid (0 for a file target)
  // A PDF target: what the run printed so far, kept in one anonymous file per PDF path for
  // the life of the program; each open device handle of it is a duplicate of that file.
  std::map<std::string, int> pdf_collected;  // PDF path -> collecting file
  std::map<int, std::string> pdf_open;       // device handle -> PDF path
  int pipes_open = 0;
  struct sigaction saved_sigpipe {};
};

DeviceState g_devices;

std::string setting(Device device) {
  const char* v = std::getenv(device == Device::Printer ? "DBSUITE_PRN" : "DBSUITE_AUX");
  return v == nullptr ? std::string() : std::string(v);
}

std::string parent_dir(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool file_target_ready(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    return !S_ISDIR(st.st_mode) && ::access(path.c_str(), W_OK) == 0;
  }
  std::string dir = parent_dir(path);
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         ::access(dir.c_str(), W_OK | X_OK) == 0;
}

// A write to a pipe whose reader has gone must fail with EPIPE, not end the program; SIGPIPE
// is ignored while any pipe device is open and restored when the last one closes.
void pipe_opened() {
  if (g_devices.pipes_open++ == 0) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &g_devices.saved_sigpipe);
  }
}

void pipe_closed() {
  if (--g_devices.pipes_open == 0) ::sigaction(SIGPIPE, &g_devices.saved_sigpipe, nullptr);
}

constexpr std::string_view kPdfPrefix = "pdf:";

bool is_pdf_target(const std::string& s) { return s.rfind(kPdfPrefix, 0) == 0; }

int open_pdf(const std::string& path) {
  auto it = g_devices.pdf_collected.find(path);
  if (it == g_devices.pdf_collected.end()) {
    int fd = ::memfd_create("dbsuite-print", MFD_CLOEXEC);
    if (fd < 0) return -1;
    it = g_devices.pdf_collected.emplace(path, fd).first;
  }
  // The duplicate shares the collecting file's offset, so every report appends.
  int h = ::fcntl(it->second, F_DUPFD_CLOEXEC, 3);
  if (h < 0) return -1;
  g_devices.open[h] = 0;
  g_devices.pdf_open[h] = path;
  return h;
}

// Writes the PDF of everything collected for `path` so far: after each report the file holds
// the whole run's output, and the last close of the run leaves it complete.
int write_pdf(const std::string& path) {
  const int fd = g_devices.pdf_collected.at(path);
  struct stat st;
  if (::fstat(fd, &st) != 0) return -1;
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    done += static_cast<size_t>(n);
  }
  std::string error;
  if (!write_spool_pdf(bytes, path, error)) {
    errno = EIO;
    return -1;
  }
  return 0;
}

int open_pipe(const std::string& command) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  pid_t pid = ::fork();
  if (pid < 0) {
    int e = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    errno = e;
    return -1;
  }
  if (pid == 0) {
    // The command reads the print stream on stdin. Its own chatter ("request id is ...")
    // would land on the application's screen, so stdout goes to /dev/null; stderr stays.
    ::dup2(fds[0], 0);
    int null_fd = ::open("/dev/null", O_WRONLY);
    if (null_fd >= 0) ::dup2(null_fd, 1);
    ::signal(SIGPIPE, SIG_DFL);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[0]);
  pipe_opened();
  g_devices.open[fds[1]] = pid;
  return fds[1];
}

}  // namespace

bool device_ready(Device device) {
  std::string s = setting(device);
  if (s.empty()) return false;
  if (s[0] == '|') return s.size() > 1;
  if (is_pdf_target(s)) return s.size() > kPdfPrefix.size() && file_target_ready(s.substr(kPdfPrefix.size()));
  return file_target_ready(s);
}

int device_open(Device device) {
  if (!device_ready(device)) {
    errno = ENODEV;
    return -1;
  }
  std::string s = setting(device);
  if (s[0] == '|') return open_pipe(s.substr(1));
  if (is_pdf_target(s)) return open_pdf(s.substr(kPdfPrefix.size()));
  int fd;
  do {
    fd = ::open(s.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) g_devices.open[fd] = 0;
  return fd;
}

int device_close(int handle) {
  auto it = g_devices.open.find(handle);
  if (it == g_devices.open.end()) {
    errno = EBADF;
    return -1;
  }
  pid_t pid = it->second;
  g_devices.open.erase(it);
  int result = ::close(handle) == 0 ? 0 : -1;
  auto pdf = g_devices.pdf_open.find(handle);
  if (pdf != g_devices.pdf_open.end()) {
    const std::string path = pdf->second;
    g_devices.pdf_open.erase(pdf);
    if (write_pdf(path) != 0) result = -1;
  }
  if (pid > 0) {
    int status = 0;
    pid_t w;
    do {
      w = ::waitpid(pid, &status, 0);
    } while (w < 0 && errno == EINTR);
    pipe_closed();
    // The output reached its destination only when the command ended well.
    if (w < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      errno = EIO;
      result = -1;
    }
  }
  return result;
}

}  // namespace plat
