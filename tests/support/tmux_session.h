// tmux_session: one program on a real terminal for tests, header-only.
//
// A TmuxSession owns a private tmux server: its socket lives in a directory of its own made
// with mkdtemp, beside a small configuration (no status line, a short escape time), so no
// test ever talks to another server. start() runs a shell command in a detached session
// whose window is fixed at 80 x 25. Keys go in with send() (tmux key names) or
// send_literal() (text as it stands); the pane comes back with pane() and row(). Every
// wait polls the pane for a bounded time and answers false when the time is up, so a test
// that goes wrong fails instead of hanging. The destructor kills the server and removes the
// socket, the configuration and the directory.
//
// REQUIRES: tmux on PATH (check available() and skip the test otherwise).
#pragma once

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace dbs_test {

class TmuxSession {
 public:
  static constexpr int kWidth = 80;
  static constexpr int kHeight = 25;
  // Bound of every wait; a run under the sanitizers is slow to start.
  static constexpr int kWaitMillis = 10000;

  // True when tmux can be run.
  static bool available() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

  // Quotes `text` as one word for sh.
  static std::string shell_quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
      if (c == '\'') {
        out += "'\\''";
      } else {
        out += c;
      }
    }
    return out + "'";
  }

  TmuxSession() {
    char dir[] = "/tmp/dbs_tmux_XXXXXX";
    if (::mkdtemp(dir) == nullptr) return;
    dir_ = dir;
    socket_ = dir_ + "/socket";
    config_ = dir_ + "/tmux.conf";
    if (std::FILE* f = std::fopen(config_.c_str(), "w")) {
      std::fputs("set -g status off\nset -g escape-time 10\n", f);
      std::fclose(f);
    }
  }

  ~TmuxSession() {
    if (dir_.empty()) return;
    if (started_) status("kill-server");
    ::unlink(socket_.c_str());
    ::unlink(config_.c_str());
    ::rmdir(dir_.c_str());
  }

  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Runs `command` (a shell command line) in a new detached 80 x 25 session. False when the
  // session could not be made.
  bool start(const std::string& command) {
    if (dir_.empty()) return false;
    started_ = true;
    const std::string size = " -x " + std::to_string(kWidth) + " -y " + std::to_string(kHeight);
    return status("new-session -d -s " + std::string(kTarget) + size + " " +
                  shell_quote(command)) == 0;
  }

  // Runs a tmux command on this server and returns its standard output.
  std::string run(const std::string& args) const {
    std::string out;
    if (dir_.empty()) return out;
    if (std::FILE* p = ::popen((prefix() + args + " 2>/dev/null").c_str(), "r")) {
      char chunk[4096];
      size_t n;
      while ((n = std::fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, n);
      ::pclose(p);
    }
    return out;
  }

  // Runs a tmux command on this server and returns its exit status (-1 when it did not run).
  int status(const std::string& args) const {
    if (dir_.empty()) return -1;
    const int s = std::system((prefix() + args + " >/dev/null 2>&1").c_str());
    return s != -1 && WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  }

  // Sends keys by tmux name ("a b Enter", "F1", "C-Left", "Escape 1").
  void send(const std::string& keys) const { status("send-keys -t " + target() + " " + keys); }
  // Sends `text` literally, byte for byte.
  void send_literal(const std::string& text) const {
    status("send-keys -t " + target() + " -l " + shell_quote(text));
  }

  // The pane's text: one line per row, trailing blanks dropped.
  std::string pane() const { return run("capture-pane -p -t " + target()); }
  std::vector<std::string> lines() const { return split_lines(pane()); }
  // Row `r` (1-based) of the pane, or "" when there is no such row.
  std::string row(int r) const { return row_of(pane(), r); }

  // The rows of a captured pane text, and one of them (1-based; "" when there is none).
  static std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      out.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return out;
  }
  static std::string row_of(const std::string& text, int r) {
    const std::vector<std::string> all = split_lines(text);
    return r >= 1 && r <= static_cast<int>(all.size()) ? all[static_cast<size_t>(r - 1)] : "";
  }

  // Polls until `ready` holds for the pane's text; false after kWaitMillis.
  bool wait_until(const std::function<bool(const std::string&)>& ready) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMillis);
    for (;;) {
      if (ready(pane())) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  // Polls until `text` shows somewhere in the pane.
  bool wait_for(const std::string& text) const {
    return wait_until([&](const std::string& p) { return p.find(text) != std::string::npos; });
  }
  // Polls until `text` shows in the rows read as one line, for texts that run on over full
  // rows.
  bool wait_for_joined(const std::string& text) const {
    return wait_until([&](const std::string& p) {
      std::string joined = p;
      std::erase(joined, '\n');
      return joined.find(text) != std::string::npos;
    });
  }
  // Polls until row `r` (1-based) contains `text`.
  bool wait_for_row(int r, const std::string& text) const {
    return wait_until(
        [&](const std::string& p) { return row_of(p, r).find(text) != std::string::npos; });
  }

  // True while the session's program (or the shell around it) still runs.
  bool alive() const { return status("has-session -t " + target()) == 0; }
  // Polls until the session has ended; false after kWaitMillis.
  bool wait_gone() const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMillis);
    while (alive()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  // The target name for tmux commands that take "-t".
  static std::string target() { return kTarget; }

 private:
  static constexpr const char* kTarget = "dbs";

  std::string prefix() const {
    return "tmux -S " + shell_quote(socket_) + " -f " + shell_quote(config_) + " ";
  }

  std::string dir_;
  std::string socket_;
  std::string config_;
  bool started_ = false;
};

// A directory of its own for one terminal test (made with mkdtemp), removed with all it holds.
// `path` is empty when it could not be made.
struct TmuxTempDir {
  std::string path;
  TmuxTempDir() {
    char tmpl[] = "/tmp/dbs_tmux_test_XXXXXX";
    if (::mkdtemp(tmpl) != nullptr) path = tmpl;
  }
  ~TmuxTempDir() {
    if (!path.empty()) std::filesystem::remove_all(path);
  }
  TmuxTempDir(const TmuxTempDir&) = delete;
  TmuxTempDir& operator=(const TmuxTempDir&) = delete;
};

// Lays out the demo installation in `dir`/inst with the dbtool of `bin_dir`; its path, or
// empty when the directory or the demo could not be made.
inline std::string tmux_demo_installation(const TmuxTempDir& dir, const std::string& bin_dir) {
  if (dir.path.empty()) return {};
  const std::string inst = dir.path + "/inst";
  const std::string cmd = TmuxSession::shell_quote(bin_dir + "/dbtool") + " demo " +
                          TmuxSession::shell_quote(inst) + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0 ? inst : std::string();
}

// The tmux key name `key` n times, as send() takes them.
inline std::string repeated_keys(const std::string& key, int n) {
  std::string out;
  for (int k = 0; k < n; ++k) out += key + " ";
  return out;
}

}  // namespace dbs_test
