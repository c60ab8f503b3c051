// Field edits: every edit number against a block built in memory, and the lookup edits
// against small lookup blocks laid out in a temporary directory.
#include "runtime/field_edits.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <forward_list>
#include <fstream>
#include <string>
#include <vector>

#include "storage/btree.h"
#include "sysfiles/call_block.h"
#include "sysfiles/dictionary.h"
#include "storage/fatal.h"
#include "storage/ixfile.h"

namespace dbs {
namespace {

struct TestField {
  int width;
  char kind;
  EditSpec edit;
};

// Lays out the runtime's block as the dictionary load would: entry 0 the record prefix, the
// given fields as 1..n, the terminator; every text blank-padded with a NUL at its width.
void build_block(const std::vector<TestField>& fields) {
  Dictionary& d = dictionary();
  d.fields.clear();
  d.edits.clear();
  d.fields.push_back(FieldDesc{nullptr, kRecordPrefixWidth, 'I'});
  d.edits.push_back(EditSpec{});
  for (const TestField& f : fields) {
    d.fields.push_back(FieldDesc{nullptr, static_cast<uint8_t>(f.width), f.kind});
    d.edits.push_back(f.edit);
  }
  size_t total = 0;
  for (const FieldDesc& f : d.fields) total += f.length + 1u;
  d.text.reset(new char[total]);
  char* p = d.text.get();
  for (FieldDesc& f : d.fields) {
    f.buffer = p;
    std::memset(p, ' ', f.length);
    p[f.length] = '\0';
    p += f.length + 1;
  }
  d.fields.push_back(FieldDesc{nullptr, 0, 0});
  d.edits.push_back(EditSpec{});
  d.highest_field = static_cast<int>(fields.size());
}

void set_text(int field, const std::string& text) {
  FieldDesc& f = dictionary().fields[field];
  std::string padded = text;
  padded.resize(f.length, ' ');
  std::memcpy(f.buffer, padded.data(), f.length);
  f.buffer[f.length] = '\0';
}

std::string text_of(int field) { return dictionary().fields[field].buffer; }

EditSpec edit_spec(int edit, const char* param, int positions, int width) {
  EditSpec e;
  e.edit = static_cast<int16_t>(edit);
  e.int_positions = static_cast<int16_t>(positions);
  e.width = static_cast<int16_t>(width);
  if (edit == 602) {
    int low = 0, high = 0;
    std::sscanf(param, "%d-%d", &low, &high);
    e.pairs[0].target = static_cast<int16_t>(low);
    e.pairs[0].offset = static_cast<int16_t>(high);
  } else if (edit != 236) {
    std::snprintf(e.text_param, sizeof e.text_param, "%s", param);
  }
  return e;
}

class FieldEditsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ixfile_reset();
    dictionary_reset();
    reset_call_block();
    set_cb_user_name("ANNE");
    char tmpl[] = "/tmp/field_edits_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    ixfile_reset();
    dictionary_reset();
    std::filesystem::remove_all(dir_);
  }

  std::string dir_;
};

// ---- the table of edits that need no lookup block ----

struct EditCase {
  int edit;
  const char* param;   // 236: the open period; 602: "low-high"; lists: the text parameter
  int width;           // the field's stored width
  int positions;       // integer positions (WW + 1) of the decimal edits
  bool lookup_variant;
  const char* typed;
  const char* stored;
  const char* code;
  const char* argument;
};

constexpr bool D = false;  // the full runtime
constexpr bool Q = true;   // the lookup runtime

const EditCase kEditCases[] = {
    // time of day: minutes up to 60; blank is midnight; '+' becomes a blank
    {234, "", 4, 0, D, "2360", "2360", "    ", ""},
    {234, "", 4, 0, D, "2400", "2400", "    ", ""},
    {234, "", 4, 0, D, "2401", "2401", "E008", "0 to 2400"},
    {234, "", 4, 0, D, "0061", "0061", "E008", "0 to 2400"},
    {234, "", 4, 0, D, "    ", "   0", "    ", ""},
    {234, "", 4, 0, D, "15  ", "  15", "    ", ""},
    {234, "", 4, 0, D, "+930", " 930", "    ", ""},
    {234, "", 4, 0, D, "-5  ", "-5  ", "E008", "0 to 2400"},
    {234, "", 4, 0, D, "12ab", "12ab", "E008", "0 to 2400"},
    // minutes
    {235, "", 2, 0, D, "60", "60", "    ", ""},
    {235, "", 2, 0, D, "61", "61", "E008", "0 to 60"},
    {235, "", 2, 0, D, "  ", "  ", "E008", "0 to 60"},
    // accounting period, open period 8605; a refused field gets its blank back
    {236, "8605", 4, 0, D, "8604", "8604", "E032", "8605"},
    {236, "8605", 4, 0, D, "8605", "8605", "    ", ""},
    {236, "8605", 4, 0, D, "8613", "8613", "    ", ""},
    {236, "8605", 4, 0, D, "8614", "8614", "E032", "8605"},
    {236, "8605", 4, 0, D, "86 5", "8605", "    ", ""},
    {236, "8605", 4, 0, D, "86 4", "86 4", "E032", "8605"},
    {236, "8605", 4, 0, D, "8700", "8700", "E032", "8605"},
    {236, "8605", 4, 0, D, "86x5", "86x5", "E032", "8605"},
    {236, "", 4, 0, D, "0101", " 101", "    ", ""},
    {236, "", 4, 0, D, "8614", "8614", "E032", "0001"},
    {236, "865", 4, 0, D, "8614", "8614", "E032", " 865"},  // a short open period, "%4.4s"
    // the lookup runtime's period is a year and month, years 80..99, no open period
    {236, "8605", 4, 0, Q, "8604", "8604", "    ", ""},
    {236, "8605", 4, 0, Q, "8600", "8600", "    ", ""},
    {236, "8605", 4, 0, Q, "7900", "7900", "E032", ""},
    {236, "8605", 4, 0, Q, "7912", "7912", "E032", ""},
    {236, "8605", 4, 0, Q, "8613", "8613", "E032", ""},
    {236, "8605", 4, 0, Q, "86 5", "8605", "    ", ""},
    // month and day, February always 29 days
    {237, "", 4, 0, D, "0230", "0230", "E033", ""},
    {237, "", 4, 0, D, "0229", " 229", "    ", ""},
    {237, "", 4, 0, D, "2 5 ", " 2 5", "    ", ""},
    {237, "", 4, 0, D, "0431", "0431", "E033", ""},
    {237, "", 4, 0, D, "1301", "1301", "E033", ""},
    {237, "", 4, 0, D, "1231", "1231", "    ", ""},
    {237, "", 4, 0, D, "    ", "    ", "E033", ""},
    {237, "", 5, 0, D, "1 123", "1 123", "E033", ""},  // a day of three digits is no day
    {237, "", 4, 0, Q, "0229", " 229", "    ", ""},
    // date: MMDDYY, or YYMMDD when the first pair is 80 or more; stored YYMMDD
    {238, "", 6, 0, D, "031586", "86 315", "    ", ""},
    {238, "", 6, 0, D, "860315", "86 315", "    ", ""},
    {238, "", 6, 0, D, " 31586", "86 315", "    ", ""},
    {238, "", 6, 0, D, "31586 ", "86 315", "    ", ""},
    {238, "", 6, 0, D, "3 1586", "3 1586", "E010", "3 1586"},
    {238, "", 6, 0, D, "      ", "      ", "    ", ""},
    {238, "", 6, 0, D, "123200", "123200", "E010", "123200"},
    {238, "", 6, 0, D, "1231x ", "1231x ", "E010", "1231x "},
    {238, "", 6, 0, D, "-31586", "-31586", "E010", "-31586"},
    // the lookup runtime reads MMDDYY only, the digits as typed
    {238, "", 6, 0, Q, "031586", "86 315", "    ", ""},
    {238, "", 6, 0, Q, " 31586", "86 315", "    ", ""},
    {238, "", 6, 0, Q, "860315", "860315", "E010", "860315"},
    {238, "", 6, 0, Q, "3 1586", "3 1586", "E010", "3 1586"},
    {238, "", 6, 0, Q, "      ", "      ", "    ", ""},
    // decimal number, 5 integer positions and 2 decimals (width 8)
    {240, "", 8, 6, D, "12.5", "   12.50", "    ", ""},
    {240, "", 8, 6, D, "12.505", "12.505  ", "E027", ""},
    {240, "", 8, 6, D, "12.500", "   12.50", "    ", ""},
    {240, "", 8, 6, D, "", "    0.00", "    ", ""},
    {240, "", 8, 6, D, "99999.99", "99999.99", "    ", ""},
    {240, "", 8, 6, D, "100000", "100000  ", "E027", ""},
    {240, "", 8, 6, D, "-12.5", "  -12.50", "    ", ""},
    {240, "", 8, 6, D, "  -0", "    0.00", "    ", ""},
    {240, "", 8, 6, D, "+7", "    7.00", "    ", ""},
    {240, "", 8, 6, D, ".5", "    0.50", "    ", ""},
    {240, "", 8, 6, D, "007.25", "    7.25", "    ", ""},
    {240, "", 8, 6, D, "abc", "abc     ", "E013", "ANNE"},
    {240, "", 8, 6, D, "1.2.3", "1.2.3   ", "E013", "ANNE"},
    {240, "", 8, 6, D, "- 5", "- 5     ", "E013", "ANNE"},
    {240, "", 8, 6, D, "1 2", "1 2     ", "E013", "ANNE"},
    {240, "", 8, 6, D, "-", "-       ", "E013", "ANNE"},
    // a field without decimals (5 positions): D is 0
    {240, "", 5, 6, D, "12", "   12", "    ", ""},
    {240, "", 5, 6, D, "12.0", "   12", "    ", ""},
    {240, "", 5, 6, D, "12.5", "12.5 ", "E027", ""},
    // optional decimal number; the lookup runtime does not know edit 241
    {241, "", 8, 6, D, "", "        ", "    ", ""},
    {241, "", 8, 6, D, "3", "    3.00", "    ", ""},
    {241, "", 8, 6, D, "x", "x       ", "E013", "ANNE"},
    {241, "", 8, 6, Q, "x", "x       ", "    ", ""},
    {240, "", 8, 6, Q, "", "    0.00", "    ", ""},
    // yes or no
    {255, "", 1, 0, D, "Y", "Y", "    ", ""},
    {255, "", 1, 0, D, "N", "N", "    ", ""},
    {255, "", 1, 0, D, "y", "y", "E007", "Y or N."},
    {255, "", 1, 0, D, " ", " ", "E007", "Y or N."},
    // letter lists
    {601, "ABC", 2, 0, D, "B", "B ", "    ", ""},
    {601, "ABC", 2, 0, D, "D", "D ", "E007", "A, B, C"},
    {603, "XY", 1, 0, D, " ", " ", "E007", "X, Y"},
    {603, "X", 1, 0, D, "Q", "Q", "E007", "X"},
    // number in a range: limits 1 and 10, two decimals (width 5); every formatting failure
    // reads as not a number
    {602, "1-10", 5, 3, D, "10.9", "10.90", "    ", ""},
    {602, "1-10", 5, 3, D, "1", " 1.00", "    ", ""},
    {602, "1-10", 5, 3, D, "11", "11   ", "E008", "1 and 10"},
    {602, "1-10", 5, 3, D, "0.5", "0.5  ", "E008", "1 and 10"},
    {602, "1-10", 5, 3, D, "abc", "abc  ", "E013", "ANNE"},
    {602, "1-10", 5, 3, D, "1.234", "1.234", "E013", "ANNE"},
    {602, "-5-5", 5, 3, D, "-4.5", "-4.50", "    ", ""},
    // text list: the field's whole text must be one of the list
    {638, "NY|NJ|CT", 2, 0, D, "NJ", "NJ", "    ", ""},
    {638, "NY|NJ|CT", 2, 0, D, "CT", "CT", "    ", ""},
    {638, "NY|NJ|CT", 2, 0, D, "Y|", "Y|", "E007", "NY|NJ|CT"},
    {638, "NY|NJ|CT", 2, 0, D, "|N", "|N", "E007", "NY|NJ|CT"},
    {638, "NY|NJ|CT", 2, 0, D, "NX", "NX", "E007", "NY|NJ|CT"},
    {638, "NY|NJ|CT", 2, 0, D, "N", "N ", "E007", "NY|NJ|CT"},
    {638, "ABC|DEF", 3, 0, D, "C|D", "C|D", "E007", "ABC|DEF"},
    // numbers outside the table are no edit
    {0, "", 4, 0, D, "ab", "ab  ", "    ", ""},
    {999, "", 4, 0, D, "ab", "ab  ", "    ", ""},
};

TEST_F(FieldEditsTest, EditTable) {
  for (const EditCase& c : kEditCases) {
    SCOPED_TRACE(testing::Message() << "edit " << c.edit << (c.lookup_variant ? " (lookup)" : "")
                                    << " typed '" << c.typed << "'");
    build_block({{c.width, 'k', edit_spec(c.edit, c.param, c.positions, c.width)}});
    set_cb_period(c.edit == 236 ? c.param : "");
    set_text(1, c.typed);
    EditOutcome out = apply_edit(EditRequest{1, 'A', c.lookup_variant});
    EXPECT_EQ(text_of(1), c.stored);
    EXPECT_STREQ(out.code, c.code);
    EXPECT_EQ(out.argument, c.argument);
    EXPECT_EQ(out.accepted(), std::strcmp(c.code, "    ") == 0);
  }
}

TEST_F(FieldEditsTest, FieldNumbersOutsideTheBlockAreAccepted) {
  build_block({{4, 'k', edit_spec(234, "", 0, 0)}});
  set_text(1, "9999");
  for (int field : {0, 2, 3, -1}) {
    EditOutcome out = apply_edit(EditRequest{field, 'A', false});
    EXPECT_TRUE(out.accepted()) << field;
  }
  EXPECT_EQ(text_of(1), "9999");
}

// ---- format_decimal on its own: the decimals come from width and positions ----

TEST_F(FieldEditsTest, FormatDecimalWidthsAndDecimals) {
  struct Case {
    const char* text;
    int positions, width;
    int result;
    const char* work;
    const char* code;
  } cases[] = {
      {"10", 11, 13, 0, "        10.00", "    "},  // 10 positions, 2 decimals
      {"10", 11, 10, 0, "        10", "    "},     // 10 positions, none
      {"1.5", 2, 3, 0, "1.5", "    "},            // 1 position, 1 decimal
      {"12.5", 2, 3, -1, "", "E027"},             // too wide for 1 position
      {"-1.5", 2, 3, -1, "", "E027"},             // the sign needs room too
      {"0.05", 4, 6, 0, "  0.05", "    "},
      {"12345678901234567.25", 18, 20, 0, "12345678901234567.25", "    "},  // no rounding
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    std::string work;
    EditOutcome out;
    EXPECT_EQ(format_decimal(text.data(), c.positions, c.width, work, out), c.result);
    if (c.result == 0) {
      EXPECT_EQ(work, c.work);
    }
    EXPECT_STREQ(out.code, c.code);
  }
}

// ---- lookups ----

// A lookup block LKUP: prefix, code (3, the key), name (10), city (8): record length 27.
// A composite lookup block LKCP: prefix, region (2) + number (3) as the key, description (6).
class LookupEditsTest : public FieldEditsTest {
 protected:
  static constexpr int kLkupReclen = 27;
  static constexpr int kNameOffset = 9;
  static constexpr int kCityOffset = 19;
  static constexpr int kLkcpReclen = 17;
  static constexpr int kDescOffset = 11;

  void SetUp() override {
    FieldEditsTest::SetUp();
    make_lookup_block("LKUP", 3, kLkupReclen,
                      {"Y  0  101Acme Corp Boston  ", "Y  0  102Bolt Ltd  Denver  ",
                       "Y  0  103Gone      Nowhere "});
    blank_record("LKUP", 2, kLkupReclen);
    make_lookup_block("LKCP", 5, kLkcpReclen, {"Y  0  NE101Widget", "Y  0  SW101Gadget"});
  }

  // Creates name.ISI and name.TXT in the temp dir and adds the records through the file
  // layer, then closes the file.
  void make_lookup_block(const std::string& name, int keylen, int reclen,
                         const std::vector<std::string>& records) {
    std::string base = dir_ + "/" + name;
    IxIndex icb;
    ix_create(icb, (base + ".ISI").c_str(), keylen, 0);
    ASSERT_EQ(ix_ok, 1);
    ix_close(icb);
    std::ofstream(base + ".TXT", std::ios::binary).close();
    writers_.emplace_front();
    IxFile& writer = writers_.front();
    ASSERT_EQ(register_indexed(writer, base, reclen, keylen, "TXT", "ISI"), 0);
    for (const std::string& r : records) {
      ASSERT_EQ(static_cast<int>(r.size()), reclen);
      std::string bytes = r;
      FieldDesc list[] = {{bytes.data(), static_cast<uint8_t>(reclen), 'I'}, {nullptr, 0, 0}};
      add_record(writer, list, r.substr(kRecordPrefixWidth, keylen).c_str());
    }
    close_indexed(writer);
  }

  // Deletes record `index` in the data file only, leaving its index entry in place.
  void blank_record(const std::string& name, int index, int reclen) {
    std::fstream f(dir_ + "/" + name + ".TXT", std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<long>(index) * (reclen + 2));
    f << std::string(reclen, '\0');
  }

  // A LookupFile of the runtime's dictionary for the block, opened with the given record
  // length (the needed record length of its copy pairs).
  LookupFile* open_lookup(const std::string& name, int keylen, int reclen) {
    Dictionary& d = dictionary();
    d.lookups.emplace_front();
    LookupFile& lf = d.lookups.front();
    std::snprintf(lf.code, sizeof lf.code, "%s", name.c_str());
    lf.needed_reclen = static_cast<int16_t>(reclen);
    lf.keylen = static_cast<int16_t>(keylen);
    EXPECT_EQ(register_indexed(lf.file, dir_ + "/" + name, reclen, keylen, "TXT", "ISI"), 0);
    return &lf;
  }

  static EditSpec lookup_spec(int edit, LookupFile* lf, std::vector<CopyPair> pairs,
                              const char* key_fields = "", int positions = 0, int width = 0) {
    EditSpec e = edit_spec(edit, key_fields, positions, width);
    e.lookup = lf;
    for (size_t i = 0; i < pairs.size(); ++i) e.pairs[i] = pairs[i];
    return e;
  }

  std::forward_list<IxFile> writers_;
};

TEST_F(LookupEditsTest, ReadRawByKey) {
  LookupFile* lf = open_lookup("LKUP", 3, kLkupReclen);
  const char* raw = nullptr;
  ASSERT_EQ(read_raw_by_key(*lf, raw, "102"), 0);
  EXPECT_EQ(raw, record_buffer());
  EXPECT_STREQ(raw, "Y  0  102Bolt Ltd  Denver  ");
  raw = nullptr;
  EXPECT_NE(read_raw_by_key(*lf, raw, "104"), 0);  // not in the index
  EXPECT_NE(read_raw_by_key(*lf, raw, "103"), 0);  // indexed, record deleted
  EXPECT_NE(read_raw_by_key(*lf, raw, "10"), 0);   // padded with a blank: "10 "
  EXPECT_EQ(raw, nullptr);
  // A key longer than the index's is cut to it.
  EXPECT_EQ(read_raw_by_key(*lf, raw, "101xyz"), 0);
}

TEST_F(LookupEditsTest, ReadRawByKeyReadsOnlyTheNeededLeadingPart) {
  // Opened with the needed length of a copy of the name: the city and the CR LF are not read.
  LookupFile* lf = open_lookup("LKUP", 3, kCityOffset);
  const char* raw = nullptr;
  ASSERT_EQ(read_raw_by_key(*lf, raw, "101"), 0);
  EXPECT_STREQ(raw, "Y  0  101Acme Corp ");
  ASSERT_EQ(read_raw_by_key(*lf, raw, "102"), 0);
  EXPECT_STREQ(raw, "Y  0  102Bolt Ltd  ");
}

TEST_F(LookupEditsTest, ReadRawByKeyFindsARecordAnotherProgramAddedSinceTheLastLookup) {
  LookupFile* lf = open_lookup("LKUP", 3, kLkupReclen);
  const char* raw = nullptr;
  ASSERT_EQ(read_raw_by_key(*lf, raw, "101"), 0);  // the index's nodes are now cached
  // Another user adds a customer through a file pair of their own.
  IxFile other;
  ASSERT_EQ(register_indexed(other, dir_ + "/LKUP", kLkupReclen, 3, "TXT", "ISI"), 0);
  std::string rec = "Y  0  104New Firm  Austin  ";
  FieldDesc list[] = {{rec.data(), static_cast<uint8_t>(kLkupReclen), 'I'}, {nullptr, 0, 0}};
  add_record(other, list, "104");
  close_indexed(other);
  ASSERT_EQ(read_raw_by_key(*lf, raw, "104"), 0);
  EXPECT_STREQ(raw, "Y  0  104New Firm  Austin  ");
}

TEST_F(LookupEditsTest, ReadRawByKeyFailuresOfTheDataFileAreFatal) {
  LookupFile* lf = open_lookup("LKUP", 3, kLkupReclen);
  auto status_of_read = [&](const char* key) {
    const char* raw = nullptr;
    try {
      read_raw_by_key(*lf, raw, key);
    } catch (const RestartSignal& s) {
      return s.status;
    }
    return -1;
  };
  // The file ends inside the second record: the index points at a record cut short.
  std::filesystem::resize_file(dir_ + "/LKUP.TXT", kLkupReclen + 2 + 10);
  EXPECT_EQ(status_of_read("101"), -1);
  EXPECT_EQ(status_of_read("102"), 13);
  // A file that cannot be reopened.
  close_indexed(lf->file);
  std::filesystem::remove(dir_ + "/LKUP.TXT");
  EXPECT_EQ(status_of_read("101"), 7);
}

// Block: 1 code (k, the lookup field), 2 name (D), 3 city (I). The copy pairs name the city
// before the name, so the source offsets come in descending order.
struct CopyCase {
  int edit;
  char command;
  bool lookup_variant;
  const char* typed;
  const char* code;
  const char* name;  // field 2 afterwards (it holds "old name" before)
  const char* city;  // field 3 afterwards (it holds "old" before)
};

const CopyCase kCopyCases[] = {
    {637, 'A', D, "101", "    ", "Acme Corp ", "Boston  "},
    {637, 'C', D, "101", "    ", "old name  ", "Boston  "},  // kind D kept during Change
    {637, 'I', D, "102", "    ", "old name  ", "Denver  "},
    {637, 'C', Q, "102", "    ", "Bolt Ltd  ", "Denver  "},  // the lookup runtime copies always
    {637, 'I', Q, "101", "    ", "Acme Corp ", "Boston  "},
    {637, 'A', D, "104", "E026", "old name  ", "old     "},  // not found: nothing copied
    {637, 'A', D, "103", "E026", "old name  ", "old     "},  // deleted record
    {636, 'A', D, "101", "    ", "old name  ", "old     "},  // no copies
    {636, 'A', D, "   ", "E026", "old name  ", "old     "},
};

TEST_F(LookupEditsTest, LookupWithCopies) {
  LookupFile* lf = open_lookup("LKUP", 3, kLkupReclen);
  for (const CopyCase& c : kCopyCases) {
    SCOPED_TRACE(testing::Message() << "edit " << c.edit << " command " << c.command
                                    << (c.lookup_variant ? " (lookup)" : "") << " key '"
                                    << c.typed << "'");
    std::vector<CopyPair> pairs;
    if (c.edit == 637) pairs = {{3, kCityOffset}, {2, kNameOffset}};
    build_block({{3, 'k', lookup_spec(c.edit, lf, pairs)}, {10, 'D', {}}, {8, 'I', {}}});
    set_text(1, c.typed);
    set_text(2, "old name");
    set_text(3, "old");
    EditOutcome out = apply_edit(EditRequest{1, c.command, c.lookup_variant});
    EXPECT_STREQ(out.code, c.code);
    EXPECT_EQ(out.argument, out.accepted() ? "" : "LKUP");
    EXPECT_EQ(text_of(1), std::string(c.typed));
    EXPECT_EQ(text_of(2), c.name);
    EXPECT_EQ(text_of(3), c.city);
  }
}

TEST_F(LookupEditsTest, CopyTargetsOfOtherWidths) {
  // The lookup file holds only the part up to the end of the name. A target wider than its
  // source takes the characters that follow in the record, and is blank-filled where the
  // part read ends; a narrower target takes the first characters.
  LookupFile* lf = open_lookup("LKUP", 3, kCityOffset);
  build_block({{3, 'k', lookup_spec(637, lf, {{2, kNameOffset}, {3, kNameOffset + 5}, {4, 3}})},
               {4, 'D', {}},
               {12, 'I', {}},
               {6, 'K', {}}});
  set_text(1, "101");
  EditOutcome out = apply_edit(EditRequest{1, 'A', false});
  EXPECT_TRUE(out.accepted());
  EXPECT_EQ(text_of(2), "Acme");
  EXPECT_EQ(text_of(3), "Corp        ");
  EXPECT_EQ(text_of(4), "0  101");
}

TEST_F(LookupEditsTest, NumericLookupFormatsFirst) {
  // Field 1 has 3 positions and no decimals: typed "7" becomes "  7", which is no key.
  LookupFile* lf = open_lookup("LKUP", 3, kLkupReclen);
  struct Case {
    const char* typed;
    const char* stored;
    const char* code;
    const char* argument;
    const char* city;
  } cases[] = {
      {"101", "101", "    ", "", "Boston  "},
      {"7", "  7", "E026", "LKUP", "old     "},
      {"1.5", "1.5", "E027", "", "old     "},
      {"abc", "abc", "E013", "ANNE", "old     "},
      {"   ", "   ", "E026", "LKUP", "old     "},  // blank: not formatted, looked up as is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    build_block({{3, 'k', lookup_spec(639, lf, {{2, kCityOffset}}, "", 4, 3)}, {8, 'I', {}}});
    set_text(1, c.typed);
    set_text(2, "old");
    EditOutcome out = apply_edit(EditRequest{1, 'C', false});
    EXPECT_EQ(text_of(1), c.stored);
    EXPECT_STREQ(out.code, c.code);
    EXPECT_EQ(out.argument, c.argument);
    EXPECT_EQ(text_of(2), c.city);
  }
}

TEST_F(LookupEditsTest, CompositeKeyLookups) {
  // Block: 1 a field that is not part of the key, 2 region (K), 3 number (k, the lookup
  // field, key fields "2|3"), 4 description (D).
  LookupFile* lf = open_lookup("LKCP", 5, kLkcpReclen);
  struct Case {
    int edit;
    char command;
    const char* region;
    const char* number;
    const char* code;
    const char* description;
  } cases[] = {
      {647, 'A', "SW", "101", "    ", "Gadget"},
      {647, 'A', "NE", "101", "    ", "Widget"},
      {647, 'C', "SW", "101", "    ", "old   "},  // kind D kept during Change
      {647, 'A', "NW", "101", "E026", "old   "},
      {646, 'A', "NE", "101", "    ", "old   "},
      {646, 'A', "NE", "102", "E026", "old   "},
      {649, 'A', "SW", "101", "    ", "Gadget"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.edit << " " << c.command << " " << c.region
                                    << c.number);
    std::vector<CopyPair> pairs;
    if (c.edit != 646) pairs = {{4, kDescOffset}};
    build_block({{2, 'K', {}},
                 {2, 'K', {}},
                 {3, 'k', lookup_spec(c.edit, lf, pairs, "2|3", 4, 3)},
                 {6, 'D', {}}});
    set_text(1, "zz");
    set_text(2, c.region);
    set_text(3, c.number);
    set_text(4, "old");
    EditOutcome out = apply_edit(EditRequest{3, c.command, false});
    EXPECT_STREQ(out.code, c.code);
    EXPECT_EQ(out.argument, out.accepted() ? "" : "LKCP");
    EXPECT_EQ(text_of(4), c.description);
  }
}

}  // namespace
}  // namespace dbs
