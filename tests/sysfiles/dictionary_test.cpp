/*
 * Writes small dictionaries to disk, loads them and checks the tables built from them: field
 * widths and kinds, record and key lengths, edits, lookup files and hooks. A test lists Field
 * rows, make_dictionary turns them into the A13B file pair, and load() clears the old tables
 * before it runs the loader. Dictionary, hooks and the lookup-variant switch are process-wide, so
 * tests that turn the switch on also turn it off. Expected offsets and lengths follow from the
 * rows, with six characters in front of field 1.
 */
#include "sysfiles/dictionary.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/sysfiles_fixture.h"

namespace {

using dbs_test::SysFilesTest;

// One dictionary record as a test writes it.
struct Field {
  const char* block;
  int number;         // -1: the field-number text is "ABC"
  const char* width;  // "%2d.%1d"
  char kind;
  // On a record numbered 999 this is not an edit but the number of leading fields that make up the
  // composite key.
  int edit;
  // Parameter text of the edit, such as a range, a list of values, or a lookup block with its copy
  // pairs.
  const char* note3 = "";
};

// Also cuts a longer text, so the result has exactly n characters.
std::string pad(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

// Right-aligns the number in three characters, so keys sort in numeric order as text: "  2" comes
// before " 10" because a blank is lower than a digit.
std::string number_text(int number) {
  if (number < 0) return "ABC";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%3d", number);
  return buf;
}

// Starts from an all-blank record and overwrites fixed places with texts of exactly the replaced
// length. A text of another length would shift everything behind it.
std::string record_of(const Field& f) {
  std::string r(dbs::kDictRecordLength, ' ');
  r.replace(0, 6, "Y  0  ");
  r.replace(dbs::kDictBlockOffset, 4, pad(f.block, 4));
  r.replace(dbs::kDictFieldNoOffset, 3, number_text(f.number));
  r.replace(dbs::kDictNameOffset, 8, pad("F" + number_text(f.number), 8));
  char edit[16];
  std::snprintf(edit, sizeof edit, "%3d", f.edit);
  r.replace(dbs::kDictEditOffset, 3, edit);
  r.replace(dbs::kDictNote3Offset, 50, pad(f.note3, 50));
  r.replace(dbs::kDictWidthOffset, 4, pad(f.width, 4));
  r[dbs::kDictKindOffset] = f.kind;
  return r;
}

int g_lookups_run = 0;
void fake_lookup(const char*, int) {}
// Stands in for the routine that refreshes lookup copies, and counts its calls so that a test can
// tell whether a hook went through it.
int fake_refresh() {
  ++g_lookups_run;
  return 1;
}

class DictionaryTest : public SysFilesTest {
 protected:
  void SetUp() override {
    SysFilesTest::SetUp();
    // The loader takes the block code from the first four characters, so these tests load the
    // block CUST.
    dbs::set_cb_block_id("CUSTA01");
    // These are the routines on offer. A load installs them in runtime_hooks() only when the
    // dictionary has lookup edits, which the tests check separately.
    dbs::hook_routines().lookup_handler = fake_lookup;
    dbs::hook_routines().lookup_copy_refresh = fake_refresh;
    g_lookups_run = 0;
  }

  void make_dictionary(const std::vector<Field>& fields) {
    // A test may write A13B several times, so index-file state and the old text file are cleared
    // before the new pair is made.
    dbs::ixfile_reset();
    std::filesystem::remove(host("A13B.TXT"));
    make_pair("A13B", dbs::kDictKeyLength);
    std::vector<std::pair<std::string, std::string>> records;
    for (const Field& f : fields) {
      // The key is the four-character block followed by the three-character number, for example
      // "CUST  1". Error messages show the same form.
      records.emplace_back(pad(f.block, 4) + number_text(f.number), record_of(f));
    }
    add_records("A13B", dbs::kDictRecordLength, dbs::kDictKeyLength, records);
  }

  // Loads and returns the fatal number (-1 when the load returned).
  int load() {
    // Clears tables and hooks from an earlier load, so that what a test sees afterwards was set by
    // this one. The routines from SetUp are kept elsewhere and stay available.
    dbs::dictionary_reset();
    dbs::runtime_hooks_reset();
    return dbs_test::fatal_status([] { dbs::load_dictionary(); });
  }

  // Stops at the entry of length 0 that ends the table. Entry 0 is the six-character record
  // prefix, so field n of the dictionary is at index n.
  static std::vector<int> widths() {
    std::vector<int> out;
    for (const dbs::FieldDesc& f : dbs::dictionary().fields) {
      if (f.length == 0) break;
      out.push_back(f.length);
    }
    return out;
  }
  static std::string kinds() {
    std::string out;
    for (const dbs::FieldDesc& f : dbs::dictionary().fields) {
      if (f.length == 0) break;
      out += f.kind;
    }
    return out;
  }
  static void set_text(int field, const char* text) {
    dbs::FieldDesc& f = dbs::dictionary().fields[field];
    // Writes inside the field's width only: the rest is blank and the NUL behind the field stays
    // in place.
    std::memset(f.buffer, ' ', f.length);
    std::memcpy(f.buffer, text, std::min<size_t>(std::strlen(text), f.length));
  }
};

// Record length adds up stored fields and leaves out kinds U and C, gaps and the line end. In the
// first case that is 6 + 5 + 13 = 24, without the three characters of the U field. With gaps, the
// missing fields 2, 4 and 5 get blank one-character entries that add nothing: 6 + 5 + 2 + 1 = 14.
// The lookup runtime also skips the lower-case k field, so 6 + 4 + 10 = 20.
TEST_F(DictionaryTest, RecordLayoutsOfSmallDictionaries) {
  struct Case {
    const char* what;
    std::vector<Field> fields;
    bool lookup_variant;
    std::vector<int> widths;
    const char* kinds;
    int record_length;
    int key_length;
    int key_fields;
  };
  const std::vector<Case> cases = {
      {"single key field",
       {{"CUST", 1, " 5.0", 'K', 0}, {"CUST", 2, "10.2", 'D', 0}, {"CUST", 3, " 3.0", 'U', 0}},
       false, {6, 5, 13, 3}, "IKDU", 24, 5, 1},
      {"composite key",
       {{"CUST", 1, " 4.0", 'K', 0},
        {"CUST", 2, " 3.0", 'K', 0},
        {"CUST", 3, "10.0", 'D', 0},
        {"CUST", 999, " 9.0", 'C', 2}},
       false, {6, 4, 3, 10, 7}, "IKKDC", 23, 7, 2},
      {"composite key, lookup runtime: width from the 999 record, upper-case kinds only",
       {{"CUST", 1, " 4.0", 'K', 0},
        {"CUST", 2, " 3.0", 'k', 0},
        {"CUST", 3, "10.0", 'D', 0},
        {"CUST", 999, " 9.0", 'C', 2}},
       true, {6, 4, 3, 10, 9}, "IKKDC", 20, 9, 2},
      {"gaps in the field numbers",
       {{"CUST", 1, " 5.0", 'K', 0}, {"CUST", 3, " 2.0", 'k', 0}, {"CUST", 6, " 1.0", 'D', 0}},
       false, {6, 5, 1, 2, 1, 1, 1}, "IK K  D", 14, 5, 1},
      {"records that are not fields, other blocks around",
       {{"AAAA", 1, "20.0", 'K', 0},
        {"CUST", 0, " 9.0", 'K', 0},
        {"CUST", 1, " 5.0", 'K', 0},
        {"CUST", 2, " 3.0", 'I', 0},
        {"CUST", -1, " 9.0", 'K', 0},
        {"ZZZZ", 1, "20.0", 'K', 0}},
       false, {6, 5, 3}, "IKI", 14, 5, 1},
  };
  make_message_file();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make_dictionary(c.fields);
    dbs::set_dictionary_lookup_variant(c.lookup_variant);
    start("");
    ASSERT_EQ(load(), -1);
    const dbs::Dictionary& d = dbs::dictionary();
    EXPECT_EQ(widths(), c.widths);
    EXPECT_EQ(kinds(), c.kinds);
    EXPECT_EQ(d.fields.back().length, 0);  // terminated right after the last entry
    EXPECT_EQ(d.fields.size(), c.widths.size() + 1);
    EXPECT_EQ(d.record_length, c.record_length);
    EXPECT_EQ(d.key_length, c.key_length);
    EXPECT_EQ(d.key_field_count, c.key_fields);
    // The key text is not a copy. It points into the composite entry's buffer, or into that of
    // field 1 when the key is a single field.
    EXPECT_EQ(d.key_text, d.composite ? d.fields[d.composite_entry].buffer : d.fields[1].buffer);
    // A single-field key needs no building, so the hook stays null.
    EXPECT_EQ(dbs::runtime_hooks().composite_key_builder != nullptr, c.key_fields > 1);
    EXPECT_EQ(cells(24, 27, 26), "Loading File Structures...");
    // Every text is blank-filled to its width, and the texts lie back to back.
    for (size_t k = 0; k + 1 < d.fields.size(); ++k) {
      EXPECT_EQ(std::string(d.fields[k].buffer), std::string(d.fields[k].length, ' ')) << k;
      if (k > 0) {
        // Each text is followed by one NUL, so the next buffer starts length + 1 bytes on: field 1
        // lies 7 bytes after the prefix.
        EXPECT_EQ(d.fields[k].buffer, d.fields[k - 1].buffer + d.fields[k - 1].length + 1);
      }
    }
    dbs::set_dictionary_lookup_variant(false);
  }
}

TEST_F(DictionaryTest, GapsTakeNoRoomInThePackedRecord) {
  make_dictionary(
      {{"CUST", 1, " 3.0", 'K', 0}, {"CUST", 3, " 2.0", 'K', 0}, {"CUST", 999, "", 'X', 2}});
  make_message_file();
  start("");
  ASSERT_EQ(load(), -1);
  dbs::Dictionary& d = dbs::dictionary();
  EXPECT_TRUE(d.edits[2].gap);
  set_text(0, "Y  0  ");
  set_text(1, "ABC");
  set_text(3, "XY");
  // The returned length includes the carriage return and line feed: 6 + 3 + 2 + 2 = 13.
  int n = dbs::pack_record(d.fields.data());
  EXPECT_EQ(std::string(dbs::record_buffer(), n), "Y  0  ABCXY\r\n");
  // The composite key of fields 1 and 2 (2 being a gap) is field 1 alone.
  dbs::build_composite_key();
  EXPECT_STREQ(d.key_text, "ABC");
}

// The 999 record asks for two fields, so field 3 stays out of the key although its kind is K.
// Fields keep their full width, which is why "AB" is followed by two blanks before "XYZ".
TEST_F(DictionaryTest, CompositeKeyIsTheFirstNFieldsBackToBack) {
  make_dictionary({{"CUST", 1, " 4.0", 'K', 0},
                   {"CUST", 2, " 3.0", 'K', 0},
                   {"CUST", 3, " 2.0", 'K', 0},
                   {"CUST", 999, "", 'C', 2}});
  make_message_file();
  start("");
  ASSERT_EQ(load(), -1);
  set_text(1, "AB");
  set_text(2, "XYZ");
  set_text(3, "QQ");
  dbs::runtime_hooks().composite_key_builder();
  EXPECT_STREQ(dbs::dictionary().key_text, "AB  XYZ");
}

// The width adds one character for the decimal point when there are decimals, so "10.2" is 10 + 1
// + 2 = 13 while "10.0" is 10. Blank text gives 0 throughout.
TEST(FieldWidthTest, PositionsAndDecimals) {
  struct Case {
    const char* text;
    int width, positions, decimals;
  };
  const Case cases[] = {{"10.2", 13, 10, 2}, {"10.0", 10, 10, 0}, {" 5.0", 5, 5, 0},
                        {" 5  ", 5, 5, 0},   {" 9.9", 19, 9, 9},  {"    ", 0, 0, 0}};
  for (const Case& c : cases) {
    int p = -1, d = -1;
    EXPECT_EQ(dbs::field_width_of(c.text, &p, &d), c.width) << c.text;
    EXPECT_EQ(p, c.positions) << c.text;
    EXPECT_EQ(d, c.decimals) << c.text;
  }
}

// A lower-case kind marks a field whose edit is active; an upper-case kind marks one without. The
// 601 and 603 edits with no usable parameter are dropped to 0, and a k without an edit becomes K.
// For edits 240, 241 and 602, int_positions is one more than the positions before the point: "
// 8.2" gives 9, with a width of 11.
TEST_F(DictionaryTest, EditNumbersSetTheCaseAndTheirParameters) {
  struct Expect {
    int field;
    char kind;
    int edit;
    int int_positions;
    int width;
    const char* text;
    int low, high;
  };
  make_dictionary({
      {"CUST", 1, " 5.0", 'K', 0},
      {"CUST", 2, " 8.2", 'D', 240},
      {"CUST", 3, " 1.0", 'K', 255},
      {"CUST", 4, " 1.0", 'K', 601, "                "},
      {"CUST", 5, " 1.0", 'K', 601, "Type one of ABC"},
      {"CUST", 6, " 4.0", 'K', 602, "Range 1-10"},
      {"CUST", 7, " 2.0", 'K', 638, "NY|NJ|CT"},
      {"CUST", 8, " 3.0", 'K', 100},
      {"CUST", 9, " 3.0", 'K', 241},
      {"CUST", 10, " 3.0", 'I', 603, ""},
      {"CUST", 11, " 3.0", 'k', 0},
  });
  make_message_file();
  start("");
  struct Variant {
    bool lookup_runtime;
    std::vector<Expect> expect;
  };
  // Under the lookup runtime, edit 241 keeps its number but stays inactive without parameters,
  // while 240 behaves the same in both.
  const Variant variants[] = {
      {false,
       {{1, 'K', 0, 0, 0, "", 0, 0},
        {2, 'd', 240, 9, 11, "", 0, 0},
        {3, 'k', 255, 0, 0, "", 0, 0},
        {4, 'K', 0, 0, 0, "", 0, 0},
        {5, 'k', 601, 0, 0, "ABC", 0, 0},
        {6, 'k', 602, 5, 4, "", 1, 10},
        {7, 'k', 638, 0, 0, "NY|NJ|CT", 0, 0},
        {8, 'K', 100, 0, 0, "", 0, 0},
        {9, 'k', 241, 4, 3, "", 0, 0},
        {10, 'I', 0, 0, 0, "", 0, 0},
        {11, 'K', 0, 0, 0, "", 0, 0}}},
      {true, {{9, 'K', 241, 0, 0, "", 0, 0}, {2, 'd', 240, 9, 11, "", 0, 0}}},
  };
  for (const Variant& v : variants) {
    dbs::set_dictionary_lookup_variant(v.lookup_runtime);
    ASSERT_EQ(load(), -1);
    const dbs::Dictionary& d = dbs::dictionary();
    for (const Expect& e : v.expect) {
      SCOPED_TRACE(std::to_string(e.field) + (v.lookup_runtime ? " lookup runtime" : ""));
      EXPECT_EQ(d.fields[e.field].kind, e.kind);
      const dbs::EditSpec& s = d.edits[e.field];
      EXPECT_EQ(s.edit, e.edit);
      EXPECT_EQ(s.int_positions, e.int_positions);
      EXPECT_EQ(s.width, e.width);
      EXPECT_STREQ(s.text_param, e.text);
      // A range edit has no copy pairs, so the first pair holds its limits: "Range 1-10" gives 1
      // as target and 10 as offset.
      EXPECT_EQ(s.pairs[0].target, e.low);
      EXPECT_EQ(s.pairs[0].offset, e.high);
    }
  }
  dbs::set_dictionary_lookup_variant(false);
  EXPECT_EQ(dbs::runtime_hooks().lookup_handler, nullptr);  // no lookup edit
}

// A pair "3<-4" copies field 4 of the lookup record into field 3 of this block, and is stored as
// the target with the source's byte offset. In LOOK, field 1 is at 6, field 2 is of kind L and
// takes no room, field 3 is at 11 and field 4 at 15. The pair of field 4 asks for source 3 after
// source 4 was already reached, and must still get 11.
TEST_F(DictionaryTest, LookupFilesAreSharedAndCopyOffsetsAreTrueInAnyOrder) {
  make_dictionary({
      {"CUST", 1, " 5.0", 'K', 0},
      {"CUST", 2, " 3.0", 'K', 636, "Customer group LOOK"},
      {"CUST", 3, " 4.0", 'I', 637, "LOOK(3<-4,2<-1)"},
      {"CUST", 4, " 6.0", 'I', 637, "LOOK(4<-3)"},
      {"CUST", 5, " 8.0", 'K', 646, "PART(1|2)"},
      {"CUST", 6, " 2.0", 'D', 647, "PART(1|2,6<-2)"},
      {"LOOK", 1, " 5.0", 'K', 0},
      {"LOOK", 2, " 3.0", 'L', 0},
      {"LOOK", 3, " 4.0", 'k', 0},
      {"LOOK", 4, " 6.0", 'D', 0},
      {"PART", 1, " 2.0", 'K', 0},
      {"PART", 2, " 7.0", 'D', 0},
  });
  make_message_file();
  start("");
  ASSERT_EQ(load(), -1);
  dbs::Dictionary& d = dbs::dictionary();
  ASSERT_EQ(std::distance(d.lookups.begin(), d.lookups.end()), 2);
  dbs::LookupFile& part = d.lookups.front();  // newest first
  dbs::LookupFile& look = *std::next(d.lookups.begin());
  EXPECT_STREQ(part.code, "PART");
  EXPECT_STREQ(look.code, "LOOK");
  // Fields that name the same block share one entry, so LOOK appears once in the list for three
  // fields.
  EXPECT_EQ(d.edits[2].lookup, &look);
  EXPECT_EQ(d.edits[3].lookup, &look);
  EXPECT_EQ(d.edits[4].lookup, &look);
  EXPECT_EQ(d.edits[5].lookup, &part);
  EXPECT_EQ(d.edits[6].lookup, &part);

  EXPECT_EQ(look.keylen, 5);  // width of LOOK's field 1
  // The record must reach the end of the farthest source: field 4 starts at 15 and is 6 wide,
  // giving 21. For PART it is 8 + 7 = 15.
  EXPECT_EQ(look.needed_reclen, 21);
  EXPECT_EQ(look.highest_scanned, 4);
  EXPECT_EQ(part.keylen, 8);  // fields 1 and 2 of CUST
  EXPECT_EQ(part.needed_reclen, 15);

  struct PairExpect {
    int field, pair, target, offset;
  };
  // A pair with target 0 ends the list.
  const PairExpect pairs[] = {{3, 0, 3, 15}, {3, 1, 2, 6}, {3, 2, 0, 0},
                              {4, 0, 4, 11}, {4, 1, 0, 0}, {6, 0, 6, 8}};
  for (const PairExpect& p : pairs) {
    SCOPED_TRACE(std::to_string(p.field) + "/" + std::to_string(p.pair));
    EXPECT_EQ(d.edits[p.field].pairs[p.pair].target, p.target);
    EXPECT_EQ(d.edits[p.field].pairs[p.pair].offset, p.offset);
  }
  EXPECT_STREQ(d.edits[5].text_param, "1|2");
  EXPECT_STREQ(d.edits[6].text_param, "1|2");
  EXPECT_EQ(kinds(), "IKkiikd");

  EXPECT_EQ(dbs::runtime_hooks().lookup_handler, fake_lookup);
  EXPECT_EQ(dbs::runtime_hooks().record_read, fake_refresh);
  EXPECT_EQ(dbs::runtime_hooks().display, fake_refresh);

  set_text(1, "A1");
  set_text(2, "B2");
  // Each key field goes in at full width: "A1" fills five characters and "B2" three.
  EXPECT_EQ(dbs::build_lookup_key("1|2"), "A1   B2 ");
  // A field number of 0 ends the list, so field 1 behind it is ignored.
  EXPECT_EQ(dbs::build_lookup_key("2|0|1"), "B2 ");
  char buf[6];
  // The buffer form cuts the key to the buffer's size less one for the NUL, here five characters.
  dbs::build_lookup_key("1|2", buf, sizeof buf);
  EXPECT_STREQ(buf, "A1   ");
}

// A101 reports a composite key that the block's fields cannot form, and A103 a block without
// fields, where a 999 record does not count as one. A023 names the missing field 1 of a lookup
// block, and A104 names the dictionary record whose edit parameter is wrong.
TEST_F(DictionaryTest, DictionaryErrorsShowTheirMessageAndEndTheRun) {
  struct Case {
    const char* what;
    std::vector<Field> fields;
    const char* code;
    const char* argument;
  };
  const Field look1 = {"LOOK", 1, " 5.0", 'K', 0};
  const Field look3 = {"LOOK", 3, " 5.0", 'K', 0};
  const Field key = {"CUST", 1, " 5.0", 'K', 0};
  const std::vector<Case> cases = {
      {"composite key of one field", {key, {"CUST", 999, "", 'C', 1}}, "A101", ""},
      {"composite key longer than the block", {key, {"CUST", 999, "", 'C', 3}}, "A101", ""},
      {"no records for the block", {{"AAAA", 1, " 5.0", 'K', 0}, look1}, "A103", "CUST"},
      {"only a 999 record", {{"CUST", 999, "", 'C', 2}}, "A103", "CUST"},
      {"lookup block without field 1", {key, {"CUST", 2, " 3.0", 'K', 636, "NONE"}}, "A023",
       "NONE  1"},
      {"copy pairs without a closing bracket",
       {key, {"CUST", 2, " 3.0", 'K', 637, "LOOK(1<-3"}, look1, look3}, "A104", "CUST  2"},
      {"copy target outside the block",
       {key, {"CUST", 2, " 3.0", 'K', 637, "LOOK(9<-1)"}, look1}, "A104", "CUST  2"},
      {"copy source 0", {key, {"CUST", 2, " 3.0", 'K', 637, "LOOK(1<-0)"}, look1}, "A104",
       "CUST  2"},
      {"copy source missing from the lookup block",
       {key, {"CUST", 2, " 3.0", 'K', 637, "LOOK(1<-2)"}, look1, look3}, "A104", "CUST  2"},
      {"a fourth copy pair",
       {key, {"CUST", 2, " 3.0", 'K', 637, "LOOK(1<-1,1<-3,2<-1,2<-3)"}, look1, look3}, "A104",
       "CUST  2"},
      {"malformed pair", {key, {"CUST", 2, " 3.0", 'K', 637, "LOOK(1-3)"}, look1}, "A104",
       "CUST  2"},
      {"key-field list without brackets",
       {key, {"CUST", 2, " 3.0", 'K', 646, "LOOK"}, look1}, "A104", "CUST  2"},
      {"key-field list without the comma before the pairs",
       {key, {"CUST", 2, " 3.0", 'K', 647, "LOOK(1|2)"}, look1}, "A104", "CUST  2"},
      {"lookup block code too short", {key, {"CUST", 2, " 3.0", 'K', 636, "LOO"}, look1},
       "A104", "CUST  2"},
  };
  make_message_file();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make_dictionary(c.fields);
    start("*{ENTER}");
    // The load does not return after showing the message. It ends the run with status 1003, which
    // load() hands back in place of -1.
    EXPECT_EQ(load(), 1003);
    EXPECT_EQ(cells(24, 1, 4), c.code);
    std::string row = row_text(24).substr(0, 74);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    // The leading blank makes sure that the argument stands as a separate word at the end of the
    // message, not as the tail of a longer one.
    std::string tail = std::string(" ") + c.argument;
    if (*c.argument != '\0') {
      EXPECT_EQ(row.substr(row.size() - tail.size()), tail) << row;
    }
  }
}

// Three pairs are the limit, and two of them may name the same target. LOOK has no field 2, and
// that gap takes no room, so field 3 starts at 6 + 5 = 11.
TEST_F(DictionaryTest, ThreeCopyPairsAreAccepted) {
  make_dictionary({{"CUST", 1, " 5.0", 'K', 0},
                   {"CUST", 2, " 3.0", 'K', 637, "LOOK(1<-1,2<-3,1<-3)"},
                   {"LOOK", 1, " 5.0", 'K', 0},
                   {"LOOK", 3, " 5.0", 'K', 0}});
  make_message_file();
  start("");
  ASSERT_EQ(load(), -1);
  EXPECT_EQ(dbs::dictionary().edits[2].pairs[2].target, 1);
  EXPECT_EQ(dbs::dictionary().edits[2].pairs[2].offset, 11);
}

// Lookup-block fields whose width gives them no room (the lookup block's own load makes gaps
// of them) used to move later source offsets backwards, even below the record's start, and a
// source far into a wide record overflowed the 16-bit offset; copies then read outside the
// record that was read.
TEST_F(DictionaryTest, CopySourceOffsetsStayInsideTheLookupRecord) {
  const Field key = {"CUST", 1, " 5.0", 'K', 0};
  {
    make_dictionary({key,
                     {"CUST", 2, " 3.0", 'K', 637, "LOOK(2<-3)"},
                     {"LOOK", 1, "-9.0", 'K', 0},
                     {"LOOK", 2, "-9.0", 'K', 0},
                     {"LOOK", 3, " 5.0", 'K', 0},
                     {"LOOK", 4, " 4.0", 'K', 0}});
    make_message_file();
    start("");
    ASSERT_EQ(load(), -1);
    // Fields 1 and 2 count as no room, so field 3 starts right after the prefix at 6. The needed
    // length is 6 + 5 = 11, because field 4 lies beyond the source that is used.
    EXPECT_EQ(dbs::dictionary().edits[2].pairs[0].offset, 6);
    EXPECT_EQ(dbs::dictionary().lookups.front().needed_reclen, 11);
  }
  struct Case {
    const char* what;
    const char* param;
  };
  const Case cases[] = {{"source field without room", "LOOK(2<-2)"},
                        {"source beyond a 16-bit offset", "LOOK(2<-305)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Field> fields = {key, {"CUST", 2, " 3.0", 'K', 637, c.param},
                                 {"LOOK", 1, " 5.0", 'K', 0}, {"LOOK", 2, " 0.0", 'K', 0}};
    // Each of these fields is 99 + 1 + 9 = 109 characters wide. Field 305 would start at 6 + 5 +
    // 302 * 109 = 32929, above 32767, the largest signed 16-bit value, so the load must refuse the
    // pair.
    for (int k = 3; k <= 305; ++k) fields.push_back({"LOOK", k, "99.9", 'K', 0});
    make_dictionary(fields);
    start("*{ENTER}");
    EXPECT_EQ(load(), 1003);
    EXPECT_EQ(cells(24, 1, 4), "A104");
  }
}

// Here the loaded block describes the dictionary file itself, and the hook works out where the
// field on the current record lies. It carries the next free position from call to call, so the
// rows must run in this order. Positions count from 1, so the first field starts at 7; "10.2" is
// 13 wide and takes 12 to 24. The L field gets blanks and does not advance the count, and the
// second field numbered 1 starts again at 7.
TEST_F(DictionaryTest, PositionsHookNumbersTheStoredFieldsOfEachBlock) {
  std::vector<Field> fields;
  for (int k = 1; k <= 21; ++k) {
    const char* width = k == 2 ? " 3.0" : k == 16 ? " 4.0" : k >= 20 ? " 3.0" : " 1.0";
    fields.push_back({"A13B", k, width, k >= 20 ? 'U' : 'K', 0});
  }
  fields.push_back({"A13B", 999, "", 'C', 2});
  make_dictionary(fields);
  make_message_file();
  dbs::set_cb_block_id("A13B   ");
  start("");
  ASSERT_EQ(load(), -1);
  struct Row {
    const char* number;
    const char* width;
    const char* kind;
    const char* start;
    const char* end;
  };
  const Row rows[] = {{"  1", " 5.0", "K", "  7", " 11"}, {"  2", "10.2", "d", " 12", " 24"},
                      {"  3", " 9.0", "L", "   ", "   "}, {"  4", " 2.0", "I", " 25", " 26"},
                      {"  1", " 3.0", "K", "  7", "  9"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.number);
    set_text(dbs::kSelfFieldNo, r.number);
    set_text(dbs::kSelfWidth, r.width);
    set_text(dbs::kSelfKind, r.kind);
    EXPECT_EQ(dbs::dictionary_positions_hook(), 1);
    EXPECT_STREQ(dbs::dictionary().fields[dbs::kSelfStart].buffer, r.start);
    EXPECT_STREQ(dbs::dictionary().fields[dbs::kSelfEnd].buffer, r.end);
  }
  // The hook also runs the lookup refresh on each call, including the one for the field without
  // positions.
  EXPECT_EQ(g_lookups_run, 5);
}

// Takes the block code as an argument and returns false with the message code and its argument in
// a string. No message file is made and start() is not called, so the load has to work without
// either.
TEST_F(DictionaryTest, QuietLoadReportsInsteadOfShowing) {
  make_dictionary({{"CUST", 1, " 5.0", 'K', 0}, {"CUST", 2, "10.2", 'D', 0}});
  std::string error;
  ASSERT_TRUE(dbs::load_dictionary_quiet("CUST", error)) << error;
  EXPECT_EQ(dbs::dictionary().record_length, 24);
  EXPECT_EQ(dbs::dictionary().key_length, 5);
  EXPECT_EQ(dbs::runtime_hooks().composite_key_builder, nullptr);
  EXPECT_FALSE(dbs::load_dictionary_quiet("NONE", error));
  EXPECT_EQ(error, "A103 NONE");
}

}  // namespace
