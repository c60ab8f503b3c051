// repdef on a real terminal: the demo installation under tmux (private server, 80x25), the
// customer list loaded, a prompt of its break level moved with the cursor keys and saved.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/records.h"
#include "tests/support/tmux_session.h"

namespace {

using dbs_test::TmuxSession;

// Drives repdef through dbtool in a tmux terminal, moves one prompt of the report a column to the
// right, saves, and checks the record on disk. Waits for expected screen text pace the keys, so
// their order has to follow the program's questions. The test is skipped when tmux or either
// program is absent.
TEST(RepdefTerminal, PromptMovedWithTheCursorKeysAndSaved) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  const std::string bin = DBSUITE_BIN_DIR;
  if (!std::filesystem::exists(bin + "/repdef") || !std::filesystem::exists(bin + "/dbtool")) {
    GTEST_SKIP() << "repdef and dbtool must be built first";
  }
  dbs_test::TmuxTempDir dir;
  const std::string inst = dbs_test::tmux_demo_installation(dir, bin);
  ASSERT_FALSE(inst.empty());

  TmuxSession tmux;
  // The echo puts the exit code on the pane, and the sleep keeps the session open long enough to
  // read it and the closing status.
  ASSERT_TRUE(tmux.start("DBSUITE_CONSOLE=terminal " + TmuxSession::shell_quote(bin + "/dbtool") +
                         " run repdef --block CUST --root " + TmuxSession::shell_quote(inst) +
                         "; echo exit=$?; sleep 30"));
  ASSERT_TRUE(tmux.wait_for("Enter Command:")) << tmux.pane();
  tmux.send("L");
  ASSERT_TRUE(tmux.wait_for("Enter Report Format Name & Password:")) << tmux.pane();
  tmux.send("Enter");
  tmux.send_literal("CLIST");
  tmux.send("Enter Enter");
  ASSERT_TRUE(tmux.wait_for("CUSTOMERS LISTED:")) << tmux.pane();
  ASSERT_TRUE(tmux.wait_for("Inquire")) << tmux.pane();

  // Move, Prompt: onto "CUSTOMERS LISTED:" at line 12, column 3, then one column right (the
  // count stands from column 21).
  tmux.send("M");
  ASSERT_TRUE(tmux.wait_for("What type of item?")) << tmux.pane();
  tmux.send("P");
  ASSERT_TRUE(tmux.wait_for("Row:  1  col:   1")) << tmux.pane();
  // From row 1, column 1, eleven steps down and two right give row 12, column 3.
  tmux.send(dbs_test::repeated_keys("Down", 11) + dbs_test::repeated_keys("Right", 2));
  ASSERT_TRUE(tmux.wait_for("Row: 12  col:   3")) << tmux.pane();
  tmux.send("Enter");
  ASSERT_TRUE(tmux.wait_for("Move to its new location ...")) << tmux.pane();
  tmux.send("Right");
  ASSERT_TRUE(tmux.wait_for("Row: 12  col:   4")) << tmux.pane();
  tmux.send("Enter");
  ASSERT_TRUE(tmux.wait_for_row(14, "   CUSTOMERS LISTED:")) << tmux.pane();

  tmux.send("S");
  ASSERT_TRUE(tmux.wait_for("Enter name to save as")) << tmux.pane();
  tmux.send("Enter");
  ASSERT_TRUE(tmux.wait_for("Enter starting row # for break level 1:")) << tmux.pane();
  tmux.send("Enter");
  ASSERT_TRUE(tmux.wait_for("Enter Command:")) << tmux.pane();
  tmux.send("F10");
  ASSERT_TRUE(tmux.wait_for("exit=0")) << tmux.pane();
  EXPECT_NE(tmux.pane().find("status: \"NORMAL TERM \""), std::string::npos) << tmux.pane();

  bool found = false;
  for (const std::string& rec : records_test::read_records(inst + "/SYS/A18B.TXT", 66)) {
    // The block and the name padded to six characters form one ten-character match at offset 6.
    if (rec.substr(6, 10) != "CUSTCLIST " || rec.substr(44, 17) != "CUSTOMERS LISTED:") continue;
    found = true;
    EXPECT_EQ(rec.substr(37, 3), "  4") << rec;
  }
  // Without this, a file with no matching record would pass, as the loop would compare nothing.
  EXPECT_TRUE(found);
}

}  // namespace
