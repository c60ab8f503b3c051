// The field information screen in process: the help texts of a dictionary record placed row
// by row, the screen's endings, and a field without a dictionary record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "program/status_screens.h"
#include "tests/support/program_fixture.h"

namespace dbs_test {
namespace {

// Runs the field information screen in process against dictionary records for fields 1, 3 and 4 of
// block CUST, then reads the painted cells back. The fixture writes the records and fills the
// shared screen state. A test then passes its keys to start, sets the field number in that state
// and calls field_info_screen. The call either returns -1 or ends the program with a status that
// fatal_status catches.
struct DictText {
  int offset;
  std::string text;
};

// A 297-character dictionary record of block CUST with the given texts placed.
std::string dict_record(int field, const std::vector<DictText>& texts) {
  // Starting from blanks makes a text that is not placed read as an empty help text, which the
  // tests for fields 3 and 4 rely on.
  std::string rec(dbs::kDictRecordLength, ' ');
  char head[32];
  // The six characters before CUST put the key at offset 6, in the same form that key() builds:
  // field 1 gives "CUST  1".
  std::snprintf(head, sizeof head, "Y  0  CUST%3d", field);
  rec.replace(0, std::strlen(head), head);
  // Each text overwrites as many characters as it has, so the record keeps its length as long as
  // offset plus size stays within it.
  for (const DictText& t : texts) rec.replace(t.offset, t.text.size(), t.text);
  return rec;
}

std::string key(int field) {
  char k[16];
  std::snprintf(k, sizeof k, "CUST%3d", field);
  return k;
}

class FieldInfoScreen : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    make_message_file();
    make_pair(dbs::kDictionaryFileCode, dbs::kDictKeyLength);
    // Field 1 has all the help texts but a blank override flag; 3 and 4 have only prompt, edit
    // number and flag, N and Y. Field 9 is left out for the missing-record case.
    add_records(dbs::kDictionaryFileCode, dbs::kDictRecordLength, dbs::kDictKeyLength,
                {{key(1), dict_record(1, {{dbs::kDictPromptOffset, "Customer number"},
                                         {dbs::kDictTypeOffset, "N"},
                                         {dbs::kDictLegalOffset, "1 to 99999"},
                                         {dbs::kDictNote1Offset, "The key of the block"},
                                         {dbs::kDictNote2Offset, "Second note"},
                                         {dbs::kDictNote3Offset, "Third note 5"},
                                         {dbs::kDictSampleOffset, "  120"},
                                         {dbs::kDictEditOffset, "240"}})},
                 {key(3), dict_record(3, {{dbs::kDictPromptOffset, "* Street"},
                                         {dbs::kDictEditOffset, "638"},
                                         {dbs::kDictOverrideOffset, "N"}})},
                 {key(4), dict_record(4, {{dbs::kDictPromptOffset, "City"},
                                         {dbs::kDictEditOffset, "601"},
                                         {dbs::kDictOverrideOffset, "Y"}})}});
    // The state outlives a test, so it is reset before the block and template type are set; the
    // other order would wipe them.
    dbs::status_screen_state_reset();
    dbs::status_screen_state().field_code = "CUST";
    dbs::status_screen_state().template_type = '1';
  }
};

TEST_F(FieldInfoScreen, EveryHelpTextOnItsRow) {
  start("{ENTER}");
  dbs::status_screen_state().field_number = 1;
  EXPECT_EQ(dbs::field_info_screen(0), -1);
  EXPECT_TRUE(dbs::fkey_table()[5].pressed);
  EXPECT_EQ(cells(3, 34, 17), "FIELD INFORMATION");
  // The width equals the length of the expected text, here 21 for the dotted label plus 15 for the
  // value. Values therefore start at column 27, where the second and third notes also stand
  // without a label.
  EXPECT_EQ(cells(6, 6, 36), "Field Prompt ....... Customer number");
  EXPECT_EQ(cells(6, 55, 15), "Field Number: 1");
  EXPECT_EQ(cells(8, 6, 31), "Legal Values ....... 1 to 99999");
  EXPECT_EQ(cells(10, 6, 41), "Usage Notes ........ The key of the block");
  EXPECT_EQ(cells(11, 27, 11), "Second note");
  EXPECT_EQ(cells(12, 27, 12), "Third note 5");
  // The stored sample is "  120", and its leading blanks are shown as they are.
  EXPECT_EQ(cells(14, 6, 26), "Sample Input .......   120");
  EXPECT_EQ(attr_at(16, 1), 0x70) << "reverse bar";
  EXPECT_EQ(cells(18, 6, 28), "Field Type ......... Numeric");
  EXPECT_EQ(cells(20, 6, 24), "Edit Number ........ 240");
  EXPECT_EQ(cells(21, 6, 69),
            "This field's edit may be overridden by typing 'Y' at the edit message");
  EXPECT_EQ(attr_at(23, 1), 0x70);
}

TEST_F(FieldInfoScreen, BlankHelpShowsOnlyPromptNumberTypeAndEditLines) {
  start("{ENTER}{ENTER}");
  dbs::status_screen_state().field_number = 3;
  EXPECT_EQ(dbs::field_info_screen(0), -1);
  EXPECT_EQ(cells(6, 6, 27), "Field Prompt ....... Street") << "leading \"* \" not shown";
  EXPECT_EQ(row_text(8), std::string(80, ' '));
  // With no help texts the bar moves from row 16 up to row 8, and the lines below it keep their
  // distance: type from 18 to 10, edit from 20 to 12.
  EXPECT_EQ(attr_at(8, 1), 0x70) << "the bar follows at once";
  EXPECT_EQ(cells(10, 6, 34), "Field Type ......... Alpha-Numeric");
  // Override flag N: no edits, whatever the edit number says.
  EXPECT_EQ(cells(12, 6, 34), "No edits are applied to this field");

  start("{ENTER}");
  dbs::status_screen_state().field_number = 4;
  EXPECT_EQ(dbs::field_info_screen(0), -1);
  EXPECT_EQ(cells(13, 6, 38), "This field's edit cannot be overridden");
}

TEST_F(FieldInfoScreen, EndsWithRedrawOnOtherBlocksAndA023ForAMissingField) {
  start("{ENTER}");
  dbs::status_screen_state().template_type = 'X';
  dbs::status_screen_state().field_number = 1;
  // Field 1 has a record, so the template type alone brings about this ending.
  EXPECT_EQ(fatal_status([] { dbs::field_info_screen(0); }), 1001);

  start("{ENTER}");
  // The type goes back to '1' first, or the call would end with 1001 again before showing what a
  // missing record does.
  dbs::status_screen_state().template_type = '1';
  dbs::status_screen_state().field_number = 9;
  // Bound before the call so that the check afterwards can tell whether the binding survives the
  // fatal ending.
  dbs::fkey_bind_abandon(1);
  EXPECT_EQ(fatal_status([] { dbs::field_info_screen(0); }), 1002);
  EXPECT_EQ(dbs::fkey_table()[1].kind, dbs::FkeyKind::Abandon) << "bindings restored";
}

}  // namespace
}  // namespace dbs_test
