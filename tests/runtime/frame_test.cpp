// The runtime's frame on the demo installation: start-up, choosing and loading a screen,
// painting it, leaving it with F1 and ending with F10, with the call block handed back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sysfiles/call_block.h"
#include "storage/ixfile.h"
#include "sysfiles/screen_format.h"
#include "tests/support/scenario.h"

namespace dbrun_test {
namespace {

const std::string kDouble(80, '=');

std::string at(const std::string& row, int col, size_t len) {
  return row.size() >= col - 1 + len ? row.substr(col - 1, len) : std::string();
}

using RuntimeFrame = RuntimeScenario;

TEST_F(RuntimeFrame, StartUpFailuresEndTheRunWithTheirReport) {
  struct Case {
    const char* block;
    const char* remove;   // file of the installation removed first, or empty
    const char* message;  // on row 24 before the end
    const char* status;
  };
  const Case cases[] = {
      {"CUST1", "DATA/CUST.TXT", "DATA\\CUST", dbs::kStatusFileMissing},
      {"ZZZZ1", "", "No file dictionary records for block", dbs::kStatusNormalTerm},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    if (*c.remove) std::filesystem::remove(inst_ + "/" + c.remove);
    CallBlockFields cb;
    cb.block = c.block;
    RunResult r = run_with_call_block("dbrun", cb, "{SNAP}{ENTER}");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_GE(r.snaps.size(), 1u);
    EXPECT_NE(r.row(0, 24).find(c.message), std::string::npos) << r.row(0, 24);
    EXPECT_FALSE(r.any_row_has(24, "Enter Screen Format Name"));
    EXPECT_EQ(dbs::cb_status(), c.status);
  }
}

// Names in a call block come from whoever calls the program. A block ID, screen name or port
// holding a path ends the run with its message, or is refused, and no file appears outside
// the installation's own.
TEST_F(RuntimeFrame, NamesWithPathsInTheCallBlockLeadNowhereOutsideTheInstallation) {
  struct Case {
    const char* what;
    CallBlockFields cb;
    const char* keys;
  };
  CallBlockFields up_block, slash_block, up_screen, up_port;
  up_block.block = "../ZZ";
  slash_block.block = "A/B1";
  up_screen.screen = "../XX";
  up_port.port = "../p";
  const Case cases[] = {
      {"block ../ZZ", up_block, "{SNAP}{ENTER}{ENTER}{F10}"},
      {"block A/B", slash_block, "{SNAP}{ENTER}{ENTER}{F10}"},
      {"screen ../XX", up_screen, "{SNAP}{ENTER}{ENTER}{F10}{F10}"},
      // The status screen's spool destination on a port named ../p, then a report.
      {"port ../p", up_port, "MAIN{ENTER}{ENTER}{F4}3{ENTER}{ENTER}{ENTER}{F10}{F10}"},
  };
  // Everything outside the installation's directories but the test's own files, and every
  // spool file anywhere.
  auto listing = [&] {
    std::string names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root_)) {
      const std::string name = e.path().string();
      const bool spool = name.ends_with(".PRT") || name.ends_with(".Prt");
      const bool own = name.find("/inst/") != std::string::npos;
      const bool harness = e.path().parent_path() == root_ && name.ends_with(".txt");
      if (spool || (!own && !harness)) names += name + "\n";
    }
    return names;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = listing();
    RunResult r = run_with_call_block("dbrun", c.cb, c.keys);
    EXPECT_NE(r.exit_code, -1) << r.err;
    EXPECT_EQ(listing(), before);
  }
  // The same keys on a plain port do make the spool file, so the port case reached it.
  CallBlockFields plain = up_port;
  plain.port = "07";
  run_with_call_block("dbrun", plain, cases[3].keys);
  EXPECT_TRUE(std::filesystem::exists(inst_ + "/SYS/P07.PRT") ||
              std::filesystem::exists(inst_ + "/SYS/P07.Prt"));
}

// The first try of a new user: the program started by hand. Without a call block, or with
// an argument that is no call-block file, it says how to start it and leaves no file behind.
TEST_F(RuntimeFrame, StartWithoutACallBlockPrintsTheUsageAndCreatesNothing) {
  struct Case {
    const char* command;
    int exit_code;
    const char* out;  // text on stdout, or ""
    const char* err;  // text on stderr, or ""
  };
  const Case cases[] = {
      {"dbrun", 2, "", "dbtool run dbrun"},
      {"dbrun --version", 0, "dbrun " DBSUITE_VERSION "\n", ""},
      {"dbrun NOSUCH.CB", 2, "", "is not a call-block file"},
      {"dbrun SYS", 2, "", "is not a call-block file"},
      {"dbrun ''", 2, "", "no call block given"},
      {"dbrun --help", 0, "DBSUITE_CONSOLE", ""},
      {"dbrun -h", 0, "80 x 25", ""},
      {"QVLKUP", 2, "", "usage: QVLKUP"},
      {"QVLKUP --version", 0, "QVLKUP " DBSUITE_VERSION "\n", ""},
      {"QVLKUP --versions", 2, "", "is not a call-block file"},
      {"QVLKUP --help", 0, "key chosen", ""},
      {"scrdef", 2, "", "dbtool run scrdef"},
      {"scrdef --version", 0, "scrdef " DBSUITE_VERSION "\n", ""},
      {"scrdef --verbose", 2, "", "\"--verbose\" is not a call-block file"},
      {"scrdef --help", 0, "A19B", ""},
      {"repdef", 2, "", "usage: repdef"},
      {"repdef NOSUCH.CB", 2, "", "is not a call-block file"},
      {"repdef --help", 0, "A18B", ""},
  };
  auto listing = [&] {
    std::string names;
    for (const auto& e : std::filesystem::directory_iterator(inst_))
      names += e.path().filename().string() + " ";
    return names;
  };
  const std::string before = listing();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    RunResult r = run(c.command, "{F10}");
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    if (c.exit_code == 2) {
      EXPECT_NE(r.err.find("usage:"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(r.dump.empty()) << "the console never started";
    EXPECT_EQ(listing(), before);
  }
}

TEST_F(RuntimeFrame, TypedScreenIsPaintedAndF10EndsWithTheCountersHandedBack) {
  RunResult r = run_with_call_block("dbrun", {}, "MAIN{ENTER}{ENTER}{SNAP}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_GE(r.snaps.size(), 2u) << r.dump;
  // Title centred at 40 - (13 + 1) / 2, the virtual time at 72, the file choice at 80.
  EXPECT_EQ(at(r.row(0, 1), 33, 13), "CUSTOMER FILE");
  EXPECT_EQ(at(r.row(0, 1), 72, 9), "14:05:09T");
  EXPECT_EQ(r.row(0, 2), kDouble) << "a double line is drawn on row 2 too";
  EXPECT_EQ(at(r.row(0, 3), 36, 9), "CUSTOMERS");
  EXPECT_EQ(at(r.row(0, 4), 2, 21), "* COMMAND/SUBCOMMAND:");
  EXPECT_EQ(r.row(0, 5), kDouble);
  EXPECT_EQ(at(r.row(0, 7), 5, 15), "Customer number");
  EXPECT_EQ(at(r.row(0, 16), 5, 9), "Sales rep");
  EXPECT_EQ(at(r.row(0, 20), 5, 22), "F5 field help or lists");
  // dbrun never offers Process.
  EXPECT_NE(r.row(0, 24).find("Add Change Delete Inquire Limits Measure Report Show Total "
                              "eXtract"),
            std::string::npos)
      << r.row(0, 24);

  EXPECT_EQ(dbs::cb_status(), dbs::kStatusNormalTerm);
  EXPECT_EQ(dbs::cb_screen_name(), "MAIN  ");
  EXPECT_EQ(dbs::cb_data_path(), "DATA\\CUST.TXT");
  for (int c = 0; c < 3; ++c) EXPECT_EQ(dbs::cb_counter_text(0, c), "  0");
  EXPECT_NE(r.row(-1, 24).find("Exiting CUSTOMER FILE"), std::string::npos) << r.row(-1, 24);
}

TEST_F(RuntimeFrame, DbtoolRunStartsDbrunAndReportsTheStatus) {
  RunResult r = run("dbtool run dbrun --block CUST1 --user ann --title CUSTOMERS",
                    "MAIN{ENTER}{ENTER}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("status: \"NORMAL TERM \""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("added 0, changed 0, deleted 0"), std::string::npos) << r.out;
}

TEST_F(RuntimeFrame, F1AtTheCommandBarReturnsToTheScreenPrompt) {
  RunResult r =
      run_with_call_block("dbrun", {}, "{SNAP}MAIN{ENTER}{ENTER}{F1}{SNAP}PARTS{F1}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_GE(r.snaps.size(), 3u);
  EXPECT_EQ(at(r.row(0, 24), 17, 36), "Enter Screen Format Name & Password:");
  EXPECT_EQ(at(r.row(1, 24), 17, 36), "Enter Screen Format Name & Password:");
  // The painted screen stays behind the prompt; F1 at the prompt ends the run.
  EXPECT_EQ(at(r.row(1, 4), 2, 21), "* COMMAND/SUBCOMMAND:");
  EXPECT_EQ(dbs::cb_status(), dbs::kStatusNormalTerm);
}

TEST_F(RuntimeFrame, ScreenNamedByTheCallBlockLoadsWithoutAPromptAndF1EndsTheRun) {
  CallBlockFields cb;
  cb.screen = "MAIN";
  RunResult r = run_with_call_block("dbrun", cb, "{SNAP}{F1}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(r.snaps.size(), 2u) << r.dump;
  EXPECT_EQ(at(r.row(0, 4), 2, 21), "* COMMAND/SUBCOMMAND:");
  EXPECT_FALSE(r.any_row_has(24, "Enter Screen Format Name")) << r.dump;
  EXPECT_EQ(dbs::cb_status(), dbs::kStatusNormalTerm);
  EXPECT_EQ(dbs::cb_screen_name(), "MAIN  ");
}

TEST_F(RuntimeFrame, WrongPasswordThreeTimesShowsTheAccessTextAndEndsWithNoScreen) {
  // The access text stands only for the pause before the run ends: {SNAPPAUSE} takes it at
  // that pause, on the virtual clock.
  const std::string wrong = "ADMIN{ENTER}WRONG{ENTER}{SNAP}{ENTER}";
  RunResult r = run_with_call_block("dbrun", {}, wrong + wrong + wrong + "{SNAPPAUSE}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(r.snaps.size(), 5u) << r.dump;
  for (int s = 0; s < 3; ++s) {
    EXPECT_NE(r.row(s, 24).find("Password does not match"), std::string::npos) << r.row(s, 24);
  }
  EXPECT_NE(r.row(3, 24).find("Please contact System Control for access authority, ANN"),
            std::string::npos)
      << r.row(3, 24);
  EXPECT_EQ(dbs::cb_status(), dbs::kStatusNoScreenOk);
  EXPECT_NE(r.row(-1, 24).find("Exiting"), std::string::npos);
}

TEST_F(RuntimeFrame, RightPasswordOpensTheProtectedScreen) {
  RunResult r = run_with_call_block("dbrun", {}, "ADMIN{ENTER}SECRET{ENTER}{SNAP}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.row(0, 3).find("ALL RECORDS"), std::string::npos) << r.row(0, 3);
  EXPECT_EQ(dbs::cb_status(), dbs::kStatusNormalTerm);
}

TEST_F(RuntimeFrame, ScreenListOffersTheBlocksScreensInTurn) {
  RunResult r = run_with_call_block("dbrun", {}, "{F5}{SNAP}N{ENTER}{SNAP}Y{ENTER}{SNAP}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_GE(r.snaps.size(), 3u);
  EXPECT_EQ(at(r.row(0, 24), 27, 18), "Use Screen ADMIN ?");
  EXPECT_EQ(at(r.row(1, 24), 27, 18), "Use Screen MAIN  ?");
  EXPECT_EQ(at(r.row(2, 3), 36, 9), "CUSTOMERS");
  EXPECT_EQ(dbs::cb_screen_name(), "MAIN  ");
}

TEST_F(RuntimeFrame, ScreenListFromATypedPrefixAndWithoutAChoiceCountsAsAFailure) {
  // From "M" on only MAIN is offered; declining it is a failed attempt and the prompt comes
  // back.
  RunResult r = run_with_call_block("dbrun", {}, "M{F5}{SNAP}N{ENTER}{SNAP}{F1}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(at(r.row(0, 24), 27, 18), "Use Screen MAIN  ?");
  EXPECT_EQ(at(r.row(1, 24), 17, 36), "Enter Screen Format Name & Password:");
}

TEST_F(RuntimeFrame, UnknownScreenIsRetriedWithTheMessage) {
  RunResult r = run_with_call_block("dbrun", {}, "NOSUCH{ENTER}{ENTER}{SNAP}{ENTER}{SNAP}{F1}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.row(0, 24).find("No screen format of that name"), std::string::npos)
      << r.row(0, 24);
  EXPECT_NE(r.row(0, 24).find("ANN"), std::string::npos) << "the user name goes with it";
  EXPECT_EQ(at(r.row(1, 24), 17, 36), "Enter Screen Format Name & Password:");
}

TEST_F(RuntimeFrame, MissingDictionaryFieldEndsTheLoadAtOnce) {
  dbs::ScreenFormat f;
  f.header = dbs::make_screen_header("CUST", "BAD", "");
  f.items.push_back(dbs::make_field_item("CUST", "BAD", 5, 'V', 7, 28, 1, 7, 5));
  f.items.push_back(dbs::make_field_item("CUST", "BAD", 10, 'V', 8, 28, 50, 8, 5));
  add_screen(f);
  RunResult r = run_with_call_block("dbrun", {}, "BAD{ENTER}{ENTER}{SNAP}{ENTER}{SNAP}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.row(0, 24).find("Field missing from the file dictionary: CUST 50"),
            std::string::npos)
      << r.row(0, 24);
  EXPECT_FALSE(r.row(1, 24).find("Enter Screen Format Name") != std::string::npos)
      << "no second attempt";
  EXPECT_EQ(dbs::cb_status(), dbs::kStatusNoScreenOk);
}

TEST_F(RuntimeFrame, ScreenItemsPromptsAndSpecialsArePaintedAsStored) {
  // A field with a prompt override, one with row 0 (no prompt although text is given), a
  // bar, and no double line: row 2 becomes a bar under the title.
  dbs::ScreenFormat f;
  f.header = dbs::make_screen_header("CUST", "PLAIN", "");
  f.items.push_back(dbs::make_field_item("CUST", "PLAIN", 5, 'V', 6, 30, 1, 6, 3, "Number"));
  f.items.push_back(dbs::make_field_item("CUST", "PLAIN", 10, 'V', 7, 30, 2, 0, 3, "Hidden"));
  f.items.push_back(dbs::make_special_item("CUST", "PLAIN", 15, 9, dbs::kSfSpecialBar));
  f.items.push_back(dbs::make_prompt_item("CUST", "PLAIN", 20, 11, 70, "right edge"));
  add_screen(f);
  RunResult r = run_with_call_block("dbrun", {}, "PLAIN{ENTER}{ENTER}{SNAP}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(at(r.row(0, 6), 3, 6), "Number");
  EXPECT_EQ(r.row(0, 7).find("Hidden"), std::string::npos) << r.row(0, 7);
  EXPECT_EQ(r.row(0, 2), std::string(80, ' '));
  EXPECT_EQ(at(r.row(0, 11), 70, 10), "right edge");
}

// Stores a screen of `fields` field items of field 2, each with its prompt, and `prompts`
// free prompts, record by record (the store module refuses screens this big).
void store_big_screen(const std::string& inst, const char* name, int fields, int prompts) {
  dbs::ixfile_reset();
  dbs::IxFile file;
  ASSERT_EQ(dbs::register_indexed(file, inst + "/SYS/A19B", dbs::kScreenFormatRecordLength,
                                  dbs::kScreenFormatKeyLength, "TXT", "ISI"),
            0);
  std::vector<dbs::ScreenFormatRecord> recs{dbs::make_screen_header("CUST", name, "")};
  int seq = 1;
  for (int i = 0; i < fields; ++i) {
    recs.push_back(dbs::make_field_item("CUST", name, ++seq, 'V', 3 + i % 20, 40, 2, 3 + i % 20,
                                        5));
  }
  for (int i = 0; i < prompts; ++i) {
    recs.push_back(dbs::make_prompt_item("CUST", name, ++seq, 22, 60, "note"));
  }
  for (dbs::ScreenFormatRecord& rec : recs) {
    dbs::FieldDesc list[dbs::kSfFieldListSize];
    dbs::screen_format_fields(rec, list);
    dbs::add_record(file, list, rec.key);
  }
  dbs::close_indexed(file);
  dbs::ixfile_reset();
}

TEST_F(RuntimeFrame, SeventyFiveEntriesCountAFieldWithItsPromptAsTwo) {
  store_big_screen(inst_, "FULL", 37, 1);  // 74 + 1 entries: fits
  store_big_screen(inst_, "OVER", 38, 0);  // the 38th prompt would be the 76th
  RunResult r = run_with_call_block(
      "dbrun", {}, "FULL{ENTER}{ENTER}{SNAP}{F1}OVER{ENTER}{ENTER}{SNAP}{ENTER}{F1}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_GE(r.snaps.size(), 2u) << r.dump;
  EXPECT_NE(r.row(0, 24).find("Add Change"), std::string::npos) << "loaded: " << r.row(0, 24);
  EXPECT_NE(r.row(1, 24).find("Too many items"), std::string::npos) << r.row(1, 24);
}

// The field information screen of a block without preferences ends through the restart
// point (1001) from inside Add's key entry. The keys data entry had bound must not outlive
// that: F2 at the next screen-name prompt once abandoned into the old screen's command bar
// with no screen loaded.
TEST_F(RuntimeFrame, KeysOfAnAbandonedDataEntryDoNotOutliveTheRestart) {
  CallBlockFields cb;
  cb.block = "CUSTX";
  RunResult r = run_with_call_block(
      "dbrun", cb, "MAIN{ENTER}{ENTER}A{ENTER}{F5}{ENTER}{F5}{SNAP}{F1}{F2}{SNAP}{F1}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_GE(r.snaps.size(), 2u) << r.dump;
  // F5 at the command bar is nothing there.
  EXPECT_NE(r.row(0, 24).find("Add Change"), std::string::npos) << r.row(0, 24);
  EXPECT_EQ(r.row(0, 3).find("FIELD INFORMATION"), std::string::npos) << r.row(0, 3);
  // F2 at the name prompt is nothing either; F1 then ends the run.
  EXPECT_EQ(at(r.row(1, 24), 17, 36), "Enter Screen Format Name & Password:") << r.dump;
  EXPECT_EQ(dbs::cb_status(), dbs::kStatusNormalTerm);
}

// A run whose key script runs out (as on a terminal hang-up) still closes its files and hands
// the call block back, with the status as the caller gave it: the caller sees that the run
// did not end normally, and nothing the run had written is lost.
TEST_F(RuntimeFrame, ExhaustedKeyScriptHandsTheCallBlockBackUnfinished) {
  RunResult r = run_with_call_block("dbrun", {}, "MAIN{ENTER}{ENTER}");
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_EQ(dbs::cb_status(), dbs::kStatusCallBlock);
  EXPECT_EQ(dbs::cb_screen_name(), "MAIN  ") << "the block written at start-up came back";
  EXPECT_FALSE(dbs::cb_data_path().empty());
}

}  // namespace
}  // namespace dbrun_test
