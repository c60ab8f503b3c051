// F4 at the command bar: the user status screen on a data-entry block (template type 1, with
// the two preferences) and on another block (type X, without them), the location edit and
// the redraw of the screen afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sysfiles/call_block.h"
#include "sysfiles/screen_format.h"
#include "tests/support/scenario.h"

namespace dbrun_test {
namespace {

const char* const kMain = "MAIN{ENTER}{ENTER}";

std::string at(const std::string& row, int col, size_t len) {
  return row.size() >= col - 1 + len ? row.substr(col - 1, len) : std::string();
}

using StatusScreen = RuntimeScenario;

TEST_F(StatusScreen, DataEntryBlockOffersThePreferencesAndKeepsThem) {
  RunResult r = run_with_call_block(
      "dbrun", {},
      std::string(kMain) +
          "{F4}{SNAP}7{ENTER}{SNAP}{ENTER}Y{ENTER}{ENTER}{SNAP}{F4}{SNAP}{F1}{SNAP}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_GE(r.snaps.size(), 5u) << r.dump;
  const int s = 0;
  EXPECT_EQ(at(r.row(s, 3), 31, 23), "User Status Information");
  EXPECT_EQ(at(r.row(s, 6), 10, 22), "System Date:  03/04/26");
  EXPECT_EQ(at(r.row(s, 7), 10, 22), "System Time:  14:05:09");
  EXPECT_EQ(at(r.row(s, 6), 51, 13), "Your Port ID:");
  EXPECT_EQ(at(r.row(s, 7), 51, 13), "Processor ID:");
  EXPECT_EQ(at(r.row(s, 9), 10, 22), "Block ID:     CUST1  *");
  EXPECT_EQ(at(r.row(s, 9), 51, 22), "Block Template Type: 1");
  EXPECT_EQ(at(r.row(s, 13), 10, 26), "Location to Send Reports: ");
  EXPECT_EQ(at(r.row(s, 13), 71, 3), "[5]");
  EXPECT_EQ(at(r.row(s, 14), 10, 60),
            "(1=Parallel, 2=Serial, 3=Spool, 4=Microfiche, 5=Screen Only)");
  EXPECT_EQ(at(r.row(s, 16), 10, 35), "Keep data on screen after commands?");
  EXPECT_EQ(at(r.row(s, 16), 71, 3), "[N]");
  EXPECT_EQ(at(r.row(s, 17), 10, 39), "(N = Blank out data after each command)");
  EXPECT_EQ(at(r.row(s, 19), 10, 50), "Automatically jump to next field if field is full?");
  EXPECT_EQ(at(r.row(s, 19), 71, 3), "[N]");
  EXPECT_EQ(at(r.row(s, 20), 10, 36), "(N = Require ENTER after each field)");

  // 7 is refused: the location is asked again with the current destination.
  EXPECT_EQ(at(r.row(1, 13), 71, 3), "[5]");
  EXPECT_EQ(at(r.row(1, 3), 31, 23), "User Status Information");
  // ENTER kept 5, Y kept the data, ENTER kept the auto-jump: the screen is redrawn.
  EXPECT_EQ(at(r.row(2, 4), 2, 21), "* COMMAND/SUBCOMMAND:");
  EXPECT_EQ(at(r.row(3, 16), 71, 3), "[Y]") << "the keep-data answer stays for the run";
  EXPECT_EQ(at(r.row(3, 13), 71, 3), "[5]");
  // F1 at the location ends the screen at once and redraws.
  EXPECT_EQ(at(r.row(4, 4), 2, 21), "* COMMAND/SUBCOMMAND:");
  EXPECT_EQ(dbs::cb_status(), dbs::kStatusNormalTerm);
}

TEST_F(StatusScreen, OtherBlockShowsOnlyTheLocationAndRedraws) {
  CallBlockFields cb;
  cb.block = "CUSTX";
  RunResult r =
      run_with_call_block("dbrun", cb, std::string(kMain) + "{F4}{SNAP}{ENTER}{SNAP}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_GE(r.snaps.size(), 2u) << r.dump;
  EXPECT_EQ(at(r.row(0, 9), 51, 22), "Block Template Type: X");
  EXPECT_EQ(at(r.row(0, 9), 24, 8), "CUSTX  *");
  EXPECT_EQ(r.row(0, 16), std::string(80, ' ')) << "the closing bar, nothing else";
  EXPECT_FALSE(r.any_row_has(16, "Keep data"));
  EXPECT_EQ(at(r.row(1, 4), 2, 21), "* COMMAND/SUBCOMMAND:");
  EXPECT_EQ(at(r.row(1, 3), 36, 9), "CUSTOMERS");
}

TEST_F(StatusScreen, NewLocationIsOpenedAndAnUnusableOneIsReported) {
  CallBlockFields cb;
  cb.block = "CUSTX";
  // 3 opens the port's spool file; 1 names the printer, which is not ready here.
  RunResult r = run_with_call_block(
      "dbrun", cb,
      std::string(kMain) + "{F4}3{ENTER}{F4}{SNAP}1{ENTER}{SNAP}{ENTER}{F4}{SNAP}{F1}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_GE(r.snaps.size(), 3u) << r.dump;
  EXPECT_EQ(at(r.row(0, 13), 71, 3), "[3]");
  EXPECT_TRUE(std::filesystem::exists(inst_ + "/SYS/P01.Prt") ||
              std::filesystem::exists(inst_ + "/SYS/P01.PRT"));
  EXPECT_NE(r.row(1, 24).find("Print destination is not ready: PRN"), std::string::npos)
      << r.row(1, 24);
  EXPECT_EQ(at(r.row(2, 13), 71, 3), "[0]") << "a failed destination is reset";
}

TEST_F(StatusScreen, HeaderDigitSetsTheDestinationAndABlankDigitMeansTheScreen) {
  dbs::ScreenFormat f;
  f.header = dbs::make_screen_header("CUST", "SPOOL", "");
  f.header.destination[0] = '3';
  f.items.push_back(dbs::make_field_item("CUST", "SPOOL", 5, 'V', 7, 28, 1, 7, 5));
  add_screen(f);
  CallBlockFields cb;
  cb.block = "CUSTX";
  RunResult r = run_with_call_block(
      "dbrun", cb, "SPOOL{ENTER}{ENTER}{F4}{SNAP}{F1}{F1}" + std::string(kMain) +
                         "{F4}{SNAP}{F1}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_GE(r.snaps.size(), 2u) << r.dump;
  EXPECT_EQ(at(r.row(0, 13), 71, 3), "[3]");
  EXPECT_EQ(at(r.row(1, 13), 71, 3), "[5]");
}

}  // namespace
}  // namespace dbrun_test
