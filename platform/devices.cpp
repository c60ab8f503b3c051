#include "platform/devices.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <string>

namespace plat {

namespace {

struct DeviceState {
  std::map<int, pid_t> open;   // device handle -> child pid (0 for a file target)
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
  return file_target_ready(s);
}

int device_open(Device device) {
  if (!device_ready(device)) {
    errno = ENODEV;
    return -1;
  }
  std::string s = setting(device);
  if (s[0] == '|') return open_pipe(s.substr(1));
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
