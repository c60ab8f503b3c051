// The report designer in whole headless runs on a demo installation (started as the calling
// program starts it, through `dbtool run repdef`): reports painted from nothing, saved, and
// checked on the records left in the report format file A18B and on the layout the store's
// decoder makes of them.
//
// The demo's customer block CUST has fields 1 (number, 5), 2 (name), 4 (city), 5 (state),
// 7 (credit) and 8 (since); its report CLIST has no password.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sysfiles/report_format.h"
#include "tests/support/records.h"

namespace repdef_test {
namespace {

using dbrun_test::RunResult;

// A key script built step by step, with the cursor's layout position as the designer keeps
// it between operations: every step walks it to its place with the arrow keys and takes the
// position with ENTER. (Steps chain as calls, so they are taken in the order written.)
struct Script {
  int line = 1, col = 1;
  std::string keys;

  Script& raw(const std::string& k) {
    keys += k;
    return *this;
  }
  // Arrow keys to (l, c), without taking the position.
  Script& walk(int l, int c) {
    for (; line < l; ++line) keys += "{DOWN}";
    for (; line > l; --line) keys += "{UP}";
    for (; col < c; ++col) keys += "{RIGHT}";
    for (; col > c; --col) keys += "{LEFT}";
    return *this;
  }
  Script& at(int l, int c) { return walk(l, c).raw("{ENTER}"); }
  Script& prompt(int l, int c, const std::string& text) {
    return raw("AP").at(l, c).raw(text + "{ENTER}");
  }
  // `number` as typed: "7", "T7", "T-1".
  Script& field(int l, int c, const std::string& number, const std::string& format = "") {
    return raw("AF").at(l, c).raw(number + "{ENTER}" + format + "{ENTER}");
  }
  Script& special(int l, int c, int type) {
    return raw("AS").at(l, c).raw(std::to_string(type) + "{ENTER}");
  }
  Script& delete_field(int l, int c) { return raw("DF").at(l, c); }
  Script& add_line(int l) { return raw("AL").at(l, col); }
  Script& delete_line(int l) { return raw("DL").at(l, col); }
  // Change / Breaks with one typed value per level, each ended by ENTER.
  Script& breaks(const std::vector<std::string>& levels) {
    raw("CB");
    for (const std::string& v : levels) raw(v + "{ENTER}");
    return *this;
  }
  // A load puts the cursor on line 1, column 1.
  Script& create(const std::string& name) {
    line = col = 1;
    return raw("L{ENTER}" + name + "{ENTER}{ENTER}Y{ENTER}");
  }
  Script& load(const std::string& name) {
    line = col = 1;
    return raw("L{ENTER}" + name + "{ENTER}{ENTER}");
  }
  // The keys so far; the script starts afresh (the cursor stays where it is).
  std::string take() {
    std::string k = keys;
    keys.clear();
    return k;
  }
};

// A stored record's fields.
struct Stored {
  std::string rec;
  char kind() const { return rec[19]; }
  char section() const { return rec[20]; }
  int at(int offset, int width) const {
    return std::atoi(rec.substr(static_cast<size_t>(offset), static_cast<size_t>(width)).c_str());
  }
  int sequence() const { return at(16, 3); }
  int line() const { return at(35, 2); }
  int column() const { return at(37, 3); }
  int number() const { return at(40, 3); }
  int level() const { return at(43, 1); }
  int slot() const { return at(34, 1); }
  std::string text() const {
    std::string t = rec.substr(44, 22);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
  }
};

class Repdef : public records_test::RecordScenario {
 protected:
  RunResult repdef(const std::string& keys) {
    return run("dbtool run repdef --block CUST --user ANN", keys);
  }

  // The records of one report in sequence order, header first.
  std::vector<Stored> stored(const std::string& name) {
    std::string n = name;
    n.resize(6, ' ');
    std::vector<Stored> out;
    for (const std::string& rec : records_test::read_records(sys_path("A18B"), 66)) {
      if (rec.size() < 66 || rec.substr(6, 4) != "CUST" || rec.substr(10, 6) != n) continue;
      out.push_back(Stored{rec});
    }
    std::sort(out.begin(), out.end(),
              [](const Stored& a, const Stored& b) { return a.sequence() < b.sequence(); });
    return out;
  }

  // The items only (no header, no 'B' records).
  std::vector<Stored> items(const std::string& name) {
    std::vector<Stored> out;
    for (const Stored& s : stored(name)) {
      if (s.kind() != 'R' && s.kind() != 'B') out.push_back(s);
    }
    return out;
  }

  // The stored records as the store's decoder reads them.
  dbs::ReportLayout decoded(const std::string& name) {
    dbs::ReportFormat format;
    bool header = true;
    for (const Stored& s : stored(name)) {
      dbs::ReportFormatRecord rec;
      dbs::report_format_clear(rec);
      dbs::FieldDesc fields[dbs::kRfFieldListSize];
      dbs::report_format_fields(rec, fields);
      size_t offset = 0;
      for (int f = 0; fields[f].length != 0; ++f) {
        if (fields[f].kind == 'C') continue;
        std::memcpy(fields[f].buffer, s.rec.data() + offset, fields[f].length);
        offset += fields[f].length;
      }
      if (header) {
        format.header = rec;
        header = false;
      } else {
        format.records.push_back(rec);
      }
    }
    dbs::ReportLayout layout;
    dbs::decode_report_format(format, layout);
    return layout;
  }

  // The decoded items other than empty-line specials as "KIND line,column".
  static std::vector<std::string> placed(const dbs::ReportLayout& layout, bool empty = false) {
    std::vector<std::string> out;
    for (const dbs::ReportItem& it : layout.items) {
      if (!empty && it.kind == 'S' && it.number == dbs::kRfSpecialEmptyLine) continue;
      out.push_back(std::string(1, it.kind) + std::to_string(it.section) + " " +
                    std::to_string(it.line) + "," + std::to_string(it.column));
    }
    return out;
  }
};

using Lines = std::vector<std::string>;

TEST_F(Repdef, ItemsOnOneLineAndEmptyLinesBetweenDetailLines) {
  Script c;
  c.create("TWO").prompt(1, 1, "NUMBER").prompt(1, 10, "NAME");
  c.field(2, 1, "1").field(2, 10, "2").field(6, 1, "4").raw("S{F10}");
  RunResult r = repdef(c.take());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::vector<Stored> s = items("TWO");
  ASSERT_EQ(s.size(), 8u);
  // Kind, section, stored line, column, in sequence order.
  struct Want {
    char kind, section;
    int line, column, number;
  };
  const Want want[] = {{'P', '1', 99, 1, 0},  {'P', '1', 0, 10, 0},  {'V', '2', 99, 1, 1},
                       {'V', '2', 0, 10, 2},  {'S', '2', 99, 1, 11}, {'S', '2', 99, 1, 11},
                       {'S', '2', 99, 1, 11}, {'V', '2', 99, 1, 4}};
  for (size_t k = 0; k < s.size(); ++k) {
    EXPECT_EQ(s[k].kind(), want[k].kind) << k;
    EXPECT_EQ(s[k].section(), want[k].section) << k;
    EXPECT_EQ(s[k].line(), want[k].line) << k;
    EXPECT_EQ(s[k].column(), want[k].column) << k;
    if (want[k].kind != 'P') {
      EXPECT_EQ(s[k].number(), want[k].number) << k;
    }
  }
  EXPECT_EQ(s[0].text(), "NUMBER");
  const Stored header = stored("TWO")[0];
  EXPECT_EQ(header.rec.substr(19, 16), "R0      66 1 501");
  EXPECT_EQ(placed(decoded("TWO")), (Lines{"P1 1,1", "P1 1,10", "V2 2,1", "V2 2,10", "V2 6,1"}));

  // Loaded again and saved unchanged: the same records. Then the empty line 4 is deleted
  // without a question (it holds only an empty-line special).
  const std::vector<Stored> before = stored("TWO");
  r = repdef(c.load("TWO").raw("S{ENTER}").delete_line(4).raw("{SNAP}S{ENTER}{F10}").take());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_FALSE(r.any_row_has(23, "There are items on this line"));
  EXPECT_EQ(placed(decoded("TWO")), (Lines{"P1 1,1", "P1 1,10", "V2 2,1", "V2 2,10", "V2 5,1"}));
  EXPECT_EQ(items("TWO").size(), 7u);
  EXPECT_EQ(check(), 0);
}

TEST_F(Repdef, StandardHeadingPushesThePageHeaderDownSevenLines) {
  Script c;
  c.create("HEAD").prompt(1, 30, "TOP").field(2, 3, "1");
  // Outside the page header a heading is refused.
  c.special(2, 1, 9).raw("{SNAPPAUSE}").special(1, 1, 9);
  RunResult r = repdef(c.raw("{SNAP}S{F10}").take());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(r.any_row_has(23, "That can appear only in the header"));
  // The window: heading texts on lines 4, 5 and 7, TOP on line 8, the detail on line 9.
  const int s = static_cast<int>(r.snaps.size()) - 2;
  EXPECT_EQ(r.row(s, 2 + 4).substr(5, 8), "MM/DD/YY");
  EXPECT_EQ(r.row(s, 2 + 5).substr(70, 8), "PAGE nnn");
  EXPECT_EQ(r.row(s, 2 + 8).substr(29, 3), "TOP");
  EXPECT_EQ(r.row(s, 2 + 9)[0], 'D');

  std::vector<Stored> it = items("HEAD");
  ASSERT_EQ(it.size(), 3u);
  EXPECT_EQ(it[0].kind(), 'S');
  EXPECT_EQ(it[0].number(), 9);
  EXPECT_EQ(it[0].line(), 7);
  EXPECT_EQ(it[1].kind(), 'P');
  EXPECT_EQ(it[1].line(), 99);
  EXPECT_EQ(stored("HEAD")[0].at(29, 2), 8);  // page header lines
  EXPECT_EQ(placed(decoded("HEAD")), (Lines{"S1 7,1", "P1 8,30", "V2 9,3"}));
}

TEST_F(Repdef, BreakLevelWithStartingRowFive) {
  Script c;
  c.create("ROW5").field(2, 3, "1").breaks({"7", ""}).prompt(3, 5, "SUBTOTAL");
  RunResult r = repdef(c.raw("S{SNAP}5{ENTER}{F10}").take());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.row(-2, 23).substr(17, 44), "Enter starting row # for break level 1: NEXT");
  // Header, the page header's new-page mark, the field, the prompt, the level's 'B'.
  std::map<char, Stored> s;
  for (const Stored& rec : stored("ROW5")) s[rec.kind()] = rec;
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s['R'].at(33, 1), 1);  // break level count
  EXPECT_EQ(s['P'].section(), '3');
  EXPECT_EQ(s['P'].line(), 5);
  EXPECT_EQ(s['B'].number(), 7);
  EXPECT_EQ(s['B'].level(), 1);
  const dbs::ReportLayout layout = decoded("ROW5");
  EXPECT_EQ(layout.starting_row[0], 5);
  EXPECT_EQ(placed(layout), (Lines{"S1 1,1", "V2 2,3", "P3 3,5"}));

  // The next save offers the stored row and keeps it on ENTER.
  r = repdef(c.load("ROW5").raw("S{ENTER}{SNAP}{ENTER}{F10}").take());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.row(-2, 23).substr(57, 4), "5   ");
  for (const Stored& rec : stored("ROW5")) {
    if (rec.kind() == 'P') {
      EXPECT_EQ(rec.line(), 5);
    }
  }
}

TEST_F(Repdef, EndAtLevelTwoMakesTwoLevels) {
  Script c;
  c.create("END2").field(2, 3, "1").breaks({"7", "END"}).prompt(4, 3, "ALL");
  RunResult r = repdef(c.raw("S{ENTER}{F10}").take());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::vector<Stored> s = stored("END2");
  EXPECT_EQ(s[0].at(33, 1), 2);
  std::map<int, int> field_of_level;
  for (const Stored& rec : s) {
    if (rec.kind() == 'B') field_of_level[rec.level()] = rec.number();
  }
  EXPECT_EQ(field_of_level, (std::map<int, int>{{1, 7}, {2, 0}}));
  EXPECT_EQ(placed(decoded("END2")), (Lines{"S1 1,1", "V2 2,3", "P4 4,3"}));
}

TEST_F(Repdef, LoweringAndRaisingTheBreakCountKeepsTheBreakRecords) {
  Script c;
  RunResult r =
      repdef(c.create("LOWER").field(2, 3, "1").breaks({"7", "8", ""}).raw("S{F10}").take());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::map<int, int> seq_of_level;
  for (const Stored& rec : stored("LOWER")) {
    if (rec.kind() == 'B') seq_of_level[rec.level()] = rec.sequence();
  }
  ASSERT_EQ(seq_of_level.size(), 2u);

  // A blank at level 1 removes every level: the header counts none, the 'B' records stay.
  r = repdef(c.load("LOWER").breaks({" "}).raw("S{ENTER}{F10}").take());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::vector<Stored> s = stored("LOWER");
  EXPECT_EQ(s[0].at(33, 1), 0);
  std::map<int, int> kept;
  for (const Stored& rec : s) {
    if (rec.kind() == 'B') kept[rec.level()] = rec.sequence();
  }
  EXPECT_EQ(kept, seq_of_level);

  // Raised again: the same records, the new break field written into level 2's.
  r = repdef(c.load("LOWER").breaks({"7", "9", ""}).raw("S{ENTER}{F10}").take());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  s = stored("LOWER");
  EXPECT_EQ(s[0].at(33, 1), 2);
  std::map<int, int> again, fields;
  for (const Stored& rec : s) {
    if (rec.kind() != 'B') continue;
    again[rec.level()] = rec.sequence();
    fields[rec.level()] = rec.number();
  }
  EXPECT_EQ(again, seq_of_level);
  EXPECT_EQ(fields, (std::map<int, int>{{1, 7}, {2, 9}}));
  EXPECT_EQ(check(), 0);
}

TEST_F(Repdef, AnEmptyBreakLevelTakesTheLineInsertedAtItsStart) {
  // Levels on lines 3 and 4; deleting line 3 leaves level 1 without a line, and one line
  // inserted there is level 1's again.
  Script c;
  c.create("EMPTY").field(2, 3, "1").breaks({"7", "8", ""}).prompt(4, 3, "LEVEL2");
  c.delete_line(3).add_line(3).prompt(3, 3, "LEVEL1");
  RunResult r = repdef(c.raw("S{ENTER}{ENTER}{F10}").take());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(placed(decoded("EMPTY")), (Lines{"S1 1,1", "V2 2,3", "P3 3,3", "P4 4,3"}));
}

TEST_F(Repdef, SpecialDisplaysTakeAndGiveBackTheirLines) {
  Script c;
  c.create("SHOWS").prompt(1, 3, "TITLE").field(2, 3, "1");
  // A dashed line inserts its own line: the field moves to line 3. The heading inserts seven
  // at the top: TITLE on 8, the dashes on 9, the field on 10.
  c.special(2, 5, 1).special(1, 1, 9);
  // The heading cannot move; the dashes move below the field, taking their line along.
  c.raw("MS").at(7, 1).raw("{SNAPPAUSE}");
  c.raw("MS").at(9, 5).at(11, 5);
  c.raw("I").at(9, 3).raw("{SNAP}{ENTER}");
  // Deleting the heading takes its seven lines away again.
  c.raw("DS").at(7, 1);
  RunResult r = repdef(c.raw("S{F10}").take());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(r.any_row_has(23, "That special type has a fixed location"));
  EXPECT_EQ(r.row(1, 23).substr(6, 14), "Field Index: 1");
  EXPECT_EQ(placed(decoded("SHOWS")), (Lines{"P1 1,3", "V2 2,3", "S2 3,5"}));
  EXPECT_EQ(stored("SHOWS")[0].at(29, 2), 1);  // page header lines
}

TEST_F(Repdef, TotalsAdmittedAndRefusedByLevel) {
  Script c;
  c.create("TOTS").field(2, 3, "1").breaks({"7", "8", ""});
  // On a detail line, and a sub-break total at level 1: refused.
  c.field(2, 20, "T7").raw("{SNAPPAUSE}").field(3, 3, "T-1").raw("{SNAPPAUSE}");
  // Level 2 takes the sub-break total; level 1 takes field 7 once, and level 2 again.
  c.field(4, 3, "T-1").field(3, 3, "T7").field(3, 19, "T7").raw("{SNAPPAUSE}");
  c.field(4, 19, "T7");
  // Level 1 fills up with 1, 2, 4 and 5; a sixth is refused. Line 5, below the layout,
  // belongs to the last level.
  c.field(3, 19, "T1").field(3, 35, "T2").field(3, 51, "T4").field(3, 67, "T5");
  c.field(3, 80, "T8").raw("{SNAPPAUSE}").field(5, 3, "T8");
  RunResult r = repdef(c.raw("S{ENTER}{ENTER}{F10}").take());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(r.any_row_has(23, "Total fields can only be added to break levels"));
  EXPECT_TRUE(r.any_row_has(23, "Sub-break totals can only be added to levels 2 & 3"));
  EXPECT_TRUE(r.any_row_has(23, "That field is already used in this break level"));
  EXPECT_TRUE(r.any_row_has(23, "All 5 total fields are already used in this break level"));

  // Level and slot of each stored total by its level and field.
  std::map<std::pair<int, int>, int> slots;
  for (const Stored& s : items("TOTS")) {
    if (s.kind() != 'T') continue;
    EXPECT_EQ(s.section() - '0', s.level() + 2);
    slots[{s.level(), s.number()}] = s.slot();
  }
  const std::map<std::pair<int, int>, int> want = {
      {{1, 7}, 1}, {{1, 1}, 2}, {{1, 2}, 3}, {{1, 4}, 4}, {{1, 5}, 5},
      {{2, -1}, 1}, {{2, 7}, 2}, {{2, 8}, 3}};
  EXPECT_EQ(slots, want);

  // A deleted total frees its slot: field 8 takes slot 2 of level 1 then. A total moved onto
  // a detail line is refused and keeps its place and slot.
  c.load("TOTS").delete_field(3, 19).field(3, 80, "T8");
  c.raw("MF").at(3, 3).at(2, 30).raw("{SNAPPAUSE}");
  r = repdef(c.raw("S{ENTER}{ENTER}{ENTER}{F10}").take());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(r.any_row_has(23, "Total fields can only be added to break levels"));
  slots.clear();
  for (const Stored& s : items("TOTS")) {
    if (s.kind() == 'T' && s.level() == 1) slots[{1, s.number()}] = s.slot();
  }
  EXPECT_EQ(slots, (std::map<std::pair<int, int>, int>{
                       {{1, 7}, 1}, {{1, 8}, 2}, {{1, 2}, 3}, {{1, 4}, 4}, {{1, 5}, 5}}));
  EXPECT_EQ(check(), 0);
}

TEST_F(Repdef, WindowScrolledToLineFortyFiveAndColumnHundredOnAWideForm) {
  Script c;
  // Change / Rpt-size: 132 columns, the page length kept. A prompt at line 45, column 100:
  // the window scrolls by tens to line 31 and column 21.
  c.create("WIDE").raw("CR2{ENTER}AP").walk(45, 100).raw("{SNAP}{ENTER}EDGE{ENTER}");
  RunResult r = repdef(c.raw("{SNAP}S{F10}").take());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const int choosing = static_cast<int>(r.snaps.size()) - 3;
  EXPECT_EQ(r.row(choosing, 23).substr(62, 17), "Row: 45  col: 100");
  // Screen row 3 + 45 - 31, screen column 1 + 100 - 21: only the first letter shows.
  EXPECT_EQ(r.row(choosing + 1, 17).substr(79, 1), "E");
  EXPECT_EQ(r.row(choosing + 1, 17).substr(0, 79), std::string(79, ' '));
  const std::vector<Stored> s = stored("WIDE");
  EXPECT_EQ(s[0].at(34, 1), 2);  // form size
  const dbs::ReportLayout layout = decoded("WIDE");
  EXPECT_EQ(layout.form_size, 2);
  EXPECT_EQ(placed(layout), (Lines{"S1 1,1", "P2 45,100"}));
}

TEST_F(Repdef, EmptyLinesDoNotCountAgainstTheItemTableOnALoad) {
  // Four prompts on line 1 and a field on line 99: 97 empty-line records between them, 102
  // item records in all, more than the table's 100 items.
  Script c;
  c.create("TALL").prompt(1, 1, "A").prompt(1, 10, "B").prompt(1, 20, "C").prompt(1, 30, "D");
  RunResult r = repdef(c.field(99, 3, "1").raw("S{F10}").take());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  ASSERT_EQ(items("TALL").size(), 102u);

  r = repdef(c.load("TALL").prompt(1, 40, "E").raw("S{ENTER}{F10}").take());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_FALSE(r.any_row_has(24, "A019"));
  EXPECT_EQ(placed(decoded("TALL")),
            (Lines{"P1 1,1", "P1 1,10", "P1 1,20", "P1 1,30", "P1 1,40", "V2 99,3"}));
  // The empty lines keep their numbers: one new record only.
  EXPECT_EQ(items("TALL").size(), 103u);
}

TEST_F(Repdef, AnEmptyLineOpeningABreakLevelStaysInTheLevelThroughALoadAndSave) {
  // The demo's customer list opens its break level with an empty line (line 11).
  const std::vector<Stored> before = stored("CLIST");
  Script c;
  RunResult r = repdef(c.load("CLIST").raw("S{ENTER}{ENTER}{F10}").take());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // Header, items and 'B' record exactly as they were.
  const std::vector<Stored> after = stored("CLIST");
  ASSERT_EQ(after.size(), before.size());
  for (size_t k = 0; k < after.size(); ++k) EXPECT_EQ(after[k].rec, before[k].rec) << k;
}

TEST_F(Repdef, F5AtTheNameOffersTheBlocksReports) {
  // A report with a password of its own beside the demo's CLIST.
  Script c;
  c.raw("L{ENTER}PASSED{ENTER}PW{ENTER}Y{ENTER}").prompt(1, 3, "GUARDED").raw("S{F10}");
  RunResult r = repdef(c.take());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

  // From a blank name the list starts with CLIST; declining every report is a failed
  // attempt, and the load starts again at the block ID. From "P" PASSED comes first and
  // its password is asked.
  r = repdef("L{ENTER}{F5}{SNAP}N{ENTER}N{ENTER}{SNAP}{ENTER}P{F5}Y{ENTER}{SNAP}PW{ENTER}{SNAP}"
             "{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.row(0, 24).substr(29, 19), "Use Report CLIST ? ");
  EXPECT_EQ(r.row(1, 23).substr(29, 16), "Enter Block ID: ");
  EXPECT_EQ(r.row(2, 24).substr(29, 10), "Password: ");
  EXPECT_EQ(r.row(3, 3).substr(2, 7), "GUARDED");
  EXPECT_EQ(check(), 0);
}

TEST_F(Repdef, AReportPaintedHereRunsInDbrun) {
  if (!dbrun_test::programs_built()) GTEST_SKIP() << "dbrun must be built";
  // A small block of three notes with a screen for dbrun.
  add_block("NOTE", {{.number = 1, .name = "NOTENO", .width = 5, .kind = 'K'},
                     {.number = 2, .name = "SUBJECT", .width = 20, .kind = 'K'}});
  add_records("NOTE", 31, 6, 5,
              {"Y  0  00001Budget              ", "Y  0  00002Hiring               ",
               "Y  0  00003Office move          "});
  dbs::ScreenFormat screen;
  screen.header = dbs::make_screen_header("NOTE", "MAIN", "");
  for (int f = 1; f <= 2; ++f) {
    screen.items.push_back(dbs::make_field_item("NOTE", "MAIN", 5 * f, 'V', 6 + f, 28, f, 6 + f, 5));
  }
  add_screen(screen);

  // Number and subject per note, and at the end of the report how many.
  Script c;
  c.create("NAMES").prompt(1, 3, "NOTES").field(2, 3, "1").field(2, 10, "2");
  c.breaks({"END"}).prompt(3, 3, "COUNT:").field(3, 10, "T0", "F(3.)");
  RunResult r = run("dbtool run repdef --block NOTE --user ANN", c.raw("S{ENTER}{F10}").take());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

  // Report to the port's spool file (F4: destination 3), every note.
  dbrun_test::CallBlockFields cb;
  cb.block = "NOTE1";
  cb.screen = "MAIN";
  r = run_with_call_block("dbrun", cb,
                          "{F4}3{ENTER}{ENTER}{ENTER}R!{ENTER}TNAMES{ENTER}{ENTER}Q{SNAP}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err << r.dump;
  std::ifstream in(inst_ + "/SYS/P01.Prt", std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  std::ifstream want_in(std::string(DBSUITE_SOURCE_DIR) + "/tests/repdef/reports/notes.PRT",
                        std::ios::binary);
  std::stringstream want;
  want << want_in.rdbuf();
  EXPECT_EQ(got.str(), want.str());
}

}  // namespace
}  // namespace repdef_test
