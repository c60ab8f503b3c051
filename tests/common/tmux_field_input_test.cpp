// The field editor on a real terminal: the program field_tty runs under tmux with a private
// server, keys go in through send-keys and the pane's text is read back with capture-pane.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char chunk[512];
  size_t n = 0;
  while ((n = fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, n);
  pclose(p);
  return out;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

class TmuxSession {
 public:
  TmuxSession() {
    socket_ = "dbsuite-field-" + std::to_string(getpid());
    char dir[] = "/tmp/dbsuite-tmux-XXXXXX";
    if (mkdtemp(dir) != nullptr) dir_ = dir;
    config_ = dir_ + "/tmux.conf";
    FILE* f = std::fopen(config_.c_str(), "w");
    if (f != nullptr) {
      std::fputs("set -g status off\nset -g escape-time 10\n", f);
      std::fclose(f);
    }
  }
  ~TmuxSession() {
    tmux("kill-server");
    // The server leaves its socket file behind.
    if (!socket_path_.empty()) unlink(socket_path_.c_str());
    std::remove(config_.c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
  }

  std::string tmux(const std::string& args) const {
    return run("tmux -L " + socket_ + " -f " + config_ + " " + args + " 2>/dev/null");
  }

  void start(const std::string& program) {
    tmux("new-session -d -s field -x 80 -y 25 'env TERM=xterm-256color "
         "DBSUITE_CONSOLE=terminal " + program + "'");
    socket_path_ = tmux("display-message -p '#{socket_path}'");
    while (!socket_path_.empty() && socket_path_.back() == '\n') socket_path_.pop_back();
  }

  void send(const std::string& keys) const { tmux("send-keys -t field " + keys); }

  std::vector<std::string> pane() const { return split_lines(tmux("capture-pane -p -t field")); }

  // Polls the pane until row `row` (1-based) contains `text`; false after about ten seconds.
  bool wait_for(int row, const std::string& text) const {
    for (int attempt = 0; attempt < 200; ++attempt) {
      const std::vector<std::string> lines = pane();
      if (static_cast<int>(lines.size()) >= row &&
          lines[static_cast<size_t>(row - 1)].find(text) != std::string::npos) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  std::string row(int r) const {
    const std::vector<std::string> lines = pane();
    return static_cast<int>(lines.size()) >= r ? lines[static_cast<size_t>(r - 1)] : "";
  }

 private:
  std::string socket_;
  std::string dir_;
  std::string config_;
  std::string socket_path_;
};

TEST(TmuxFieldInput, TypingArrowsAndFunctionKeysOnARealTerminal) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux not on PATH";
  TmuxSession session;
  session.start(std::string(DBSUITE_TESTPROG_DIR) + "/field_tty");
  ASSERT_TRUE(session.wait_for(5, "Field:")) << "the program did not start";

  // Six letters, Left, an overtype of the sixth, ENTER.
  session.send("a b c d e f Left X Enter");
  ASSERT_TRUE(session.wait_for(10, "RESULT")) << session.row(10);
  EXPECT_EQ(session.row(5), "Field:   abcdeX");  // capture-pane drops trailing blanks
  EXPECT_EQ(session.row(10), "RESULT 0 [abcdeX    ]");

  // F1, the Esc+digit form of F1, and Left.
  session.send("F1");
  session.send("Escape 1");
  session.send("Left");
  ASSERT_TRUE(session.wait_for(12, "DONE")) << session.row(10);
  EXPECT_EQ(session.row(10), "RESULT 0 [abcdeX    ] D2 D2 1D");

  session.send("q");
}

}  // namespace
