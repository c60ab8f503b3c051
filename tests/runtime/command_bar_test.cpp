// The command loop on the demo's screens: which commands and subcommands the bars offer,
// ENTER after a typed letter, Backspace and F1 stepping back, F10 ending the run.
#include <gtest/gtest.h>

#include <string>

#include "sysfiles/call_block.h"
#include "sysfiles/screen_format.h"
#include "tests/support/scenario.h"

namespace dbrun_test {
namespace {

const char* const kMain = "MAIN{ENTER}{ENTER}";
const char* const kAdmin = "ADMIN{ENTER}SECRET{ENTER}";

std::string trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

using CommandBar = RuntimeScenario;

TEST_F(CommandBar, OffersOnlyTheScreensAllowedCommandsAndNeverProcess) {
  dbs::ScreenFormat f;
  f.header = dbs::make_screen_header("CUST", "FEW", "");
  dbs::sf_set_text(f.header.allowed, dbs::kSfAllowedWidth, "YNNYNNYNYNN");  // A I P S
  f.items.push_back(dbs::make_field_item("CUST", "FEW", 5, 'V', 7, 28, 1, 7, 5));
  add_screen(f);
  RunResult r = run_with_call_block("dbrun", {}, "FEW{ENTER}{ENTER}{SNAP}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(trimmed(r.row(0, 24)), "Add Inquire Show") << r.row(0, 24);
}

TEST_F(CommandBar, ScreenWithoutAnyCommandIsRefusedAtLoad) {
  // Process alone is nothing to dbrun.
  dbs::ScreenFormat f;
  f.header = dbs::make_screen_header("CUST", "NONE", "");
  dbs::sf_set_text(f.header.allowed, dbs::kSfAllowedWidth, "NNNNNNYNNNN");
  f.items.push_back(dbs::make_field_item("CUST", "NONE", 5, 'V', 7, 28, 1, 7, 5));
  add_screen(f);
  RunResult r = run_with_call_block("dbrun", {}, "NONE{ENTER}{ENTER}{SNAP}{ENTER}{SNAP}{F1}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.row(0, 24).find("This screen offers no commands"), std::string::npos)
      << r.row(0, 24);
  EXPECT_NE(r.row(1, 24).find("Enter Screen Format Name & Password:"), std::string::npos)
      << "a refused screen is a failed attempt";
}

TEST_F(CommandBar, TypedLetterWaitsForEnterAndBackspaceReturnsToTheBar) {
  // Add's key entry echoes what is typed into the customer number at (7, 28); the ENTER wait
  // does not.
  RunResult r = run_with_call_block(
      "dbrun", {},
      std::string(kMain) + "A{SNAP}{BS}{SNAP}A{ENTER}123{SNAP}{F2}{ENTER}9{SNAP}{F2}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_GE(r.snaps.size(), 4u) << r.dump;
  // Waiting for ENTER: the letter stands on the command line, the bar is gone.
  EXPECT_EQ(r.row(0, 4).substr(24, 1), "A");
  EXPECT_EQ(trimmed(r.row(0, 24)), "");
  // Backspace: the bar is back and the letter gone.
  EXPECT_EQ(r.row(1, 4).substr(24, 1), " ");
  EXPECT_NE(r.row(1, 24).find("Add Change"), std::string::npos) << r.row(1, 24);
  // With ENTER Add starts; ENTER on the highlighted first label starts it without a wait.
  EXPECT_EQ(r.row(2, 7).substr(27, 3), "123");
  EXPECT_EQ(r.row(3, 7).substr(27, 1), "9");
}

struct SubcommandCase {
  const char* name;
  const char* screen_keys;
  const char* keys;    // typed at the command bar; {SNAP} once the second bar (or none) is up
  const char* bar;     // row 24 at that snapshot (trimmed); empty: no subcommand bar
  bool single;         // the single-record form runs: "77" typed lands in the key field
  const char* note;    // else what the query path shows first (row 23 or 24)
  const char* leave = "{F2}";  // typed then to leave the query path for the bar
};

class Subcommands : public RuntimeScenario,
                    public ::testing::WithParamInterface<SubcommandCase> {};

TEST_P(Subcommands, FollowTheScreensRestrictedRecordsFlag) {
  const SubcommandCase& c = GetParam();
  const std::string then = c.single ? "77{SNAP}{F2}{F10}" : std::string("{SNAP}") + c.leave + "{F10}";
  RunResult r =
      run_with_call_block("dbrun", {}, std::string(c.screen_keys) + c.keys + then);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_GE(r.snaps.size(), 3u) << r.dump;
  EXPECT_EQ(trimmed(r.row(0, 24)), c.bar);
  if (c.single) {
    EXPECT_EQ(r.row(1, 7).substr(27, 2), "77") << r.dump;
  } else {
    EXPECT_NE((r.row(1, 23) + r.row(1, 24)).find(c.note), std::string::npos) << r.dump;
  }
}

INSTANTIATE_TEST_SUITE_P(
    RuntimeScreens, Subcommands,
    ::testing::Values(
        // Normal screen: C and D act at once, the query commands ask, with "!".
        SubcommandCase{"NormalChange", kMain, "C{SNAP}{ENTER}", "", true, ""},
        SubcommandCase{"NormalDelete", kMain, "D{SNAP}{ENTER}", "", true, ""},
        SubcommandCase{"NormalLimits", kMain, "L{SNAP}{ENTER}", "!   =   ~   >   <   +   :",
                       false, "Which file should this seek be done on?"},
        // Privileged screen: C and D ask; the blank subcommand is their single-record form.
        SubcommandCase{"PrivilegedChange", kAdmin, "C{SNAP}{ENTER}",
                       "!   =   ~   >   <   +   :", true, ""},
        SubcommandCase{"PrivilegedDelete", kAdmin, "D{SNAP}{ENTER}", "=   ~   >   <   +   :",
                       true, ""},
        SubcommandCase{"PrivilegedChangeTyped", kAdmin, "C{SNAP}!{ENTER}",
                       "!   =   ~   >   <   +   :", false,
                       "Now please enter the NEW value you want..."},
        SubcommandCase{"PrivilegedMeasureTyped", kAdmin, "M{SNAP}={ENTER}",
                       "!   =   ~   >   <   +   :", false,
                       "Which file should this seek be done on?"}),
    [](const ::testing::TestParamInfo<SubcommandCase>& info) { return info.param.name; });

TEST_F(CommandBar, BackspaceAtTheEnterWaitReturnsToTheSubcommandBar) {
  RunResult r = run_with_call_block(
      "dbrun", {}, std::string(kMain) + "S={SNAP}{BS}{SNAP}{BS}{SNAP}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_GE(r.snaps.size(), 3u);
  EXPECT_EQ(r.row(0, 4).substr(24, 2), "S=");
  EXPECT_EQ(r.row(1, 4).substr(24, 2), "S ");
  EXPECT_EQ(trimmed(r.row(1, 24)), "!   =   ~   >   <   +   :");
  // Backspace at the subcommand bar: back to the command bar.
  EXPECT_NE(r.row(2, 24).find("Add Change"), std::string::npos) << r.row(2, 24);
}

TEST_F(CommandBar, F10AtTheSubcommandBarEndsTheRun) {
  RunResult r = run_with_call_block("dbrun", {}, std::string(kMain) + "L{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(dbs::cb_status(), dbs::kStatusNormalTerm);
  EXPECT_NE(r.row(-1, 24).find("Exiting"), std::string::npos);
}

// Whether the record of the last command stays on screen at the next command bar: only with
// keep-data Y, only after A, C, D, I or S, and never a record the screen may not see.
TEST_F(CommandBar, RecordOnScreenStaysOnlyWithKeepDataAfterARecordCommand) {
  const std::string keep = "{F4}{ENTER}Y{ENTER}{ENTER}";  // keep-data Y, auto-jump kept
  const std::string inquire = "I{ENTER}10004{ENTER}S{ENTER}";
  struct Case {
    const char* name;
    std::string keys;  // after the screen is loaded; the next command bar is snapped
    const char* name_field;
  };
  const Case cases[] = {
      {"keep N, after Inquire", inquire, ""},
      {"keep Y, after Inquire", keep + inquire, "Harold Patel"},
      {"keep Y, after Limits",
       keep + inquire + "L{ENTER}T{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}X{ENTER}{ENTER}", ""},
      // 10083 has restriction code 5, the user 0: Inquire refuses it with A010.
      {"keep Y, refused restricted record", keep + "I{ENTER}10083{ENTER}{ENTER}", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = run_with_call_block("dbrun", {}, std::string(kMain) + c.keys + "{SNAP}{F10}");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_GE(r.snaps.size(), 2u) << r.dump;
    EXPECT_NE(r.row(-2, 24).find("Add Change"), std::string::npos) << r.row(-2, 24);
    std::string shown = r.row(-2, 8).substr(27, 15);
    EXPECT_EQ(trimmed(shown), c.name_field) << r.dump;
  }
}

}  // namespace
}  // namespace dbrun_test
