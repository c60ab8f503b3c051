// cmdrun on a real terminal: tmux with a private socket, 80x25.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "cmdrun/support_run.h"

namespace {

std::string run_capture(const std::string& command) {
  std::string out;
  if (std::FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

struct Tmux {
  std::string socket;
  std::string run(const std::string& args) const {
    return run_capture("tmux -L " + socket + " " + args + " 2>/dev/null");
  }
  std::string pane() const { return run("capture-pane -p -t cmdrun"); }
  // Polls the pane until `text` shows, for at most about five seconds.
  bool wait_for(const std::string& text) const {
    for (int i = 0; i < 100; ++i) {
      if (pane().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  ~Tmux() { run("kill-server"); }
};

TEST(Terminal, KeyinAnsweredAndDisplayPlaced) {
  if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  cmdrun_test::TempDir dir;
  cmdrun_test::write_file(dir.file("in.cmd"),
                          "//CLS\n"
                          "//KEYIN \"Your name? \",NAME\n"
                          "//DISPLAY 5 10 Hello #NAME#\n"
                          "//KEYIN \"Done? \",X\n"
                          "echo #NAME#\n");
  // The temporary directory's unique name keeps the tmux socket private to this run.
  Tmux tmux{"cmdrun_" + dir.path.substr(dir.path.rfind('/') + 1)};
  const std::string command = "cd " + dir.path + " && DBSUITE_CONSOLE=terminal " +
                              DBSUITE_BIN_DIR + "/cmdrun in.cmd out.bat; echo exit=$?; sleep 30";
  tmux.run("new-session -d -s cmdrun -x 80 -y 25 '" + command + "'");
  ASSERT_TRUE(tmux.wait_for("Your name?")) << tmux.pane();
  tmux.run("send-keys -t cmdrun Bob Enter");
  ASSERT_TRUE(tmux.wait_for("Done?")) << tmux.pane();

  std::string pane = tmux.pane();
  std::string row5;
  size_t pos = 0;
  for (int row = 1; row < 5 && pos != std::string::npos; ++row) pos = pane.find('\n', pos) + 1;
  if (pos != std::string::npos) row5 = pane.substr(pos, pane.find('\n', pos) - pos);
  EXPECT_EQ(row5.substr(0, 18), "         Hello Bob") << pane;
  EXPECT_EQ(pane.substr(0, pane.find('\n')), "Your name? Bob") << pane;

  tmux.run("send-keys -t cmdrun y Enter");
  ASSERT_TRUE(tmux.wait_for("exit=0")) << tmux.pane();
  EXPECT_EQ(cmdrun_test::read_file(dir.file("out.bat")), "echo Bob\n");
}

}  // namespace
