// The field editor on a real terminal: the program field_tty runs under tmux with a private
// server, keys go in through send-keys and the pane's text is read back with capture-pane.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/tmux_session.h"

namespace {

using dbs_test::TmuxSession;

TEST(TmuxFieldInput, TypingArrowsAndFunctionKeysOnARealTerminal) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux not on PATH";
  TmuxSession session;
  ASSERT_TRUE(session.start("env TERM=xterm-256color DBSUITE_CONSOLE=terminal " +
                            std::string(DBSUITE_TESTPROG_DIR) + "/field_tty"));
  ASSERT_TRUE(session.wait_for_row(5, "Field:")) << "the program did not start";

  // Six letters, Left, an overtype of the sixth, ENTER.
  session.send("a b c d e f Left X Enter");
  ASSERT_TRUE(session.wait_for_row(10, "RESULT")) << session.row(10);
  EXPECT_EQ(session.row(5), "Field:   abcdeX");  // capture-pane drops trailing blanks
  EXPECT_EQ(session.row(10), "RESULT 0 [abcdeX    ]");

  // F1, the Esc+digit form of F1, and Left.
  session.send("F1");
  session.send("Escape 1");
  session.send("Left");
  ASSERT_TRUE(session.wait_for_row(12, "DONE")) << session.row(10);
  EXPECT_EQ(session.row(10), "RESULT 0 [abcdeX    ] D2 D2 1D");

  session.send("q");
}

}  // namespace
