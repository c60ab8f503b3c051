// Add, Change, Delete and Inquire in whole dbrun runs on the demo installation: access by
// restriction code and hold flag, the hold released on every way out, change history, key
// changes on the privileged screen, browsing with Next and Previous.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sysfiles/call_block.h"
#include "storage/ixfile.h"
#include "sysfiles/screen_format.h"
#include "tests/support/records.h"
#include "sysfiles/named_file.h"

namespace records_test {
namespace {

using RecordCommands = RecordScenario;
using dbrun_test::RunResult;

// The result is exactly `width` characters: a longer text is cut, a shorter one gets trailing
// blanks. padded("10004", 30) is the number and 25 blanks, which is how fixed-width record fields
// are compared below.
std::string padded(const std::string& s, size_t width) {
  std::string out = s.substr(0, width);
  out.resize(width, ' ');
  return out;
}

// From the key entry on: every field of a demo customer kept with ENTER; `credit` is typed
// into the credit limit when not empty.
std::string keep_customer_fields(const std::string& credit = "") {
  // The credit limit is the sixth answer, after five kept fields and before three more. The
  // confirming "Y{ENTER}" is left to the caller, so one sequence serves both accepted and refused
  // Changes. On the ADMIN screen the key itself is asked first and needs its own answer before
  // this text.
  return "{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}" + (credit.empty() ? "{ENTER}" : credit + "{ENTER}") +
         "{ENTER}{ENTER}{ENTER}";
}

// A new customer `key` with name `name`: LF at Street skips to the edits, the blank state
// is refused and typed, the rest kept, sales rep B.
std::string add_customer(const std::string& key, const std::string& name) {
  // The last "Y{ENTER}" already confirms the Add, so a caller appends only what follows the
  // command, such as {F10}.
  return "A{ENTER}" + key + "{ENTER}" + name + "{ENTER}{LF}{ENTER}NY{ENTER}{ENTER}{ENTER}{ENTER}"
         "{ENTER}B{ENTER}Y{ENTER}";
}

// Both helpers read the files themselves after a run, so the tests judge what was stored and not
// only what the screen said.
class Records : public RecordCommands {
 protected:
  std::string customer(const std::string& key) {
    // A key with no record gives an empty string, which the tests use to prove that a record is
    // gone. Code that indexes the result, as in rec[0], needs the record to exist.
    return find_record(read_records(data_path("CUST"), kCustReclen), kCustNo, key);
  }
  // 195 is the full length of a history record; the layout test below builds one from parts that
  // add up to it.
  std::vector<std::string> history() { return read_records(sys_path("A12B"), 195); }
};

// Snapshot 0 is taken at the "exists already" question and snapshot 1 after the reply. A bare
// ENTER counts as a refusal, so the name row must then stay blank. Neither reply may count as an
// added record.
TEST_F(Records, AddOfAnExistingKeyShowsTheRecordOnlyAfterY) {
  struct Case {
    std::string reply;
    bool shown;
  };
  // After Y the viewing line waits for ENTER.
  for (const Case& c : {Case{"Y{ENTER}{SNAP}{ENTER}", true}, Case{"{ENTER}{SNAP}", false}}) {
    SCOPED_TRACE(c.reply);
    RunResult r = run_with_call_block("dbrun", customers("MAIN"),
                                      "A{ENTER}10004{ENTER}{SNAP}" + c.reply + "{F10}");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_GE(r.snaps.size(), 2u);
    EXPECT_NE(r.row(0, 24).find("Record exists already"), std::string::npos) << r.row(0, 24);
    // Fields are placed at screen column 28, which is index 27 of the row text; the name is field
    // 2 and sits on row 8.
    EXPECT_EQ(r.row(1, 8).substr(27, 12), c.shown ? "Harold Patel" : padded("", 12));
    EXPECT_EQ(r.row(1, 24).find("Please tap ENTER when finished viewing record...") != std::string::npos,
              c.shown);
    EXPECT_EQ(dbs::cb_counter(0, dbs::kCounterAdded), 0);
  }
  EXPECT_EQ(check(), 0);
}

// The same user, with code 7, adds one record through each screen. MAIN stamps the code into the
// record; NORES, whose header says 'N', leaves it at 0.
TEST_F(Records, NewRecordsCarryTheUsersCodeUnlessTheScreenSaysN) {
  dbs::ScreenFormat s;
  s.header = dbs::make_screen_header("CUST", "NORES", "");
  s.header.new_restrict[0] = 'N';
  // Field f goes to row 6 + f, so the ten customer fields fill rows 7 to 16.
  for (int f = 1; f <= 10; ++f) {
    s.items.push_back(dbs::make_field_item("CUST", "NORES", 5 * f, 'V', 6 + f, 28, f, 6 + f, 5));
  }
  add_screen(s);

  struct Case {
    std::string screen, key, prefix;
  };
  // The keys differ because both runs write to the same installation; with one key the second Add
  // would meet an existing record.
  for (const Case& c : {Case{"MAIN", "99990", "Y  7  "}, Case{"NORES", "99991", "Y  0  "}}) {
    SCOPED_TRACE(c.screen);
    RunResult r = run_with_call_block("dbrun", customers(c.screen, "7"),
                                      add_customer(c.key, "Restricted Ltd") + "{F10}");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string rec = customer(c.key);
    ASSERT_FALSE(rec.empty()) << r.dump;
    // The six characters before the customer number hold the hold flag at position 0 and the
    // restriction code, here its digit at position 3.
    EXPECT_EQ(rec.substr(0, 6), c.prefix);
    EXPECT_EQ(rec.substr(kCustName, 14), "Restricted Ltd");
  }
  EXPECT_EQ(check(), 0);
}

// The date edit reads a typed date as MMDDYY unless its first pair is 80 or more, but stores
// YYMMDD; a Change that keeps a date stored this century must not edit it again (it would be
// refused, or read as another date and stored changed).
TEST_F(Records, ChangeKeepsAStoredDateOfThisCenturyAsItIs) {
  RunResult added = run_with_call_block("dbrun", customers("MAIN"),
                                        add_customer("99993", "Date Keeper") + "{F10}");
  ASSERT_EQ(added.exit_code, 0) << added.err;
  const std::string before = customer("99993");
  ASSERT_FALSE(before.empty()) << added.dump;
  // This form is what makes the test bite: the first pair, 26, is below 80, so a second edit would
  // take it for a month.
  ASSERT_EQ(before.substr(kCustSince, 6), "26 3 4") << "today, from the default";

  RunResult r = run_with_call_block(
      "dbrun", customers("MAIN"),
      "C{ENTER}99993{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}"
      "Y{ENTER}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.err << r.dump;
  EXPECT_FALSE(r.any_row_has(24, "E010")) << r.dump;
  // Without this count the comparison below would prove nothing, since a refused Change also
  // leaves the record as it was.
  EXPECT_EQ(dbs::cb_counter(0, dbs::kCounterChanged), 1);
  EXPECT_EQ(customer("99993"), before);
  EXPECT_EQ(check(), 0);
}

TEST_F(Records, ChangeLogsEachChangedHistoryFieldWithTheExactLayout) {
  // First a Change of the name only (CREDIT, the history field, unchanged): nothing logged.
  // Then the credit limit: one record.
  RunResult r = run_with_call_block(
      "dbrun", customers("MAIN"),
      "C{ENTER}10004{ENTER}Harold Patel Jr{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}Y"
      "{ENTER}{ENTER}{ENTER}Y{ENTER}"
      "C{ENTER}10004{ENTER}" + keep_customer_fields("123") + "Y{ENTER}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(dbs::cb_counter(0, dbs::kCounterChanged), 2);

  const std::string rec = customer("10004");
  EXPECT_EQ(rec.substr(kCustName, 24), padded("Harold Patel Jr", 24));
  // The typed "123" is stored right-aligned in ten characters with two decimals, the form the
  // history record must repeat as its new value.
  EXPECT_EQ(rec.substr(kCustCredit, 10), "    123.00");
  EXPECT_EQ(rec[0], 'Y');

  std::vector<std::string> h = history();
  // Two Changes were counted but only one record is expected, because the first left the history
  // field alone. The size is asserted before h[0] is used.
  ASSERT_EQ(h.size(), 1u);
  // The first Change's success line paused two seconds on the virtual clock.
  const std::string expected = std::string("Y  0  ") + "     1" + "01    " + "ANN " + "14:05:11" +
                               "260304" + padded("DATA\\CUST.TXT", 20) + "CREDIT  " + "C" +
                               padded("10004", 30) + padded("  38100.00", 50) +
                               padded("    123.00", 50);
  EXPECT_EQ(h[0], expected);
  EXPECT_EQ(check(), 0);
}

// ONE and THREE are changed and TWO is kept, so the log must skip the middle field while numbering
// its two records without a gap.
TEST_F(Records, ChangeOfTwoHistoryFieldsWritesTwoRecordsWithOneTime) {
  add_block("TEST", {{.number = 1, .name = "KEY", .width = 4, .kind = 'K'},
                     {.number = 2, .name = "ONE", .width = 3, .kind = 'K', .history = 'Y'},
                     {.number = 3, .name = "TWO", .width = 3, .kind = 'K', .history = 'Y'},
                     {.number = 4, .name = "THREE", .width = 3, .kind = 'K', .history = 'Y'}});
  // Length 19 is the 6-character prefix plus fields of 4, 3, 3 and 3; the key starts at offset 6
  // and is 4 long. Changing a width above means changing these numbers too.
  add_records("TEST", 19, 6, 4, {"Y  0  T001aaabbbccc"});
  dbs::ScreenFormat s;
  s.header = dbs::make_screen_header("TEST", "MAIN", "");
  for (int f = 1; f <= 4; ++f) {
    s.items.push_back(dbs::make_field_item("TEST", "MAIN", 5 * f, 'V', 6 + f, 28, f, 6 + f, 5));
  }
  add_screen(s);
  dbrun_test::CallBlockFields cb;
  cb.block = "TEST1";
  cb.screen = "MAIN";
  RunResult r = run_with_call_block("dbrun", cb,
                                    "C{ENTER}T001{ENTER}xxx{ENTER}{ENTER}zzz{ENTER}Y{ENTER}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(find_record(read_records(data_path("TEST"), 19), 6, "T001"), "Y  0  T001xxxbbbzzz");
  std::vector<std::string> h = history();
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0].substr(6, 6), "     1");
  EXPECT_EQ(h[1].substr(6, 6), "     2");
  EXPECT_EQ(h[0].substr(56, 8), "ONE     ");
  EXPECT_EQ(h[1].substr(56, 8), "THREE   ");
  // Offset 22 with length 14 covers the time (8) and the date (6), so both records must carry the
  // same moment.
  EXPECT_EQ(h[0].substr(22, 14), h[1].substr(22, 14)) << "same time and date";
  // The old value starts at offset 95 and the new one at 145, each 50 wide.
  EXPECT_EQ(h[1].substr(95, 3), "ccc");
  EXPECT_EQ(h[1].substr(145, 3), "zzz");
  EXPECT_EQ(check(), 0);
}

// The credit change would normally be logged. With no counter record for A12B no history number
// can be given, and the whole Change must be refused, so that no stored value changes without its
// history.
TEST_F(Records, WithoutTheHistoryCounterTheChangeIsNotMade) {
  dbs::ixfile_reset();
  dbs::IxFile counters;
  ASSERT_EQ(dbs::register_indexed(counters, inst_ + "/SYS/A05B", dbs::kCounterRecordLength,
                                  dbs::kCounterKeyLength, "TXT", "ISI"),
            0);
  // A result of 0 or more means the counter record was there and is now deleted; a negative one
  // would leave the test without its precondition. The file is closed again before dbrun starts.
  ASSERT_GE(dbs::delete_by_key(counters, "A12B"), 0);
  dbs::close_indexed(counters);
  dbs::ixfile_reset();

  RunResult r = run_with_call_block(
      "dbrun", customers("MAIN"),
      "C{ENTER}10004{ENTER}" + keep_customer_fields("123") + "Y{ENTER}{SNAP}{ENTER}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_FALSE(r.snaps.empty());
  EXPECT_NE(r.row(0, 24).find("S014"), std::string::npos) << r.row(0, 24);
  EXPECT_NE(r.row(0, 24).find("A12B"), std::string::npos) << r.row(0, 24);
  const std::string rec = customer("10004");
  EXPECT_EQ(rec.substr(kCustCredit, 10), "  38100.00");
  // The flag is back to 'Y', so the failed Change also let go of the record.
  EXPECT_EQ(rec[0], 'Y');
  EXPECT_TRUE(history().empty());
  EXPECT_EQ(dbs::cb_counter(0, dbs::kCounterChanged), 0);
  EXPECT_EQ(check(), 0);
}

// Both Changes start from 10004, so the second works only if the refused first one left that
// record in place and not held. On ADMIN the new key is typed as the first field, ahead of the
// kept ones.
TEST_F(Records, KeyChangeOnThePrivilegedScreen) {
  // A taken key is refused with A016 and the record stays as it was; a free key moves the
  // record, with the restriction code typed at the end.
  RunResult r = run_with_call_block(
      "dbrun", customers("ADMIN"),
      "C{ENTER}10004{ENTER}10007{ENTER}" + keep_customer_fields() + "Y{ENTER}{SNAP}{ENTER}"
      "C{ENTER}10004{ENTER}10005{ENTER}" + keep_customer_fields() + "Y{ENTER}{SNAP}007{ENTER}"
      "{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_GE(r.snaps.size(), 2u);
  EXPECT_NE(r.row(0, 24).find("A record with the new key exists already"), std::string::npos)
      << r.row(0, 24);
  EXPECT_NE(r.row(1, 24).find("Enter desired Record Restriction Code (current = 0)"),
            std::string::npos)
      << r.row(1, 24);

  // The old key must find nothing: the record moves to 10005 and is not copied.
  EXPECT_EQ(customer("10004"), "");
  EXPECT_EQ(customer("10007").substr(kCustName, 11), "Peter Patel") << "the taken key's record";
  const std::string moved = customer("10005");
  ASSERT_FALSE(moved.empty());
  // The typed "007" is stored as 7, without its leading zeros.
  EXPECT_EQ(moved.substr(0, 6), "Y  7  ");
  EXPECT_EQ(moved.substr(kCustName, 12), "Harold Patel");
  // Only the move to 10005 counts; the refused key change does not.
  EXPECT_EQ(dbs::cb_counter(0, dbs::kCounterChanged), 1);
  EXPECT_EQ(check(), 0);
}

// Each case takes the hold on 10004 and leaves the Change another way. The stored flag must read
// 'Y' afterwards, whether or not the credit limit was written; a hold left behind would show as
// 'N'.
TEST_F(Records, TheHoldIsReleasedOnEveryWayOut) {
  struct Case {
    const char* name;
    std::string keys;
    bool changed;
  };
  // The confirmed Change comes last: the cases share one installation.
  const std::vector<Case> cases = {
      {"refused", "C{ENTER}10004{ENTER}{ENTER}" + keep_customer_fields("222") + "N{ENTER}", false},
      {"F2", "C{ENTER}10004{ENTER}{ENTER}{F2}", false},
      {"F1 at the first field", "C{ENTER}10004{ENTER}{F1}", false},
      {"confirmed", "C{ENTER}10004{ENTER}{ENTER}" + keep_customer_fields("222") + "Y{ENTER}{ENTER}",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = run_with_call_block("dbrun", customers("ADMIN"), c.keys + "{F10}");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string rec = customer("10004");
    ASSERT_FALSE(rec.empty());
    EXPECT_EQ(rec[0], 'Y');
    EXPECT_EQ(rec.substr(kCustCredit, 10), c.changed ? "    222.00" : "  38100.00");
    EXPECT_EQ(check(), 0);
  }
}

TEST_F(Records, ARecordHeldByAnotherUserIsRefusedOrShownWithAWarning) {
  // Another program holds 10007 while dbrun runs.
  const std::string holder = "testprogs/record_holder DATA/CUST 100 5 10007 " +
                             std::string(DBSUITE_BIN_DIR) + "/dbrun";
  struct Case {
    const char* screen;
    std::string keys;
    const char* message;
    bool shown;
    std::string after = "";  // what ends the command after the second snapshot
  };
  // Change, Delete and an Add that turns to the existing record need the hold and are refused;
  // MAIN and ADMIN word the refusal of a Change differently. Inquire only reads, so it warns and
  // then shows the record.
  const std::vector<Case> cases = {
      {"MAIN", "C{ENTER}10007{ENTER}{SNAP}", "This record is held by another user. Sorry ANN",
       false},
      {"ADMIN", "C{ENTER}10007{ENTER}{SNAP}", "Record is held by another user; try again later",
       false},
      {"MAIN", "D{ENTER}10007{ENTER}{SNAP}", "This record is held by another user. Sorry ANN",
       false},
      {"MAIN", "A{ENTER}10007{ENTER}Y{ENTER}{SNAP}", "This record is held by another user. Sorry",
       false},
      {"MAIN", "I{ENTER}10007{ENTER}{SNAP}", "Note: another user is changing this record", true,
       "S{ENTER}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    // The keys of each case end with a snapshot of the message. The ENTER after it dismisses the
    // message, and the second snapshot tells whether the record came up.
    RunResult r = run_with_call_block(holder, customers(c.screen),
                                      c.keys + "{ENTER}{SNAP}" + c.after + "{F10}");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_GE(r.snaps.size(), 2u);
    EXPECT_NE(r.row(0, 24).find(c.message), std::string::npos) << r.row(0, 24);
    // Equality of two truth values checks both directions: the name must appear when `shown` is
    // true and must be absent otherwise.
    EXPECT_EQ(r.row(1, 8).substr(27, 11) == "Peter Patel", c.shown);
    EXPECT_EQ(dbs::cb_counter(0, dbs::kCounterChanged) + dbs::cb_counter(0, dbs::kCounterDeleted),
              0);
  }
  EXPECT_EQ(customer("10007")[0], 'Y') << "the holder released it at its end";
  EXPECT_EQ(check(), 0);
}

// One run makes three attempts: a key that does not exist, a record kept with N and a record
// deleted with Y. The counter must end at 1, for the last alone.
TEST_F(Records, DeleteRemovesTheRecordAfterYesOnly) {
  RunResult r = run_with_call_block(
      "dbrun", customers("MAIN"),
      "D{ENTER}99999{ENTER}{SNAP}{ENTER}"
      "D{ENTER}10007{ENTER}{SNAP}N{ENTER}"
      "D{ENTER}10004{ENTER}Y{ENTER}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_GE(r.snaps.size(), 2u);
  EXPECT_NE(r.row(0, 24).find("Record not found. Sorry ANN"), std::string::npos) << r.row(0, 24);
  EXPECT_EQ(r.row(1, 8).substr(27, 11), "Peter Patel") << "shown before the question";
  EXPECT_NE(r.row(1, 23).find("Really DELETE this record? "), std::string::npos);

  EXPECT_EQ(customer("10004"), "");
  EXPECT_EQ(customer("10007")[0], 'Y');
  EXPECT_EQ(dbs::cb_counter(0, dbs::kCounterDeleted), 1);
  EXPECT_EQ(check(), 0);
}

TEST_F(Records, InquireBrowsesFromAFoundOrMissingKeySkippingRestrictedRecords) {
  // 10083 (restriction 5) lies between 10076 and 10090; the user's code is 0.
  struct Case {
    const char* name;
    std::string keys;
    std::vector<std::string> names;  // row 8 of each snapshot, in order
  };
  // From the missing 10085, Previous passes over 10083 to 10076 and Next goes to 10090. At either
  // end of the file, a step outwards leaves the last record shown on screen, and a step back then
  // reaches its neighbour. After a missing key past the end, Previous gives the last record.
  const std::vector<Case> cases = {
      {"missing key, Previous", "I{ENTER}10085{ENTER}Y{ENTER}P{ENTER}{SNAP}", {"Samuel Adams"}},
      {"missing key, Next", "I{ENTER}10085{ENTER}Y{ENTER}N{ENTER}{SNAP}", {"Samuel Patel"}},
      {"Next skips restricted", "I{ENTER}10076{ENTER}N{ENTER}{SNAP}P{ENTER}{SNAP}",
       {"Samuel Patel", "Samuel Adams"}},
      {"beginning", "I{ENTER}10004{ENTER}P{ENTER}{SNAP}N{ENTER}{SNAP}",
       {"Harold Patel", "Peter Patel"}},
      {"end", "I{ENTER}12099{ENTER}N{ENTER}{SNAP}N{ENTER}{SNAP}P{ENTER}{SNAP}",
       {"Patel Supply", "Patel Supply", "Karen O'Brien"}},
      {"missing key past the end", "I{ENTER}99999{ENTER}Y{ENTER}N{ENTER}P{ENTER}{SNAP}",
       {"Patel Supply"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = run_with_call_block("dbrun", customers("MAIN"), c.keys + "S{ENTER}{F10}");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // One snapshot more than the keys ask for is required; only the requested ones are compared.
    ASSERT_GE(r.snaps.size(), c.names.size() + 1);
    for (size_t i = 0; i < c.names.size(); ++i) {
      EXPECT_EQ(r.row(static_cast<int>(i), 8).substr(27, c.names[i].size()), c.names[i]) << i;
    }
  }
  EXPECT_EQ(check(), 0);
}

// A composite key whose text is not part of the stored record: the browse must still know
// which record is on screen when it runs off the end of the file.
TEST_F(Records, InquireAtTheEndKeepsTheBrowsedRecordOfACompositeKey) {
  // PART and SEQ together form the 4-character key. Field 999 describes that key but takes no room
  // in the record: 6 + 2 + 2 + 5 is already the length of 15 given below.
  add_block("TEST", {{.number = 1, .name = "PART", .width = 2, .kind = 'K'},
                     {.number = 2, .name = "SEQ", .width = 2, .kind = 'K'},
                     {.number = 3, .name = "NAME", .width = 5, .kind = 'K'},
                     {.number = 999, .name = "KEY", .width = 4, .kind = 'U', .edit = 2}});
  add_records("TEST", 15, 6, 4, {"Y  0  AA01one  ", "Y  0  AA02two  "});
  dbs::ScreenFormat s;
  s.header = dbs::make_screen_header("TEST", "MAIN", "");
  // Only the three stored fields are put on the screen, so the key is typed in two parts, AA and
  // 01. NAME, field 3, lands on row 9.
  for (int f = 1; f <= 3; ++f) {
    s.items.push_back(dbs::make_field_item("TEST", "MAIN", 5 * f, 'V', 6 + f, 28, f, 6 + f, 5));
  }
  add_screen(s);
  dbrun_test::CallBlockFields cb;
  cb.block = "TEST1";
  cb.screen = "MAIN";
  RunResult r = run_with_call_block(
      "dbrun", cb,
      "I{ENTER}AA{ENTER}01{ENTER}N{ENTER}{SNAP}N{ENTER}{SNAP}P{ENTER}{SNAP}S{ENTER}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_GE(r.snaps.size(), 3u);
  EXPECT_EQ(r.row(0, 9).substr(27, 3), "two");
  EXPECT_EQ(r.row(1, 9).substr(27, 3), "two") << "the end of the file keeps it on screen";
  // A browse that had lost its place would start from the end of the file and show "two" again;
  // reaching "one" proves it stepped from AA02.
  EXPECT_EQ(r.row(2, 9).substr(27, 3), "one") << "Previous goes back from the record shown";
  EXPECT_EQ(check(), 0);
}

// The user's code is 0 and 10083 carries restriction 5, so a direct Inquire is refused, where
// browsing silently skips the record. The second Inquire declines the offer made for a missing
// key.
TEST_F(Records, InquireRefusesARestrictedRecordAndStopsWithoutAReply) {
  RunResult r = run_with_call_block(
      "dbrun", customers("MAIN"),
      "I{ENTER}10083{ENTER}{SNAP}{ENTER}I{ENTER}10085{ENTER}{SNAP}N{ENTER}{SNAP}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_GE(r.snaps.size(), 3u);
  EXPECT_NE(r.row(0, 24).find("You are not cleared to use this record. Sorry ANN"),
            std::string::npos)
      << r.row(0, 24);
  EXPECT_EQ(r.row(0, 8).substr(27, 15), padded("", 15)) << "the restricted record is not shown";
  EXPECT_NE(r.row(1, 24).find("Record not found. Want to see another record? "), std::string::npos);
  // Row 24 shows the command choices again, so the N ended the Inquire itself.
  EXPECT_NE(r.row(2, 24).find("Add Change"), std::string::npos) << "no browsing after N";
  EXPECT_EQ(check(), 0);
}

}  // namespace
}  // namespace records_test
