// scrdef on a real terminal: the demo installation under tmux (private server, 80x25), the
// customer screen loaded, a prompt moved with the cursor keys and the screen saved.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/records.h"
#include "tests/support/tmux_session.h"

namespace {

using dbs_test::TmuxSession;

TEST(ScrdefTerminal, PromptMovedWithTheCursorKeysAndSaved) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  const std::string bin = DBSUITE_BIN_DIR;
  // dbtool is the program started here and scrdef the one it runs, so without either binary the
  // test is skipped, not failed.
  if (!std::filesystem::exists(bin + "/scrdef") || !std::filesystem::exists(bin + "/dbtool")) {
    GTEST_SKIP() << "scrdef and dbtool must be built first";
  }
  dbs_test::TmuxTempDir dir;
  const std::string inst = dbs_test::tmux_demo_installation(dir, bin);
  ASSERT_FALSE(inst.empty());

  TmuxSession tmux;
  // The echo puts the exit status on the pane, and the sleep keeps the session open long enough
  // for the last checks to read it.
  ASSERT_TRUE(tmux.start("DBSUITE_CONSOLE=terminal " + TmuxSession::shell_quote(bin + "/dbtool") +
                         " run scrdef --block CUST --root " + TmuxSession::shell_quote(inst) +
                         "; echo exit=$?; sleep 30"));
  ASSERT_TRUE(tmux.wait_for("Enter Command:")) << tmux.pane();
  tmux.send("L");
  ASSERT_TRUE(tmux.wait_for("Enter Screen Format Name & Password:")) << tmux.pane();
  tmux.send("Enter");
  tmux.send_literal("MAIN");
  // The first Enter ends the screen name, the second leaves the password empty.
  tmux.send("Enter Enter");
  ASSERT_TRUE(tmux.wait_for("Customer number")) << tmux.pane();
  ASSERT_TRUE(tmux.wait_for("Inquire")) << tmux.pane();

  // Move, Prompt: onto "F5 field help or lists" at (20, 5), then ten columns right.
  tmux.send("M");
  ASSERT_TRUE(tmux.wait_for("What type of item?")) << tmux.pane();
  tmux.send("P");
  ASSERT_TRUE(tmux.wait_for("Row:  4  col: 41")) << tmux.pane();
  // The cursor starts at row 4, column 41: 16 down gives row 20, 36 left gives column 5.
  tmux.send(dbs_test::repeated_keys("Down", 16) + dbs_test::repeated_keys("Left", 36));
  ASSERT_TRUE(tmux.wait_for("Row: 20  col:  5")) << tmux.pane();
  tmux.send("Enter");
  ASSERT_TRUE(tmux.wait_for("Now move to new location ...")) << tmux.pane();
  tmux.send(dbs_test::repeated_keys("Right", 10));
  ASSERT_TRUE(tmux.wait_for("Row: 20  col: 15")) << tmux.pane();
  tmux.send("Enter");
  // At column 15 the text has fourteen blanks before it, at column 5 only four, so ten leading
  // blanks match only the moved prompt.
  ASSERT_TRUE(tmux.wait_for_row(20, "          F5 field help or lists")) << tmux.pane();

  tmux.send("S");
  ASSERT_TRUE(tmux.wait_for("Enter name to save as")) << tmux.pane();
  tmux.send("Enter");
  ASSERT_TRUE(tmux.wait_for("Do you want to sort in row/col order?")) << tmux.pane();
  // A bare Enter declines the sort.
  tmux.send("Enter");
  ASSERT_TRUE(tmux.wait_for("Enter Command:")) << tmux.pane();
  // The save cleared the change, so F10 leaves without the exit question.
  tmux.send("F10");
  ASSERT_TRUE(tmux.wait_for("exit=0")) << tmux.pane();
  EXPECT_NE(tmux.pane().find("status: \"NORMAL TERM \""), std::string::npos) << tmux.pane();

  bool found = false;
  for (const std::string& rec : records_test::read_records(inst + "/SYS/A19B.TXT", 75)) {
    // From offset 6: block (4), screen name (6), sequence number (3), kind (1); here prompt 70 of
    // MAIN.
    if (rec.substr(6, 14) != "CUSTMAIN   70P") continue;
    found = true;
    // Prompt row in two characters, then column in three: "20" and " 15".
    EXPECT_EQ(rec.substr(45, 5), "20 15") << rec;
  }
  // Without this, a file lacking the record would pass, as the loop would compare nothing.
  EXPECT_TRUE(found);
}

}  // namespace
