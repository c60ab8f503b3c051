// dbmenu on a real terminal: the sign-on, a program started from the menu that gets the
// terminal and gives it back, and the menu drawn again afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/tmux_session.h"
#include "tests/support/tools.h"

namespace {

using dbs_test::TmuxSession;

TEST(MenuTerminal, SignOnStartAProgramAndComeBackToTheMenu) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  const std::string bin = DBSUITE_BIN_DIR;
  for (const char* p : {"dbmenu", "dbrun", "dbtool"}) {
    if (!std::filesystem::exists(bin + "/" + p)) GTEST_SKIP() << p << " not built";
  }
  dbtool::TempDir dir;
  const std::string inst = dir.path + "/inst";
  // The demo instance is created with the password from this file, so the word typed at the
  // sign-on further down has to match it.
  dbtool::write_file(dir.path + "/pw", "Hidden-Word-5\n");
  const std::string demo = TmuxSession::shell_quote(bin + "/dbtool") + " demo " +
                           TmuxSession::shell_quote(inst) + " --password-file " +
                           TmuxSession::shell_quote(dir.path + "/pw") + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(demo.c_str()), 0);

  TmuxSession tmux;
  // The shell prints dbmenu's exit status once it ends, and the sleep keeps the session alive for
  // up to 30 seconds so that the last wait can still read it.
  ASSERT_TRUE(tmux.start("DBSUITE_CONSOLE=terminal " + TmuxSession::shell_quote(bin + "/dbmenu") +
                         " --root " + TmuxSession::shell_quote(inst) +
                         "; echo exit=$?; sleep 30"));
  ASSERT_TRUE(tmux.wait_for("User name:")) << tmux.pane();
  tmux.send_literal("demo");
  tmux.send("Enter");
  tmux.send_literal("Hidden-Word-5");
  tmux.send("Enter");
  ASSERT_TRUE(tmux.wait_for("Choose an entry")) << tmux.pane();
  EXPECT_NE(tmux.pane().find("User DEMO   Port 01"), std::string::npos) << tmux.pane();

  // Waiting for the started program's own prompt before sending F10 makes sure the key goes to
  // that program; sent too early it would reach the menu, where F10 leaves dbmenu altogether.
  tmux.send_literal("C");
  ASSERT_TRUE(tmux.wait_for("* COMMAND/SUBCOMMAND:")) << tmux.pane();
  tmux.send("F10");
  ASSERT_TRUE(tmux.wait_for("Choose an entry")) << tmux.pane();
  EXPECT_NE(tmux.pane().find("C  Customers"), std::string::npos) << tmux.pane();
  // With the menu reading keys again, the same F10 now ends dbmenu, and the shell must report
  // status 0.
  tmux.send("F10");
  ASSERT_TRUE(tmux.wait_for("exit=0")) << tmux.pane();
}

}  // namespace
