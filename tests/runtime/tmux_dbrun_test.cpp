// dbrun on a real terminal: the demo installation under tmux (private server, 80x25), a
// screen typed, loaded and painted, F10 ending the run and the terminal given back.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/tmux_session.h"

namespace {

using dbs_test::TmuxSession;

bool programs_built() {
  const std::string bin = DBSUITE_BIN_DIR;
  return std::filesystem::exists(bin + "/dbrun") && std::filesystem::exists(bin + "/dbtool");
}

// The shell command that runs dbrun on the installation through `dbtool run` and keeps the
// pane open after it, with its exit code shown.
std::string dbrun_command(const std::string& inst, const std::string& options) {
  return "DBSUITE_CONSOLE=terminal " + TmuxSession::shell_quote(std::string(DBSUITE_BIN_DIR) +
                                                                "/dbtool") +
         " run dbrun --root " + TmuxSession::shell_quote(inst) + " " + options +
         "; echo exit=$?; sleep 30";
}

bool alternate_screen_on(const TmuxSession& tmux) {
  return tmux.run("display-message -p -t " + TmuxSession::target() + " '#{alternate_on}'") ==
         "1\n";
}

TEST(DbrunTerminal, ScreenPaintedAndF10RestoresTheTerminal) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  if (!programs_built()) GTEST_SKIP() << "dbrun and dbtool must be built first";
  dbs_test::TmuxTempDir dir;
  const std::string inst = dbs_test::tmux_demo_installation(dir, DBSUITE_BIN_DIR);
  ASSERT_FALSE(inst.empty());

  TmuxSession tmux;
  ASSERT_TRUE(tmux.start(dbrun_command(inst, "--block CUST1 --title CUSTOMERS")));
  ASSERT_TRUE(tmux.wait_for("Enter Screen Format Name & Password:")) << tmux.pane();
  tmux.send("MAIN Enter Enter");
  ASSERT_TRUE(tmux.wait_for("* COMMAND/SUBCOMMAND:")) << tmux.pane();
  ASSERT_TRUE(tmux.wait_for("eXtract")) << tmux.pane();
  std::string pane = tmux.pane();
  EXPECT_NE(pane.find("Customer number"), std::string::npos) << pane;
  EXPECT_NE(pane.find("\u2550\u2550\u2550\u2550"), std::string::npos) << "double lines drawn";
  EXPECT_TRUE(alternate_screen_on(tmux));

  tmux.send("F10");
  ASSERT_TRUE(tmux.wait_for("exit=0")) << tmux.pane();
  pane = tmux.pane();
  EXPECT_NE(pane.find("status: \"NORMAL TERM \""), std::string::npos) << pane;
  // The shell's own screen is back: the painted screen has gone with the alternate screen.
  EXPECT_EQ(pane.find("* COMMAND/SUBCOMMAND:"), std::string::npos) << pane;
  EXPECT_FALSE(alternate_screen_on(tmux));
}

TEST(DbrunTerminal, ThirdWrongPasswordEndsTheRunWithNoScreen) {
  // Only what stays on the screen is checked here: the access text stands for the two
  // seconds of the pause before the run ends, and the headless frame test sees it on the
  // virtual clock.
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  if (!programs_built()) GTEST_SKIP() << "dbrun and dbtool must be built first";
  dbs_test::TmuxTempDir dir;
  const std::string inst = dbs_test::tmux_demo_installation(dir, DBSUITE_BIN_DIR);
  ASSERT_FALSE(inst.empty());

  TmuxSession tmux;
  ASSERT_TRUE(tmux.start(dbrun_command(inst, "--block CUST1 --user ann")));
  for (int attempt = 0; attempt < 3; ++attempt) {
    // The prompt back and the last refusal gone: the run waits for this attempt's keys, so
    // none is typed into the refusal's pause on a slow machine.
    ASSERT_TRUE(tmux.wait_until([](const std::string& p) {
      return p.find("Enter Screen Format Name & Password:") != std::string::npos &&
             p.find("Password does not match") == std::string::npos;
    })) << tmux.pane();
    tmux.send("ADMIN Enter WRONG Enter");
    ASSERT_TRUE(tmux.wait_for("Password does not match")) << tmux.pane();
    tmux.send("Enter");
  }
  // dbtool run ends with its own exit code for each returned status: 10 for "NO SCREEN OK".
  ASSERT_TRUE(tmux.wait_for("exit=10")) << tmux.pane();
  EXPECT_NE(tmux.pane().find("status: \"NO SCREEN OK\""), std::string::npos) << tmux.pane();
}

}  // namespace
