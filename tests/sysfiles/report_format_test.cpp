// The report format store: layouts written through the writer, read back through the
// reader and decoded, and the stored records themselves.
#include "sysfiles/report_format.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/dosfile.h"
#include "storage/btree.h"
#include "storage/ixfile.h"
#include "tests/support/store_fixture.h"
#include "sysfiles/call_block.h"

namespace dbs {
namespace {

// Fixture over an empty A18B store. Its helpers go through the same writer and reader as the
// tests, and stored_lines() shows the records in between, so a fault that writer and decoder share
// does not cancel out unseen.
class ReportFormatStore : public EmptyStoreTest {
 protected:
  ReportFormatStore()
      : EmptyStoreTest("A18B", kReportFormatRecordLength, kReportFormatKeyLength) {}

  // A failed assertion here returns from this helper alone. The test itself goes on, so its later
  // checks may fail as a consequence.
  void write(const ReportLayout& layout) {
    std::string error;
    ASSERT_TRUE(write_report_format(file_, layout, error)) << error;
  }

  ReportLayout read_back(const char* block, const char* name) {
    ReportFormat stored;
    EXPECT_EQ(read_report_format(file_, block, name, stored), ReportReadResult::kFound);
    ReportLayout out;
    decode_report_format(stored, out);
    return out;
  }

  // The stored records of a report as "seq kind section line" words, e.g. "1R0 5P1 99".
  std::string stored_lines(const char* block, const char* name, bool with_breaks = true) {
    ReportFormat stored;
    if (read_report_format(file_, block, name, stored) != ReportReadResult::kFound) {
      return "none";
    }
    std::string s;
    for (const auto& rec : stored.records) {
      // Break records do not depend on the line encoding, so tests of that encoding leave them
      // out.
      if (!with_breaks && rec.kind[0] == 'B') continue;
      if (!s.empty()) s += " ";
      s += std::to_string(rf_number(rec.sequence)) + rec.kind + rec.section + ":" +
           std::to_string(rf_number(rec.line));
      if (rec.kind[0] == 'S') s += "/" + std::to_string(rf_number(rec.number));
    }
    return s;
  }
};

ReportItem item(char kind, int section, int line, int column, int number = 0,
                std::string text = "", int slot = 0) {
  // The sequence keeps its default, which leaves the numbering to the writer. A test that needs a
  // particular number sets it afterwards.
  ReportItem it;
  it.kind = kind;
  it.section = section;
  it.line = line;
  it.column = column;
  it.number = number;
  it.text = std::move(text);
  it.slot = slot;
  return it;
}

// Every record kind, a gap of empty lines in the detail, a level with a fixed starting row,
// two break levels, a sub-break total.
ReportLayout full_layout() {
  // Sections are 1 for the page header, 2 for the detail, 3 for break level 1 and 4 for level 2.
  // Lines run on through the whole layout: the header ends at 9, the 4 detail lines are 10 to 13,
  // level 1 takes 14 to 16 and level 2 takes 17 to 19.
  ReportLayout l;
  l.block_id = "ORDL";
  l.name = "BYCUST";
  l.password = "PW";
  l.page_length = 60;
  l.header_lines = 9;
  l.detail_lines = 4;
  l.break_levels = 2;
  l.form_size = kRfForm132;
  l.breaks[0] = ReportBreak{true, 0, 2};
  l.breaks[1] = ReportBreak{true, 0, kRfEndLevel};
  l.starting_row[0] = 5;
  l.items = {
      item('S', 1, 7, 1, kRfSpecialHeading132),
      item('P', 1, 9, 3, 0, "CUSTOMER"),
      item('P', 1, 9, 20, 0, "AMOUNT"),
      item('V', 2, 10, 3, 2, "T"),
      item('O', 2, 10, 20, 7, "F(8.2,)"),
      item('V', 2, 13, 3, 3, "D(2"),
      item('P', 3, 14, 3, 0, "Customer total"),
      item('T', 3, 14, 20, 4, "F(10.2,)", 1),
      item('T', 3, 16, 40, 0, "", 2),
      item('P', 4, 17, 3, 0, "Grand total"),
      item('T', 4, 17, 20, 4, "", 1),
      item('T', 4, 18, 20, kRfSubBreakTotal, "F(5.)", 2),
      item('S', 4, 19, 1, kRfSpecialRule132),
  };
  return l;
}

// Compares the layout fields a decode restores (sequence numbers are the store's).
// Empty-line specials of the decode stand for the gaps and are left out of the comparison.
void expect_same_layout(const ReportLayout& want, ReportLayout got) {
  // `got` is a copy, so the caller's layout keeps its empty-line specials and can be written again
  // just as it was decoded.
  std::erase_if(got.items, [](const ReportItem& it) {
    return it.kind == 'S' && it.number == kRfSpecialEmptyLine;
  });
  EXPECT_EQ(got.block_id, want.block_id);
  EXPECT_EQ(got.name, want.name);
  EXPECT_EQ(got.password, want.password);
  EXPECT_EQ(got.page_length, want.page_length);
  EXPECT_EQ(got.header_lines, want.header_lines);
  EXPECT_EQ(got.detail_lines, want.detail_lines);
  EXPECT_EQ(got.break_levels, want.break_levels);
  EXPECT_EQ(got.form_size, want.form_size);
  for (int level = 0; level < want.break_levels; ++level) {
    EXPECT_TRUE(got.breaks[level].defined) << level;
    EXPECT_EQ(got.breaks[level].field, want.breaks[level].field) << level;
    EXPECT_EQ(got.starting_row[level], want.starting_row[level]) << level;
  }
  // The sizes must agree before the loop, which indexes both vectors with the same number.
  ASSERT_EQ(got.items.size(), want.items.size());
  for (size_t i = 0; i < want.items.size(); ++i) {
    const ReportItem& w = want.items[i];
    const ReportItem& g = got.items[i];
    SCOPED_TRACE(testing::Message() << "item " << i);
    EXPECT_EQ(g.kind, w.kind);
    EXPECT_EQ(g.section, w.section);
    EXPECT_EQ(g.line, w.line);
    EXPECT_EQ(g.column, w.column);
    EXPECT_EQ(g.number, w.number);
    EXPECT_EQ(g.slot, w.slot);
    EXPECT_EQ(g.text, w.text);
  }
}

TEST_F(ReportFormatStore, FullLayoutRoundTripsThroughWriterAndReader) {
  ReportLayout l = full_layout();
  write(l);
  ReportLayout got = read_back("ORDL", "BYCUST");
  expect_same_layout(l, got);
  // New items are numbered from the header's 1 in steps of 5. The page header stores its
  // absolute line 9 after the heading's 7; the detail gap (lines 11 and 12) is two
  // empty-line specials; the level with starting row 5 stores its first line as 5 and its
  // line 16 as 5 + (16 - 13 - 1).
  EXPECT_EQ(stored_lines("ORDL", "BYCUST"),
            "6S1:7/10 11P1:9 16P1:0 21V2:99 26O2:0 31S2:99/11 36S2:99/11 41V2:99 46P3:5 "
            "51T3:0 56T3:7 61P4:99 66T4:0 71T4:99 76S4:99/8 81B :0 86B :0");

  // Saved again from its own decode: the same records under the same numbers.
  std::string before = data_bytes();
  ASSERT_EQ(register_indexed(file_, base_, kReportFormatRecordLength, kReportFormatKeyLength,
                             "TXT", "ISI"),
            0);
  write(got);
  EXPECT_EQ(data_bytes(), before);
}

TEST_F(ReportFormatStore, SmallReportIsStoredByteForByte) {
  ReportLayout l;
  l.block_id = "CUST";
  l.name = "LIST";
  l.password = "KEY";
  l.page_length = 66;
  l.header_lines = 1;
  l.detail_lines = 1;
  l.break_levels = 1;
  l.breaks[0] = ReportBreak{true, 0, kRfEndLevel};
  l.items = {
      item('P', 1, 1, 5, 0, "NAME"),
      item('V', 2, 2, 5, 1, "F(20)"),
      item('T', 3, 3, 5, 0, "F(5.)", 1),
  };
  write(l);
  // Each record: prefix, block, name, sequence, kind, section, then the header values
  // (password, page length, page header lines, detail lines, break count, form size or
  // slot), line, column, field or type, level, text.
  const std::string b1(1, ' '), b2(2, ' '), b3(3, ' '), b6(6, ' ');
  // Each record has 66 characters before its CR LF: 21 up to the section, 14 of header values, 9
  // for line, column, field and level, and 22 of text. The three items all open a new line, so
  // each stores 99. A field number is stored for V and T but left blank for P.
  const std::string want =
      "Y  0  CUSTLIST    1R0" "KEY   " "66" " 1" " 1" "1" "1" + b2 + b3 + b3 + b1 +
      std::string(22, ' ') + "\r\n" +
      "Y  0  CUSTLIST    6P1" + b6 + b2 + b2 + b2 + b1 + b1 + "99" "  5" + b3 + b1 +
      "NAME" + std::string(18, ' ') + "\r\n" +
      "Y  0  CUSTLIST   11V2" + b6 + b2 + b2 + b2 + b1 + b1 + "99" "  5" "  1" + b1 +
      "F(20)" + std::string(17, ' ') + "\r\n" +
      "Y  0  CUSTLIST   16T3" + b6 + b2 + b2 + b2 + b1 + "1" "99" "  5" "  0" "1" +
      "F(5.)" + std::string(17, ' ') + "\r\n" +
      "Y  0  CUSTLIST   21B " + b6 + b2 + b2 + b2 + b1 + b1 + b2 + b3 + "  0" "1" +
      std::string(22, ' ') + "\r\n";
  EXPECT_EQ(data_bytes(), want);
}

TEST_F(ReportFormatStore, LineEncodingCases) {
  struct Case {
    const char* what;
    std::vector<ReportItem> items;
    int starting_row;
    const char* stored;
  };
  const Case cases[] = {
      {"two items on one line: the second is line 0",
       {item('P', 1, 1, 1, 0, "A"), item('P', 1, 1, 10, 0, "B")},
       kRfStartNext,
       "6P1:99 11P1:0"},
      {"a page-header item further down keeps its absolute line",
       {item('P', 1, 1, 1, 0, "A"), item('P', 1, 4, 1, 0, "B")},
       kRfStartNext,
       "6P1:99 11P1:4"},
      {"three empty detail lines are three empty-line specials",
       {item('P', 1, 1, 1, 0, "A"), item('V', 2, 2, 1, 1), item('V', 2, 6, 1, 2)},
       kRfStartNext,
       "6P1:99 11V2:99 16S2:99/11 21S2:99/11 26S2:99/11 31V2:99"},
      {"starting row 5 directly after the previous line is stored as 5",
       {item('P', 1, 1, 1, 0, "A"), item('V', 2, 2, 1, 1), item('P', 3, 3, 1, 0, "T")},
       5,
       "6P1:99 11V2:99 16P3:5"},
      {"a level opening with a copy-header special takes starting row 1",
       {item('P', 1, 1, 1, 0, "A"), item('V', 2, 2, 1, 1),
        item('S', 3, 3, 1, kRfSpecialCopyHeader)},
       7,
       "6P1:99 11V2:99 16S3:1/12"},
      {"a page header without items gets a new-page special on line 1",
       {item('V', 2, 1, 1, 1)},
       kRfStartNext,
       "6S1:99/7 11V2:99"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases save the same report name, so each needs an empty store. Records left from the
    // case before would be taken as an earlier version of the report. The open-file state is reset
    // before the files are deleted, and SetUp() then builds a new pair.
    ixfile_reset();
    std::filesystem::remove(base_ + ".TXT");
    std::filesystem::remove(base_ + ".ISI");
    SetUp();
    ReportLayout l;
    l.block_id = "CUST";
    l.name = "CASE";
    l.header_lines = 1;
    l.detail_lines = 5;
    l.break_levels = 1;
    l.breaks[0] = ReportBreak{true, 0, kRfEndLevel};
    l.starting_row[0] = c.starting_row;
    l.items = c.items;
    write(l);
    EXPECT_EQ(stored_lines("CUST", "CASE", false), c.stored);
  }
}

// Saving with fewer levels must not delete the break record above the new count. Its field and
// sequence number are what allow the level to be raised again later without a new record.
TEST_F(ReportFormatStore, LoweringTheBreakCountKeepsTheHigherBreakRecords) {
  ReportLayout l = full_layout();
  write(l);
  ReportLayout got = read_back("ORDL", "BYCUST");
  got.break_levels = 1;
  // The level-2 items go with the level (the designer hides them); level 1 stays.
  std::erase_if(got.items, [](const ReportItem& it) { return it.section == 4; });
  write(got);
  ReportLayout lowered = read_back("ORDL", "BYCUST");
  EXPECT_EQ(lowered.break_levels, 1);
  ASSERT_TRUE(lowered.breaks[1].defined);
  EXPECT_EQ(lowered.breaks[1].field, kRfEndLevel);
  // The number is taken while the level is inactive and compared after it is raised, which tells a
  // reused record from one that was deleted and dealt a new number.
  const int level2_seq = lowered.breaks[1].sequence;

  lowered.break_levels = 2;
  write(lowered);
  ReportLayout raised = read_back("ORDL", "BYCUST");
  EXPECT_EQ(raised.break_levels, 2);
  EXPECT_EQ(raised.breaks[1].sequence, level2_seq);
}

TEST_F(ReportFormatStore, ExistingHeaderKeepsPasswordAndDeletedItemsLeaveTheStore) {
  ReportLayout l = full_layout();
  write(l);
  ReportLayout got = read_back("ORDL", "BYCUST");
  // The header is already stored, so its password wins over the one in the layout. Changing it
  // here has no effect on the file.
  got.password = "OTHER";
  got.items.erase(got.items.begin() + 1);  // the CUSTOMER prompt
  ReportItem added = item('P', 2, 13, 30, 0, "NEW");
  got.items.push_back(added);
  write(got);
  ReportLayout again = read_back("ORDL", "BYCUST");
  EXPECT_EQ(again.password, "PW");
  // Still in section, line, column order: the new prompt stands after the detail field on
  // its line, the deleted prompt is gone.
  ASSERT_EQ(again.items.size(), got.items.size());
  EXPECT_EQ(again.items[1].text, "AMOUNT");
  EXPECT_EQ(again.items[6].text, "D(2");
  EXPECT_EQ(again.items[7].text, "NEW");
  for (size_t i = 1; i < again.items.size(); ++i) {
    // The numbers need to rise, since they set the reading order, but no particular values are
    // required of an inserted item.
    EXPECT_LT(again.items[i - 1].sequence, again.items[i].sequence);
  }
}

TEST_F(ReportFormatStore, SequenceNumbersPast999AreDealtAfresh) {
  ReportLayout l;
  l.block_id = "CUST";
  l.name = "BIG";
  l.header_lines = 1;
  l.detail_lines = 1;
  l.items = {item('P', 1, 1, 1, 0, "A")};
  // A sequence number has three digits, and the next step from 995 would be 1000. All items are
  // then numbered again from 5 in steps of 5, including the one that already had a number.
  l.items[0].sequence = 995;
  l.items.push_back(item('P', 1, 1, 10, 0, "B"));  // would take 1000
  write(l);
  EXPECT_EQ(stored_lines("CUST", "BIG"), "5P1:99 10P1:0");
  EXPECT_EQ(read_back("CUST", "BIG").items.size(), 2u);
}

TEST_F(ReportFormatStore, LayoutsThatCannotBeStoredAreRefusedAndNothingIsWritten) {
  struct Case {
    const char* what;
    ReportItem bad;
    int starting_row;
    const char* error_part;
  };
  const Case cases[] = {
      {"a fixed level line past 98", item('P', 3, 40, 1, 0, "X"), 90, "stored lines end at 98"},
      {"a total in the detail", item('T', 2, 3, 1, 4, "", 1), kRfStartNext, "break levels"},
      {"a sixth total slot", item('T', 3, 3, 1, 4, "", 6), kRfStartNext, "slot"},
      {"a format too long", item('V', 2, 3, 1, 4, "F(10.2,)  1234567890"), kRfStartNext,
       "at most 16"},
      {"special type 13", item('S', 2, 3, 1, 13), kRfStartNext, "special display type"},
      {"column 0", item('P', 2, 3, 0, 0, "X"), kRfStartNext, "columns"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReportLayout l;
    l.block_id = "CUST";
    l.name = "BAD";
    l.break_levels = 1;
    l.breaks[0] = ReportBreak{true, 0, kRfEndLevel};
    l.starting_row[0] = c.starting_row;
    l.items = {item('P', 1, 1, 1, 0, "A"), item('V', 2, 2, 1, 1), c.bad};
    std::string error;
    EXPECT_FALSE(write_report_format(file_, l, error));
    EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
    // The check covers the good items as well: the whole layout must be examined before the first
    // record is written, or a part of the report would remain.
    EXPECT_EQ(stored_lines("CUST", "BAD"), "none");
  }
}

TEST_F(ReportFormatStore, ReaderTellsMissingFromNotAHeader) {
  ReportFormat stored;
  EXPECT_EQ(read_report_format(file_, "CUST", "NONE", stored), ReportReadResult::kMissing);
  ReportFormatRecord rec;
  report_format_clear(rec);
  // The header is looked up under sequence 1. A prompt record stored under that key makes the
  // lookup succeed while the kind is wrong, which must be reported differently from a missing
  // report.
  std::string key = report_format_key("CUST", "ODD", 1);
  rec.kind[0] = 'P';
  FieldDesc fields[kRfFieldListSize];
  report_format_fields(rec, fields);
  add_record(file_, fields, key.c_str());
  EXPECT_EQ(read_report_format(file_, "CUST", "ODD", stored), ReportReadResult::kNotHeader);
  ReportLayout l;
  l.block_id = "CUST";
  l.name = "ODD";
  std::string error;
  // The writer refuses too, rather than treating the stray record as a header or writing over it.
  EXPECT_FALSE(write_report_format(file_, l, error));
}

TEST_F(ReportFormatStore, DecodeReadsOddHeaderValuesAsTheirDefaults) {
  // The records are built in memory, because the writer would not produce such values. An unknown
  // form size falls back to 80 columns and a break count of 9 to no levels.
  ReportFormat stored;
  report_format_clear(stored.header);
  std::memcpy(stored.header.kind, "R", 1);
  std::memcpy(stored.header.form_slot, "7", 1);
  std::memcpy(stored.header.break_count, "9", 1);
  ReportFormatRecord p;
  report_format_clear(p);
  std::memcpy(p.kind, "P", 1);
  std::memcpy(p.section, "2", 1);
  std::memcpy(p.line, " 0", 2);
  std::memcpy(p.column, "  0", 3);
  stored.records.push_back(p);
  ReportLayout l;
  decode_report_format(stored, l);
  EXPECT_EQ(l.form_size, kRfForm80);
  EXPECT_EQ(l.break_levels, 0);
  ASSERT_EQ(l.items.size(), 1u);
  EXPECT_EQ(l.items[0].line, 1);
  EXPECT_EQ(l.items[0].column, 1);
}

}  // namespace
}  // namespace dbs
