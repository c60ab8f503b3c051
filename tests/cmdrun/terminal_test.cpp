// cmdrun on a real terminal: tmux with a private socket, 80x25.
#include <string>

#include <gtest/gtest.h>

#include "tests/support/cmdrun_run.h"
#include "tests/support/tmux_session.h"

namespace {

using dbs_test::TmuxSession;

TEST(Terminal, KeyinAnsweredAndDisplayPlaced) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  cmdrun_test::TempDir dir;
  cmdrun_test::write_file(dir.file("in.cmd"),
                          "//CLS\n"
                          "//KEYIN \"Your name? \",NAME\n"
                          "//DISPLAY 5 10 Hello #NAME#\n"
                          "//KEYIN \"Done? \",X\n"
                          "echo #NAME#\n");
  TmuxSession tmux;
  // The shell stays after cmdrun so that its exit code can be read from the pane.
  const std::string command = "cd " + TmuxSession::shell_quote(dir.path) +
                              " && DBSUITE_CONSOLE=terminal " + DBSUITE_BIN_DIR +
                              "/cmdrun in.cmd out.bat; echo exit=$?; sleep 30";
  ASSERT_TRUE(tmux.start(command));
  ASSERT_TRUE(tmux.wait_for("Your name?")) << tmux.pane();
  tmux.send("Bob Enter");
  ASSERT_TRUE(tmux.wait_for("Done?")) << tmux.pane();

  EXPECT_EQ(tmux.row(5).substr(0, 18), "         Hello Bob") << tmux.pane();
  EXPECT_EQ(tmux.row(1), "Your name? Bob") << tmux.pane();

  tmux.send("y Enter");
  ASSERT_TRUE(tmux.wait_for("exit=0")) << tmux.pane();
  EXPECT_EQ(cmdrun_test::read_file(dir.file("out.bat")), "echo Bob\n");
}

}  // namespace
