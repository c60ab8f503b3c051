// Record maintenance on a real terminal: dbrun runs under tmux with a private server on the
// demo customers; a record is added, found again with Inquire, and a Change shows its hold
// in the data file while the confirmation waits.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/records.h"
#include "tests/support/tmux_session.h"

namespace records_test {
namespace {

using TmuxRecords = RecordScenario;

TEST_F(TmuxRecords, AddOnARealTerminalAndFindItAgainWithInquire) {
  if (!dbs_test::TmuxSession::available()) GTEST_SKIP() << "tmux not on PATH";
  dbs_test::TmuxSession t;
  // The virtual clock makes the two-second pauses take no time.
  ASSERT_TRUE(t.start("cd '" + inst_ + "' && env TERM=xterm-256color DBSUITE_CONSOLE=terminal "
          "DBSUITE_CLOCK=2026-03-04T14:05:09 " + std::string(DBSUITE_BIN_DIR) +
          "/dbtool run dbrun --block CUST1 --screen MAIN --user ANN --date 030426"));
  ASSERT_TRUE(t.wait_for_row(4, "* COMMAND/SUBCOMMAND:")) << t.row(4);

  // Add 99996: key, name, LF at Street; the blank state is refused and typed.
  t.send("A Enter");
  t.send_literal("99996");
  t.send("Enter");
  t.send_literal("Tmux Test");
  t.send("Enter C-j");
  ASSERT_TRUE(t.wait_for_row(24, "Please enter one of NY|NJ|CT|PA|MA")) << t.row(24);
  t.send("Enter N Y Enter Enter Enter Enter Enter B Enter");
  ASSERT_TRUE(t.wait_for_row(23, "Really ADD this record?")) << t.row(23);
  t.send("Y Enter");
  ASSERT_TRUE(t.wait_for_row(24, "Add Change Delete Inquire")) << t.row(24);
  EXPECT_EQ(find_record(read_records(data_path("CUST"), kCustReclen), kCustNo, "99996")
                .substr(kCustName, 9),
            "Tmux Test");

  // Inquire finds it.
  t.send("I Enter");
  t.send_literal("99996");
  t.send("Enter");
  ASSERT_TRUE(t.wait_for_row(8, "Tmux Test")) << t.row(8);
  ASSERT_TRUE(t.wait_for_row(23, "Which record do you wish to see next?")) << t.row(23);
  t.send("S Enter");
  ASSERT_TRUE(t.wait_for_row(24, "Add Change Delete Inquire")) << t.row(24);

  // A Change holds the record while its confirmation waits, also after the field
  // information screen (F5) came back to the field; the refusal releases it.
  t.send("C Enter");
  t.send_literal("99996");
  t.send("Enter F5");
  ASSERT_TRUE(t.wait_for_row(3, "FIELD INFORMATION")) << t.row(3);
  t.send("Enter");
  ASSERT_TRUE(t.wait_for_row(4, "* COMMAND/SUBCOMMAND:  C")) << t.row(4);
  EXPECT_NE(t.row(8).find("Tmux Test"), std::string::npos) << t.row(8);
  // Every field kept, today's date too: a kept date is not edited again.
  t.send("Enter Enter Enter Enter Enter Enter Enter Enter Enter");
  ASSERT_TRUE(t.wait_for_row(23, "Really CHANGE this record?")) << t.row(23) << "\n" << t.row(24);
  EXPECT_EQ(find_record(read_records(data_path("CUST"), kCustReclen), kCustNo, "99996")[0], 'N');
  t.send("N Enter");
  ASSERT_TRUE(t.wait_for_row(24, "Add Change Delete Inquire")) << t.row(24);
  EXPECT_EQ(find_record(read_records(data_path("CUST"), kCustReclen), kCustNo, "99996")[0], 'Y');

  t.send("F10");
  ASSERT_TRUE(t.wait_gone());
  EXPECT_EQ(check(), 0);
}

}  // namespace
}  // namespace records_test
