// The screen designer in whole headless runs on a demo installation (started as the
// calling program starts it, through `dbtool run scrdef`): loading and creating screens,
// painting every kind of item, and what a save leaves in the screen format file A19B.
//
// The demo's customer screen MAIN: prompt "CUSTOMERS" (5) on row 3, a double line (10) on
// row 5, fields 1 to 10 (15 to 60) on rows 7 to 16 at column 28 with their automatic
// prompts at column 5, a bar (65) on row 18, free prompts (70, 75) on rows 20 and 21.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "sysfiles/screen_format.h"
#include "tests/support/records.h"

namespace scrdef_test {
namespace {

using dbrun_test::RunResult;

// Arrow keys from (r0, c0) to (r, c).
std::string go(int r0, int c0, int r, int c) {
  std::string keys;
  for (; r0 < r; ++r0) keys += "{DOWN}";
  for (; r0 > r; --r0) keys += "{UP}";
  for (; c0 < c; ++c0) keys += "{RIGHT}";
  for (; c0 > c; --c0) keys += "{LEFT}";
  return keys;
}

// Load of a CUST screen (the block ID offered is the call block's).
std::string load(const std::string& name, const std::string& password = "") {
  return "L{ENTER}" + name + "{ENTER}" + password + "{ENTER}";
}

// Save under the same name, without sorting.
const std::string kSave = "S{ENTER}{ENTER}";
// Leave after a change: the exit question answered Y.
const std::string kQuit = "{F10}Y{ENTER}";

// A stored record's fields by name.
struct Stored {
  std::string rec;
  char kind() const { return rec[19]; }
  int at(int offset, int width) const {
    return std::atoi(rec.substr(static_cast<size_t>(offset), static_cast<size_t>(width)).c_str());
  }
  int field_row() const { return at(40, 2); }
  int field_col() const { return at(42, 3); }
  int prompt_row() const { return at(45, 2); }
  int prompt_col() const { return at(47, 3); }
  int number() const { return at(50, 3); }
  std::string text() const {
    std::string t = rec.substr(53, 22);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
  }
};

class Scrdef : public records_test::RecordScenario {
 protected:
  RunResult scrdef(const std::string& keys) {
    return run("dbtool run scrdef --block CUST --user ANN", keys);
  }
  // The live records of one screen by sequence number; `count` gets how many records each
  // number has.
  std::map<int, Stored> stored(const std::string& name, std::map<int, int>* count = nullptr,
                               const std::string& block = "CUST") {
    std::map<int, Stored> out;
    std::string n = name;
    n.resize(6, ' ');
    for (const std::string& rec : records_test::read_records(sys_path("A19B"), 75)) {
      if (rec[0] == '\0' || rec.substr(6, 4) != block || rec.substr(10, 6) != n) continue;
      const int seq = std::atoi(rec.substr(16, 3).c_str());
      out[seq] = Stored{rec};
      if (count) ++(*count)[seq];
    }
    return out;
  }
  void add_header_only(const std::string& name) {
    dbs::ScreenFormat f;
    f.header = dbs::make_screen_header("CUST", name, "");
    add_screen(f);
  }
};

TEST_F(Scrdef, HeaderOnlyScreenTakesFiveAsItsFirstNumberStoredBlankFilled) {
  add_header_only("EMPTY");
  RunResult r = scrdef(load("EMPTY") + "AP{ENTER}HELLO{ENTER}" + kSave + "{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::map<int, Stored> s = stored("EMPTY");
  ASSERT_EQ(s.size(), 2u);
  ASSERT_EQ(s.count(5), 1u);
  const std::string& rec = s[5].rec;
  EXPECT_EQ(rec.substr(0, 20), "Y  0  CUSTEMPTY   5P");
  // The free prompt at the cursor's start (row 4, column 41); every unused field blank.
  EXPECT_EQ(rec.substr(20, 25), std::string(25, ' '));
  EXPECT_EQ(rec.substr(45, 8), " 4 41   ");
  EXPECT_EQ(s[5].text(), "HELLO");
  EXPECT_EQ(check(), 0);
}

TEST_F(Scrdef, DeletedItemReplacedByANewPromptLeavesOneRecordWithItsNumber) {
  // Delete the free prompt on row 20 (70), then add a prompt: it takes that slot and number.
  RunResult r = scrdef(load("MAIN") + "DP" + go(4, 41, 20, 5) + "{ENTER}" + "AP" +
                       go(20, 5, 12, 50) + "{ENTER}NOTE{ENTER}" + kSave + "{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::map<int, int> count;
  std::map<int, Stored> s = stored("MAIN", &count);
  EXPECT_EQ(count[70], 1);
  EXPECT_EQ(s[70].kind(), 'P');
  EXPECT_EQ(s[70].text(), "NOTE");
  EXPECT_EQ(s[70].prompt_row(), 12);
  EXPECT_EQ(s[70].prompt_col(), 50);
  EXPECT_EQ(s.count(80), 0u);
  EXPECT_EQ(s.size(), 16u);
  EXPECT_EQ(check(), 0);
}

TEST_F(Scrdef, LinesInsertedAndDeleted) {
  // Two lines inserted at row 20 push the prompt of row 21 (75) below row 22: the save
  // deletes its record and keeps the one pushed onto row 22.
  RunResult r = scrdef(load("MAIN") + "AL" + go(4, 41, 20, 41) + "{ENTER}" + "AL{ENTER}" + kSave +
                       "{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::map<int, Stored> s = stored("MAIN");
  EXPECT_EQ(s.count(75), 0u);
  EXPECT_EQ(s[70].prompt_row(), 22);
  EXPECT_EQ(s[65].prompt_row(), 18);

  // A field on row 10 whose prompt is on row 8: a line inserted at row 9 moves the field
  // alone; deleting row 8, which holds only the prompt, leaves the field without a prompt.
  dbs::ScreenFormat f;
  f.header = dbs::make_screen_header("CUST", "SPLIT", "");
  f.items.push_back(dbs::make_field_item("CUST", "SPLIT", 5, 'V', 10, 30, 2, 8, 5));
  add_screen(f);
  r = scrdef(load("SPLIT") + "AL" + go(4, 41, 9, 41) + "{ENTER}" + kSave + "{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  s = stored("SPLIT");
  EXPECT_EQ(s[5].field_row(), 11);
  EXPECT_EQ(s[5].prompt_row(), 8);

  r = scrdef(load("SPLIT") + "DL" + go(4, 41, 8, 41) + "{ENTER}{SNAP}Y{ENTER}" + kSave + "{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.row(0, 23).find("There are items on this line; okay to delete them? "),
            std::string::npos)
      << r.row(0, 23);
  s = stored("SPLIT");
  ASSERT_EQ(s.count(5), 1u);
  EXPECT_EQ(s[5].field_row(), 10);
  EXPECT_EQ(s[5].prompt_row(), 0);
  EXPECT_EQ(s[5].prompt_col(), 0);
  EXPECT_EQ(check(), 0);
}

TEST_F(Scrdef, ManyLineInsertsNeverBringAnItemBackOnAnotherRow) {
  // Eighty lines inserted at row 20: the prompts of rows 20 and 21 leave the layout and
  // their records go; nothing reappears elsewhere.
  std::string inserts;
  for (int k = 0; k < 80; ++k) inserts += "AL{ENTER}";
  RunResult r = scrdef(load("MAIN") + "AL" + go(4, 41, 20, 41) + "{ENTER}" + inserts + kSave +
                       "{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::map<int, Stored> s = stored("MAIN");
  EXPECT_EQ(s.size(), 14u);
  EXPECT_EQ(s.count(70), 0u);
  EXPECT_EQ(s.count(75), 0u);
  EXPECT_EQ(check(), 0);
}

TEST_F(Scrdef, SaveUnderANewNameWritesANewHeaderAndLeavesTheOldScreen) {
  const std::map<int, Stored> before = stored("ADMIN");
  RunResult r = scrdef(load("ADMIN", "SECRET") + "SCOPY{ENTER}{ENTER}" + "{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::map<int, Stored> copy = stored("COPY");
  ASSERT_EQ(copy.size(), before.size());
  // The header is the designer's own: the old password, every command allowed.
  EXPECT_EQ(copy[1].rec.substr(19, 21), "CSECRET" + std::string(11, 'Y') + "YN ");
  for (const auto& [seq, rec] : before) {
    if (seq == 1) continue;
    EXPECT_EQ(copy[seq].rec.substr(16), rec.rec.substr(16)) << seq;
  }
  const std::map<int, Stored> after = stored("ADMIN");
  ASSERT_EQ(after.size(), before.size());
  for (const auto& [seq, rec] : before) EXPECT_EQ(after.at(seq).rec, rec.rec) << seq;
  EXPECT_EQ(check(), 0);
}

TEST_F(Scrdef, FirstLayoutOfANewScreen) {
  // Single spacing, Name refused: Street takes its place on row 5. Widths: 5, 24, 24, 16,
  // 2, 5, 10, 6, 1, 1.
  std::string keep_rest;
  for (int k = 0; k < 8; ++k) keep_rest += "Y{ENTER}";
  RunResult r = scrdef(load("FRESH") + "Y{ENTER}" + "N{ENTER}Y{ENTER}N{ENTER}" + keep_rest +
                       "S{ENTER}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::map<int, Stored> s = stored("FRESH");
  struct Want {
    int seq, number, row, col, prompt_col;
  };
  const Want single_spaced[] = {
      {5, 1, 4, 65, 41},  {10, 3, 5, 25, 2},  {15, 4, 6, 25, 2},  {20, 5, 7, 25, 2},
      {25, 6, 7, 65, 41}, {30, 7, 8, 25, 2},  {35, 8, 8, 65, 41}, {40, 9, 9, 25, 2},
      {45, 10, 9, 65, 41},
  };
  ASSERT_EQ(s.size(), 10u);
  EXPECT_EQ(s[1].kind(), 'C');
  for (const Want& w : single_spaced) {
    SCOPED_TRACE(w.seq);
    EXPECT_EQ(s[w.seq].kind(), 'V');
    EXPECT_EQ(s[w.seq].number(), w.number);
    EXPECT_EQ(s[w.seq].field_row(), w.row);
    EXPECT_EQ(s[w.seq].field_col(), w.col);
    EXPECT_EQ(s[w.seq].prompt_row(), w.row);
    EXPECT_EQ(s[w.seq].prompt_col(), w.prompt_col);
    // Automatic prompts are stored blank.
    EXPECT_EQ(s[w.seq].text(), "");
  }

  // Double spacing, every field kept: rows 4, 6, 8, ..., two narrow fields sharing a row.
  std::string keep_all;
  for (int k = 0; k < 10; ++k) keep_all += "Y{ENTER}";
  r = scrdef(load("DOUBLE") + "Y{ENTER}" + "Y{ENTER}" + keep_all + "{SNAP}S{ENTER}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  s = stored("DOUBLE");
  const int rows[] = {4, 6, 8, 10, 12, 12, 14, 14, 16, 16};
  for (int f = 1; f <= 10; ++f) EXPECT_EQ(s[5 * f].field_row(), rows[f - 1]) << f;
  EXPECT_EQ(r.row(0, 4).substr(40, 15), "Customer number");
  EXPECT_EQ(r.row(0, 6).substr(1, 4), "Name");
  EXPECT_EQ(check(), 0);
}

TEST_F(Scrdef, FirstLayoutStopsAtTheFirstFieldBelowRowTwentyTwo) {
  std::vector<records_test::DictField> fields;
  static const char* const kNames[] = {"F1", "F2", "F3", "F4", "F5", "F6",
                                       "F7", "F8", "F9", "F10", "F11", "F12"};
  for (int f = 1; f <= 12; ++f) fields.push_back({f, kNames[f - 1], 30, 'K'});
  add_block("WIDE", fields);
  std::string keep;
  for (int k = 0; k < 9; ++k) keep += "Y{ENTER}";
  // Double spacing: fields too wide for the right half start on row 6, then every other
  // row; the tenth would start on row 24, so the proposal ends after nine.
  RunResult r = scrdef("LWIDE{ENTER}FIRST{ENTER}{ENTER}Y{ENTER}Y{ENTER}" + keep + "S{ENTER}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::map<int, Stored> s = stored("FIRST", nullptr, "WIDE");
  ASSERT_EQ(s.size(), 10u);
  for (int f = 1; f <= 9; ++f) {
    EXPECT_EQ(s[5 * f].number(), f);
    EXPECT_EQ(s[5 * f].field_row(), 4 + 2 * f);
    EXPECT_EQ(s[5 * f].field_col(), 25);
    EXPECT_EQ(s[5 * f].prompt_col(), 2);
  }
}

TEST_F(Scrdef, AFullTableRefusesANewItemWithA019) {
  dbs::ScreenFormat f;
  f.header = dbs::make_screen_header("CUST", "FULL", "");
  for (int k = 0; k < 75; ++k) {
    f.items.push_back(dbs::make_prompt_item("CUST", "FULL", 5 * (k + 1), 3 + k / 4,
                                            1 + 20 * (k % 4), "P" + std::to_string(k)));
  }
  add_screen(f);
  RunResult r = scrdef(load("FULL") + "AP" + go(4, 41, 22, 70) + "{ENTER}X{ENTER}{SNAP}{ENTER}" +
                       "{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.row(0, 24).substr(0, 4), "A019");
  EXPECT_EQ(stored("FULL").size(), 76u);
}

TEST_F(Scrdef, FieldsAndTheirPromptsChangedMovedAndDeleted) {
  const std::string keys =
      load("MAIN") +
      // Name's automatic prompt (8, 5) gets a text of its own: an override.
      "CP" + go(4, 41, 8, 5) + "{ENTER}Full name{ENTER}" +
      // Street's prompt (9, 5) is deleted: the field stays, without a prompt.
      "DP" + go(8, 5, 9, 5) + "{ENTER}" +
      // City (10, 28) moves to column 50, its prompt to column 40.
      "MF" + go(9, 5, 10, 28) + "{ENTER}" + go(10, 28, 10, 50) + "{ENTER}" + go(10, 5, 10, 40) +
      "{ENTER}" +
      // State (11, 28) is deleted with its prompt.
      "DF" + go(10, 40, 11, 28) + "{ENTER}{SNAP}" + kSave + "{F10}";
  RunResult r = scrdef(keys);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // Street keeps its field (highlighted blanks) and shows no prompt.
  EXPECT_EQ(r.row(0, 9), std::string(80, ' '));
  EXPECT_EQ(r.row(0, 10).substr(39, 4), "City");
  EXPECT_EQ(r.row(0, 11), std::string(80, ' '));
  std::map<int, Stored> s = stored("MAIN");
  EXPECT_EQ(s[20].text(), "Full name");
  EXPECT_EQ(s[20].prompt_col(), 5);
  EXPECT_EQ(s[25].kind(), 'V');
  EXPECT_EQ(s[25].field_col(), 28);
  EXPECT_EQ(s[25].prompt_row(), 0);
  EXPECT_EQ(s[25].prompt_col(), 0);
  EXPECT_EQ(s[30].field_col(), 50);
  EXPECT_EQ(s[30].prompt_row(), 10);
  EXPECT_EQ(s[30].prompt_col(), 40);
  EXPECT_EQ(s[30].text(), "");
  EXPECT_EQ(s.count(35), 0u);
  EXPECT_EQ(check(), 0);
}

TEST_F(Scrdef, EveryItemKindIsPaintedAndStored) {
  add_header_only("EMPTY");
  const std::string keys =
      load("EMPTY") +
      // Field 2 at (6, 30) with the override prompt "Full name" at (6, 5).
      "AF" + go(4, 41, 6, 30) + "{ENTER}2{ENTER}{ENTER}Y{ENTER}" + go(6, 30, 6, 5) +
      "{ENTER}Full name{ENTER}" +
      // Field 4, display only, with its automatic prompt at (8, 5).
      "AF" + go(6, 5, 8, 30) + "{ENTER}4{ENTER}Y{ENTER}{ENTER}" + go(8, 30, 8, 5) + "{ENTER}" +
      // A free prompt, a bar and a double line.
      "AP" + go(8, 5, 3, 35) + "{ENTER}PAINTED{ENTER}" + "AS" + go(3, 35, 10, 35) +
      "{ENTER}1{ENTER}" + "AS" + go(10, 35, 12, 35) + "{ENTER}2{ENTER}{SNAP}" + kSave + "{F10}";
  RunResult r = scrdef(keys);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  ASSERT_GE(r.snaps.size(), 1u);
  EXPECT_EQ(r.row(0, 3).substr(34, 7), "PAINTED");
  EXPECT_EQ(r.row(0, 6).substr(4, 9), "Full name");
  EXPECT_EQ(r.row(0, 8).substr(4, 4), "City");
  EXPECT_EQ(r.row(0, 12), std::string(80, '='));
  // With a double line on the screen row 2 is one too.
  EXPECT_EQ(r.row(0, 2), std::string(80, '='));
  EXPECT_EQ(r.row(0, 4).substr(1, 21), "* COMMAND/SUBCOMMAND:");

  std::map<int, Stored> s = stored("EMPTY");
  ASSERT_EQ(s.size(), 6u);
  EXPECT_EQ(s[5].kind(), 'V');
  EXPECT_EQ(s[5].number(), 2);
  EXPECT_EQ(s[5].field_row(), 6);
  EXPECT_EQ(s[5].field_col(), 30);
  EXPECT_EQ(s[5].prompt_col(), 5);
  EXPECT_EQ(s[5].text(), "Full name");
  EXPECT_EQ(s[10].kind(), 'I');
  EXPECT_EQ(s[10].text(), "");
  EXPECT_EQ(s[15].rec.substr(19, 1), "P");
  EXPECT_EQ(s[15].text(), "PAINTED");
  EXPECT_EQ(s[20].kind(), 'S');
  EXPECT_EQ(s[20].number(), 1);
  EXPECT_EQ(s[20].prompt_row(), 10);
  EXPECT_EQ(s[20].prompt_col(), 1);
  EXPECT_EQ(s[25].number(), 2);
  EXPECT_EQ(check(), 0);
}

TEST_F(Scrdef, OverridePromptOnAndOffAndInquire) {
  // Customer number (field 1 at (7, 28)) gets an override prompt, then loses it again.
  RunResult r = scrdef(load("MAIN") + "CF" + go(4, 41, 7, 28) +
                       "{ENTER}{ENTER}{ENTER}Y{ENTER}Cust no{ENTER}" + "I" + go(7, 28, 7, 5) +
                       "{ENTER}{SNAP}{ENTER}" + kSave + "{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(stored("MAIN")[15].text(), "Cust no");
  EXPECT_EQ(r.row(0, 7).substr(4, 15), "Cust no        ");
  const std::string inquired = "Override prompt, associated with field # 1.";
  EXPECT_EQ(r.row(0, 23).substr(17, inquired.size()), inquired);

  r = scrdef(load("MAIN") + "CF" + go(4, 41, 7, 28) + "{ENTER}{SNAP}{ENTER}{ENTER}N{ENTER}" +
             "{SNAP}" + kSave + "{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // The current values stand beside their questions before the first one is read.
  EXPECT_EQ(r.row(0, 23).substr(7, 57),
            "Field Index:   1    Display Only? N    Override Prompt? Y");
  EXPECT_EQ(stored("MAIN")[15].text(), "");
  EXPECT_EQ(r.row(1, 7).substr(4, 15), "Customer number");

  // Inquire on each kind of item.
  struct Case {
    int row, col;
    int at;
    std::string text;
  };
  const Case cases[] = {
      {7, 28, 9, "Field Index: 1"},
      {7, 28, 29, "Display Only: N"},
      {7, 28, 48, "Prompt overridden:"},
      {7, 28, 68, "N"},
      {7, 5, 18, "Automatic prompt, associated with field # 1."},
      {5, 60, 28, "Special Display type: 2"},
      {20, 5, 22, "Prompt, not associated with a field."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    r = scrdef(load("MAIN") + "I" + go(4, 41, c.row, c.col) + "{ENTER}{SNAP}{ENTER}{F10}");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.row(0, 23).substr(static_cast<size_t>(c.at - 1), c.text.size()), c.text)
        << r.row(0, 23);
    EXPECT_NE(r.row(0, 24).find("Tap ENTER when ready to continue."), std::string::npos);
  }
}

TEST_F(Scrdef, UnknownFieldNumberShowsA023AndChangesNothing) {
  RunResult r = scrdef(load("MAIN") + "AF" + go(4, 41, 22, 30) + "{ENTER}77{ENTER}{ENTER}{ENTER}" +
                       go(22, 30, 22, 5) + "{ENTER}{SNAP}{ENTER}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.row(0, 24).substr(0, 4), "A023");
  EXPECT_NE(r.row(0, 24).find("CUST 77"), std::string::npos) << r.row(0, 24);
  // Nothing changed: F10 left without the exit question (the script had no answer for it).
  EXPECT_NE(r.out.find("status: \"NORMAL TERM \""), std::string::npos) << r.out;
}

TEST_F(Scrdef, ThreeWrongPasswordsLeaveAnEmptyLayoutAndLoadStillWorks) {
  const std::string wrong = "{ENTER}ADMIN{ENTER}BAD{ENTER}";
  RunResult r = scrdef(load("MAIN") + "L" + wrong + "{SNAP}{ENTER}" + wrong + "{ENTER}" + wrong +
                       "{ENTER}{SNAPPAUSE}{SNAP}" + load("MAIN") + "{SNAP}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.row(0, 24).substr(0, 4), "A001");
  EXPECT_EQ(r.row(1, 24).substr(10, 55),
            "Please contact System Control for access authority, ANN");
  // An empty layout with only Load offered.
  EXPECT_EQ(r.row(2, 7), std::string(80, ' '));
  EXPECT_EQ(r.row(2, 24).find("Add"), std::string::npos) << r.row(2, 24);
  EXPECT_NE(r.row(2, 24).find("Load"), std::string::npos) << r.row(2, 24);
  EXPECT_EQ(r.row(3, 7).substr(4, 15), "Customer number");
}

TEST_F(Scrdef, NotesShownForTheirPause) {
  struct Case {
    std::string keys;
    int col;
    std::string text;
  };
  const Case cases[] = {
      {"I" + go(4, 41, 22, 60) + "{ENTER}", 30, "Nothing is at that location"},
      {"CF" + go(4, 41, 20, 5) + "{ENTER}", 27, "You must move onto a field"},
      {"CP" + go(4, 41, 7, 28) + "{ENTER}", 32, "You must move onto a prompt"},
      {"CS" + go(4, 41, 20, 5) + "{ENTER}", 22, "You must move onto a special display"},
      {"S{ENTER}{ENTER}", 27, "Screen saved successfully"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RunResult r = scrdef(load("MAIN") + c.keys + "{SNAPPAUSE}{F10}");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.row(0, 23).substr(static_cast<size_t>(c.col - 1), c.text.size()), c.text)
        << r.row(0, 23);
  }
}

TEST_F(Scrdef, TheChangedFlagGuardsExitAndLoad) {
  const std::string change = load("MAIN") + "DP" + go(4, 41, 20, 5) + "{ENTER}";
  // The exit question after a change: N goes back to the menu, Y leaves.
  RunResult r = scrdef(change + "{F10}{SNAP}N{ENTER}{SNAP}" + kQuit);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.row(0, 24).find("Current screen was changed - exit anyway? "), 20u);
  EXPECT_NE(r.row(1, 23).find("Enter Command:"), std::string::npos);

  // F1 at the block ID keeps the layout and its change: the exit still asks.
  r = scrdef(change + "L{SNAP}Y{ENTER}{F1}{SNAP}{F10}{SNAP}Y{ENTER}");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.row(0, 24).find("Current screen was changed - read in new one anyway? "), 13u);
  EXPECT_EQ(r.row(1, 20), std::string(80, ' '));
  EXPECT_EQ(r.row(1, 21).substr(4, 14), "F4 user status");
  EXPECT_NE(r.row(2, 24).find("exit anyway?"), std::string::npos);

  // A save refused with A027 (the name is taken) keeps the flag set.
  const std::map<int, Stored> admin = stored("ADMIN");
  r = scrdef(change + "SADMIN{ENTER}{SNAP}{ENTER}{F10}{SNAP}Y{ENTER}");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.row(0, 24).substr(0, 4), "A027");
  EXPECT_NE(r.row(1, 24).find("exit anyway?"), std::string::npos);
  EXPECT_EQ(stored("ADMIN").size(), admin.size());
  EXPECT_EQ(stored("MAIN").count(70), 1u);
}

TEST_F(Scrdef, SortOnSaveNumbersFieldsLeftToRight) {
  add_header_only("EMPTY");
  // Field 2 at column 50 (5), a free prompt (10), field 1 at column 10 (15): right to left.
  const std::string keys = load("EMPTY") + "AF" + go(4, 41, 10, 50) +
                           "{ENTER}2{ENTER}{ENTER}{ENTER}" + go(10, 50, 9, 50) + "{ENTER}" +
                           "AP" + go(9, 50, 12, 5) + "{ENTER}Note{ENTER}" + "AF" +
                           go(12, 5, 10, 10) + "{ENTER}1{ENTER}{ENTER}{ENTER}" +
                           go(10, 10, 9, 10) + "{ENTER}" + "S{ENTER}Y{ENTER}{F10}";
  RunResult r = scrdef(keys);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::map<int, Stored> s = stored("EMPTY");
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[5].number(), 1);
  EXPECT_EQ(s[5].field_col(), 10);
  EXPECT_EQ(s[5].prompt_row(), 9);
  EXPECT_EQ(s[15].number(), 2);
  EXPECT_EQ(s[15].field_col(), 50);
  EXPECT_EQ(s[10].text(), "Note");
  EXPECT_EQ(check(), 0);
}

TEST_F(Scrdef, ANumberPastNineHundredNinetyNineRenumbersTheWholeScreen) {
  dbs::ScreenFormat f;
  f.header = dbs::make_screen_header("CUST", "OLD", "");
  f.items.push_back(dbs::make_prompt_item("CUST", "OLD", 5, 3, 10, "FIRST"));
  f.items.push_back(dbs::make_field_item("CUST", "OLD", 995, 'V', 6, 28, 1, 6, 5));
  f.items.push_back(dbs::make_prompt_item("CUST", "OLD", 990, 8, 10, "MIDDLE"));
  add_screen(f);
  // Key order puts 990 before 995. A new prompt would take 995 + 5, past 999: the numbers
  // are dealt afresh in table order and the save writes the screen anew.
  RunResult r = scrdef(load("OLD") + "AP" + go(4, 41, 12, 10) + "{ENTER}LAST{ENTER}" + kSave +
                       "{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::map<int, int> count;
  std::map<int, Stored> s = stored("OLD", &count);
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[5].text(), "FIRST");
  EXPECT_EQ(s[10].text(), "MIDDLE");
  EXPECT_EQ(s[15].kind(), 'V');
  EXPECT_EQ(s[15].number(), 1);
  EXPECT_EQ(s[20].text(), "LAST");
  for (const auto& [seq, n] : count) EXPECT_EQ(n, 1) << seq;
  EXPECT_EQ(check(), 0);
}

TEST_F(Scrdef, APaintedScreenOpensInDbrunAndTakesAnAdd) {
  // A new screen from the first layout with Customer number and Name only.
  std::string refuse;
  for (int k = 0; k < 8; ++k) refuse += "N{ENTER}";
  RunResult r = scrdef(load("PAINT") + "Y{ENTER}N{ENTER}Y{ENTER}Y{ENTER}" + refuse +
                       "S{ENTER}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  ASSERT_EQ(stored("PAINT").size(), 3u);

  r = run_with_call_block("dbrun", customers("PAINT"),
                          "A{ENTER}12345{ENTER}Zed Zulu{ENTER}{SNAP}Y{ENTER}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.row(0, 4).substr(40, 15), "Customer number");
  EXPECT_EQ(r.row(0, 5).substr(1, 4), "Name");
  std::string want = "Y  0  12345Zed Zulu";
  want.resize(records_test::kCustReclen, ' ');
  EXPECT_EQ(records_test::find_record(records_test::read_records(data_path("CUST"),
                                                                 records_test::kCustReclen),
                                      records_test::kCustNo, "12345"),
            want);
  EXPECT_EQ(check(), 0);
}

}  // namespace
}  // namespace scrdef_test
