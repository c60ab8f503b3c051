// Data entry in whole dbrun runs on the demo installation: defaults, LF skip-rest, edits with
// their messages and override rules, auto-jump, stepping back and abandoning.
#include <gtest/gtest.h>

#include <string>

#include <cstdio>
#include <cstring>

#include "sysfiles/call_block.h"
#include "sysfiles/dictionary.h"
#include "sysfiles/screen_format.h"
#include "program/status_screens.h"
#include "runtime/data_entry.h"
#include "runtime/runtime_state.h"
#include "tests/support/headless_screen.h"
#include "tests/support/records.h"
#include "sysfiles/named_file.h"

namespace records_test {
namespace {

using DataEntry = RecordScenario;
using dbrun_test::RunResult;

std::string padded(const std::string& s, size_t width) {
  std::string out = s.substr(0, width);
  out.resize(width, ' ');
  return out;
}

// A small block of our own: a key, three yes/no fields with the three override flags (the
// first two logged in the change history) and a work field that is typed but never stored.
const std::vector<DictField> kTestBlock = {
    {.number = 1, .name = "KEY", .width = 4, .kind = 'K'},
    {.number = 2, .name = "STRICT", .width = 1, .kind = 'K', .edit = 255,
     .override_flag = 'Y', .history = 'Y'},
    {.number = 3, .name = "LOOSE", .width = 1, .kind = 'K', .edit = 255, .history = 'Y'},
    {.number = 4, .name = "QUIET", .width = 1, .kind = 'K', .edit = 255, .override_flag = 'N'},
    {.number = 5, .name = "WORK", .width = 3, .kind = 'U'},
};
constexpr int kTestReclen = 13;

dbs::ScreenFormat test_screen() {
  dbs::ScreenFormat s;
  s.header = dbs::make_screen_header("TEST", "MAIN", "");
  for (int f = 1; f <= 5; ++f) {
    s.items.push_back(dbs::make_field_item("TEST", "MAIN", 5 * f, 'V', 6 + f, 28, f, 6 + f, 5));
  }
  return s;
}

TEST_F(DataEntry, AddAppliesDefaultsAndTodayAndLineFeedSkipsTypingButNotTheEdits) {
  // LF at ZIP: the rest is only edited. The credit edit makes 0.00 of the blank, the date
  // default "*" is today (MMDDYY) stored as YYMMDD, ACTIVE gets its default; the blank sales
  // rep fails its edit, and after the message the field is typed again.
  RunResult r = run_with_call_block(
      "dbrun", customers("MAIN"),
      "A{ENTER}99999{ENTER}Test Name{ENTER}1 Main St{ENTER}Albany{ENTER}NY{ENTER}{LF}"
      "{SNAP}{ENTER}B{ENTER}Y{ENTER}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_FALSE(r.snaps.empty());
  EXPECT_NE(r.row(0, 24).find("A, B, C, D, E"), std::string::npos) << r.row(0, 24);
  EXPECT_EQ(r.row(0, 14).substr(27, 6), "26 3 4") << "default shown after its edit";

  const std::string expected = "Y  0  99999" + padded("Test Name", 24) + padded("1 Main St", 24) +
                               padded("Albany", 16) + "NY" + "     " + "      0.00" + "26 3 4" +
                               "Y" + "B";
  EXPECT_EQ(find_record(read_records(data_path("CUST"), kCustReclen), kCustNo, "99999"),
            expected);
  EXPECT_EQ(dbs::cb_counter(0, dbs::kCounterAdded), 1);
  EXPECT_EQ(check(), 0);
}

TEST_F(DataEntry, AutoJumpLeavesAFullFieldWithoutEnter) {
  struct Case {
    const char* name;
    std::string before_key;  // keys typed after the command, before the key
    std::string prefs;       // keys typed before the command
    std::string name_shown;
  };
  // The user status screen sets the preference: destination kept, keep-data kept, jump Y.
  const std::string jump_on = "{F4}{ENTER}{ENTER}Y{ENTER}";
  const Case cases[] = {
      {"auto-jump on", "", jump_on, "Jump Test"},
      {"auto-jump off", "", "", ""},
      // Set from inside the key field: the field it returns to already jumps.
      {"auto-jump set from a field", jump_on, "", "Jump Test"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = run_with_call_block(
        "dbrun", customers("MAIN"),
        c.prefs + "A{ENTER}" + c.before_key + "99998Jump Test{ENTER}{SNAP}{F2}{F10}");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_FALSE(r.snaps.empty());
    EXPECT_EQ(r.row(0, 8).substr(27, 24), padded(c.name_shown, 24));
    EXPECT_EQ(find_record(read_records(data_path("CUST"), kCustReclen), kCustNo, "99998"), "")
        << "F2 abandons the Add";
  }
  EXPECT_EQ(check(), 0);
}

TEST_F(DataEntry, OverrideFlagDecidesWhetherYAcceptsARefusedValue) {
  add_block("TEST", kTestBlock);
  add_screen(test_screen());
  // STRICT (flag Y): the reply Y is refused, the field is asked again. LOOSE (blank): Y
  // accepts X. QUIET (flag N): no message at all. WORK is typed but not stored.
  dbrun_test::CallBlockFields cb;
  cb.block = "TEST1";
  cb.screen = "MAIN";
  RunResult r = run_with_call_block(
      "dbrun", cb,
      "A{ENTER}T001{ENTER}X{ENTER}{SNAP}Y{ENTER}{SNAP}N{ENTER}X{ENTER}{SNAP}Y{ENTER}Z{ENTER}"
      "{SNAP}abc{ENTER}Y{ENTER}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_GE(r.snaps.size(), 4u);
  EXPECT_NE(r.row(0, 24).find("Y or N."), std::string::npos) << r.row(0, 24);
  EXPECT_EQ(r.row(1, 24).find("Y or N."), std::string::npos) << "the message is answered";
  EXPECT_EQ(r.row(1, 8).substr(27, 1), " ") << "the refused value is taken back";
  // Only where Y accepts does the message say so.
  EXPECT_EQ(r.row(0, 24).find("accept anyway"), std::string::npos) << r.row(0, 24);
  EXPECT_NE(r.row(2, 24).find("Y or N. (Y = accept anyway)"), std::string::npos) << r.row(2, 24);
  EXPECT_EQ(r.row(3, 10).substr(27, 1), "Z");
  EXPECT_EQ(r.row(3, 11).substr(27, 3), "   ") << "WORK is being typed";

  EXPECT_EQ(find_record(read_records(data_path("TEST"), kTestReclen), 6, "T001"),
            "Y  0  T001NXZ");
  EXPECT_EQ(check(), 0);
}

// The demo left every override flag blank, so "E013 That is not a valid number" answered
// with Y (a natural "OK") stored the customer number abc; its key and coded fields now
// refuse the override.
TEST_F(DataEntry, TheDemosKeyAndCodedFieldsCannotBeOverridden) {
  RunResult r = run_with_call_block(
      "dbrun", customers("MAIN"),
      "A{ENTER}abc{ENTER}{SNAP}Y{ENTER}{SNAP}99996{ENTER}Name{ENTER}{ENTER}{ENTER}ZZ{ENTER}"
      "{SNAP}Y{ENTER}{F2}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_GE(r.snaps.size(), 3u);
  EXPECT_NE(r.row(0, 24).find("E013"), std::string::npos) << r.row(0, 24);
  EXPECT_EQ(r.row(0, 24).find("accept anyway"), std::string::npos) << r.row(0, 24);
  EXPECT_EQ(r.row(1, 7).substr(27, 5), "     ") << "abc is taken back, the key asked again";
  EXPECT_NE(r.row(2, 24).find("E007"), std::string::npos) << r.row(2, 24);
  const auto records = read_records(data_path("CUST"), kCustReclen);
  EXPECT_EQ(find_record(records, kCustNo, "abc  "), "");
  EXPECT_EQ(find_record(records, kCustNo, "99996"), "");
  EXPECT_EQ(check(), 0);
}

// Keys from outside (a terminal, a key script): NUL and keys of 0x80 and above are not
// stored, a field takes no more than its width, and a control key is kept as a byte that the
// screen draws as a glyph.
TEST_F(DataEntry, HostileKeysAreDroppedOrKeptWithinTheField) {
  struct Case {
    const char* what;
    std::string typed;
    const char* shown;  // the name field as the screen shows it
  };
  const Case cases[] = {
      {"NUL and bytes over 127", std::string("N\0a", 3) + "\xC3\xBCm\xFF" + "e", "Name"},
      {"past the width", "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234", "ABCDEFGHIJKLMNOPQRSTUVWX"},
      // The snapshot shows the glyph (an arrow) as '#'.
      {"an escape sequence", "x\x1B[2J", "x#[2J"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = run_with_call_block("dbrun", customers("MAIN"),
                                      "A{ENTER}99990{ENTER}" + c.typed + "{SNAP}{ENTER}{F2}{F10}");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_FALSE(r.snaps.empty());
    EXPECT_EQ(r.row(0, 8).substr(27, 24), padded(c.shown, 24)) << r.row(0, 8);
  }
}

TEST_F(DataEntry, F1StepsBackToThePreviousFieldAndAbandonsAtTheFirst) {
  // Change of 10004: F1 at City goes back to Street, which is typed again.
  RunResult r = run_with_call_block(
      "dbrun", customers("MAIN"),
      "C{ENTER}10004{ENTER}{ENTER}{ENTER}{F1}1 New Street{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}"
      "{ENTER}{ENTER}{ENTER}Y{ENTER}"
      // Add: F1 at the first field after the key ends the command without a repaint.
      "A{ENTER}99997{ENTER}{F1}{SNAP}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string rec = find_record(read_records(data_path("CUST"), kCustReclen), kCustNo,
                                      "10004");
  ASSERT_FALSE(rec.empty());
  EXPECT_EQ(rec.substr(kCustStreet, 24), padded("1 New Street", 24));
  EXPECT_EQ(rec.substr(kCustCity, 16), padded("Newark", 16));
  EXPECT_EQ(dbs::cb_counter(0, dbs::kCounterChanged), 1);

  ASSERT_FALSE(r.snaps.empty());
  EXPECT_NE(r.row(-2, 24).find("Add Change"), std::string::npos) << "back at the command bar";
  EXPECT_EQ(find_record(read_records(data_path("CUST"), kCustReclen), kCustNo, "99997"), "");
  EXPECT_EQ(check(), 0);
}

// The target-field entry in process, on a block of four fields: 1 kind K, 2 kind L, 3 kind
// I shown by an 'I' item, 4 kind D.
class TargetEntry : public dbs_test::HeadlessScreen {
 protected:
  void SetUp() override {
    dbrun::runtime_state_reset();
    dbrun::entry_state_reset();
    dbs::dictionary_reset();
    dbs::status_screen_state_reset();
    dbs::Dictionary& d = dbs::dictionary();
    const struct {
      const char* text;
      char kind;
    } fields[] = {{"Y  0  ", 'I'}, {"AAAA", 'K'}, {"BB", 'L'}, {"CCC", 'I'}, {"DDD", 'D'}};
    texts_.clear();
    for (const auto& f : fields) texts_.emplace_back(f.text);
    for (size_t i = 0; i < texts_.size(); ++i) {
      d.fields.push_back({texts_[i].data(), static_cast<uint8_t>(texts_[i].size()), fields[i].kind});
    }
    d.fields.push_back({nullptr, 0, ' '});
    d.edits.resize(d.fields.size());
    d.highest_field = 4;
    dbrun::RuntimeState& rt = dbrun::runtime_state();
    const char kinds[] = {'V', 'V', 'I', 'V'};
    for (int f = 1; f <= 4; ++f) {
      std::snprintf(rt.items[f - 1], sizeof rt.items[f - 1], "%c%02d%03d%03d  NN", kinds[f - 1],
                    6 + f, 28, f);
    }
    rt.item_count = 4;
    rt.current_command = 'S';
  }
  void TearDown() override {
    dbs::dictionary_reset();
    dbrun::runtime_state_reset();
    dbs_test::HeadlessScreen::TearDown();
  }
  std::string field(int f) const { return texts_[static_cast<size_t>(f)].c_str(); }

  std::vector<std::string> texts_;
};

TEST_F(TargetEntry, FirstTypedFieldEndsTheEntryAndNamesTheField) {
  struct Case {
    char mode;
    const char* keys;
    int chosen;         // 0: nothing chosen
    const char* text;   // the chosen field's text afterwards
  };
  const Case cases[] = {
      {'S', "{ENTER}{ENTER}x{ENTER}", 3, "x  "},  // an 'I' item takes part
      {'P', "{ENTER}zz{ENTER}", 3, "zz "},        // mode P leaves out kind L
      {'S', "{LF}q{ENTER}", 2, "q "},             // LF passes a field like ENTER
      {'S', "{ENTER}{F1}k{ENTER}", 1, "k   "},    // F1 steps back to the key field
      {'S', "{ENTER}{ENTER}{ENTER}{ENTER}", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    SetUp();
    start(c.keys);
    dbrun::entry_state().chosen_field = 0;
    dbrun::enter_fields(1, 4, c.mode);
    EXPECT_EQ(dbrun::entry_state().chosen_field, c.chosen);
    if (c.chosen != 0) {
      EXPECT_EQ(field(c.chosen), c.text);
      EXPECT_EQ(cells(6 + c.chosen, 28, static_cast<int>(std::strlen(c.text))), c.text);
    } else {
      EXPECT_EQ(field(1) + field(2) + field(3) + field(4), "AAAABBCCCDDD") << "nothing changes";
    }
  }
}

}  // namespace
}  // namespace records_test
