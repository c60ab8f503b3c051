// Record maintenance on a real terminal: dbrun runs under tmux with a private server on the
// demo customers; a record is added, found again with Inquire, and a Change shows its hold
// in the data file while the confirmation waits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/runtime/support_records.h"

namespace records_test {
namespace {

std::string run_shell(const std::string& command) {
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

class Tmux {
 public:
  explicit Tmux(const std::string& dir) : config_(dir + "/tmux.conf") {
    socket_ = "dbsuite-records-" + std::to_string(getpid());
    FILE* f = std::fopen(config_.c_str(), "w");
    if (f != nullptr) {
      std::fputs("set -g status off\nset -g escape-time 10\n", f);
      std::fclose(f);
    }
  }
  ~Tmux() {
    tmux("kill-server");
    if (!socket_path_.empty()) unlink(socket_path_.c_str());
  }

  std::string tmux(const std::string& args) const {
    return run_shell("tmux -L " + socket_ + " -f " + config_ + " " + args + " 2>/dev/null");
  }

  void start(const std::string& command) {
    tmux("new-session -d -s rec -x 80 -y 25 \"" + command + "\"");
    socket_path_ = tmux("display-message -p '#{socket_path}'");
    while (!socket_path_.empty() && socket_path_.back() == '\n') socket_path_.pop_back();
  }

  void keys(const std::string& names) const { tmux("send-keys -t rec " + names); }
  void text(const std::string& literal) const { tmux("send-keys -t rec -l '" + literal + "'"); }

  std::vector<std::string> pane() const { return split_lines(tmux("capture-pane -p -t rec")); }

  std::string row(int r) const {
    const std::vector<std::string> lines = pane();
    return static_cast<int>(lines.size()) >= r ? lines[static_cast<size_t>(r - 1)] : "";
  }

  // Polls until row `r` holds `what`; false after about ten seconds.
  bool wait_for(int r, const std::string& what) const {
    for (int attempt = 0; attempt < 200; ++attempt) {
      if (row(r).find(what) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Polls until the session has ended; false after about ten seconds.
  bool wait_for_end() const {
    for (int attempt = 0; attempt < 200; ++attempt) {
      if (tmux("has-session -t rec; echo $?").find('1') != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  std::string socket_;
  std::string config_;
  std::string socket_path_;
};

using TmuxRecords = RecordScenario;

TEST_F(TmuxRecords, AddOnARealTerminalAndFindItAgainWithInquire) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux not on PATH";
  Tmux t(root_);
  // The virtual clock makes the two-second pauses take no time.
  t.start("cd '" + inst_ + "' && env TERM=xterm-256color DBSUITE_CONSOLE=terminal "
          "DBSUITE_CLOCK=2026-03-04T14:05:09 " + std::string(DBSUITE_BIN_DIR) +
          "/dbtool run dbrun --block CUST1 --screen MAIN --user ANN --date 030426");
  ASSERT_TRUE(t.wait_for(4, "* COMMAND/SUBCOMMAND:")) << t.row(4);

  // Add 99996: key, name, LF at Street; the blank state is refused and typed.
  t.keys("A Enter");
  t.text("99996");
  t.keys("Enter");
  t.text("Tmux Test");
  t.keys("Enter C-j");
  ASSERT_TRUE(t.wait_for(24, "Please enter one of NY|NJ|CT|PA|MA")) << t.row(24);
  t.keys("Enter N Y Enter Enter Enter Enter Enter B Enter");
  ASSERT_TRUE(t.wait_for(23, "Really ADD this record?")) << t.row(23);
  t.keys("Y Enter");
  ASSERT_TRUE(t.wait_for(24, "Add Change Delete Inquire")) << t.row(24);
  EXPECT_EQ(find_record(read_records(data_path("CUST"), kCustReclen), kCustNo, "99996")
                .substr(kCustName, 9),
            "Tmux Test");

  // Inquire finds it.
  t.keys("I Enter");
  t.text("99996");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for(8, "Tmux Test")) << t.row(8);
  ASSERT_TRUE(t.wait_for(23, "Which record do you wish to see next?")) << t.row(23);
  t.keys("S Enter");
  ASSERT_TRUE(t.wait_for(24, "Add Change Delete Inquire")) << t.row(24);

  // A Change holds the record while its confirmation waits, also after the field
  // information screen (F5) came back to the field; the refusal releases it.
  t.keys("C Enter");
  t.text("99996");
  t.keys("Enter F5");
  ASSERT_TRUE(t.wait_for(3, "FIELD INFORMATION")) << t.row(3);
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for(4, "* COMMAND/SUBCOMMAND:  C")) << t.row(4);
  EXPECT_NE(t.row(8).find("Tmux Test"), std::string::npos) << t.row(8);
  // Every field kept, today's date too: a kept date is not edited again.
  t.keys("Enter Enter Enter Enter Enter Enter Enter Enter Enter");
  ASSERT_TRUE(t.wait_for(23, "Really CHANGE this record?")) << t.row(23) << "\n" << t.row(24);
  EXPECT_EQ(find_record(read_records(data_path("CUST"), kCustReclen), kCustNo, "99996")[0], 'N');
  t.keys("N Enter");
  ASSERT_TRUE(t.wait_for(24, "Add Change Delete Inquire")) << t.row(24);
  EXPECT_EQ(find_record(read_records(data_path("CUST"), kCustReclen), kCustNo, "99996")[0], 'Y');

  t.keys("F10");
  ASSERT_TRUE(t.wait_for_end());
  EXPECT_EQ(check(), 0);
}

}  // namespace
}  // namespace records_test
