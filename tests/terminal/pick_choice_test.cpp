#include "terminal/pick_choice.h"

#include <gtest/gtest.h>

#include <string>

#include "terminal/field_input.h"
#include "terminal/screen.h"
#include "tests/support/headless_screen.h"

namespace {

using dbs_test::HeadlessScreen;

const char* const kLabels[] = {"Add", "Change", "Delete", "Inquire"};
const char kLetters[] = "ACDI";

// What row 24 looked like each time F2 was pressed during a choice.
struct BarShot {
  std::string text;
  std::string reverse;  // 'R' where the cell is in reverse video, '.' elsewhere
};
std::vector<BarShot> g_shots;

int snap_bar(int) {
  BarShot s;
  for (int c = 0; c < 80; ++c) {
    const plat::Cell& cell = plat::video().cells[23][c];
    s.text += static_cast<char>(cell.ch);
    s.reverse += cell.attr == 0x70 ? 'R' : '.';
  }
  g_shots.push_back(s);
  return 0;
}

class PickChoiceTest : public HeadlessScreen {
 protected:
  void begin(const char* keys) {
    start(keys);
    g_shots.clear();
    dbs::fkey_bind_call(2, snap_bar, 0);
    dbs::fkey_bind_abandon(1);
  }
  // The bar as placed from column `start` (1-based), padded to 80 columns.
  static std::string bar_at(int start, const std::string& text) {
    std::string row(80, ' ');
    row.replace(static_cast<size_t>(start - 1), text.size(), text);
    return row;
  }
  static std::string marks_at(int start, int len) {
    std::string row(80, '.');
    row.replace(static_cast<size_t>(start - 1), static_cast<size_t>(len), std::string(len, 'R'));
    return row;
  }
  char reply[2] = {'?', '\0'};
};

TEST_F(PickChoiceTest, CentresBarAndHighlightsFirstEnabled) {
  begin("{F2}{RIGHT}{F2}{ENTER}");
  // "Add Change Delete Inquire " is 26 wide: it starts at column 40 - 13.
  EXPECT_EQ(dbs::pick_choice(24, 60, reply, kLabels, kLetters, "YYYY"), 0);
  ASSERT_EQ(g_shots.size(), 2u);
  EXPECT_EQ(g_shots[0].text, bar_at(27, "Add Change Delete Inquire "));
  EXPECT_EQ(g_shots[0].reverse, marks_at(27, 3));
  EXPECT_EQ(g_shots[1].reverse, marks_at(31, 6));
  EXPECT_STREQ(reply, "C");
  // Row 24 is cleared, then the letter is written at (row, col).
  EXPECT_EQ(row_text(24), bar_at(60, "C"));
}

TEST_F(PickChoiceTest, MovesWithWrapAround) {
  struct MoveCase {
    const char* keys;
    const char* enabled;
    const char* reply;
  };
  const MoveCase cases[] = {
      {"{LEFT}{ENTER}", "YYYY", "I"},                          // wraps to the last
      {"{RIGHT}{RIGHT}{RIGHT}{RIGHT}{ENTER}", "YYYY", "A"},    // wraps to the first
      {"  {ENTER}", "YYYY", "D"},                               // blank is Right
      {"{RIGHT}{LEFT}{LEFT}{ENTER}", "YYYY", "I"},
      {"{RIGHT}{ENTER}", "YNYY", "D"},                          // Change is skipped
      {"{LEFT}{LEFT}{ENTER}", "YNYN", "A"},
      {"{ENTER}", "NNYY", "D"},                                 // starts at the first enabled
      {"xz{UP}{HOME}{ENTER}", "YYYY", "A"},                     // other keys are ignored
  };
  for (const MoveCase& mc : cases) {
    SCOPED_TRACE(testing::Message() << mc.keys << " " << mc.enabled);
    begin(mc.keys);
    EXPECT_EQ(dbs::pick_choice(24, 1, reply, kLabels, kLetters, mc.enabled), 0);
    EXPECT_STREQ(reply, mc.reply);
    EXPECT_EQ(plat::headless_keys_left(), 0);
  }
}

TEST_F(PickChoiceTest, LetterChoosesEnabledLabel) {
  begin("{RIGHT}{F2}cxi");
  EXPECT_NE(dbs::pick_choice(4, 22, reply, kLabels, kLetters, "YNYY"), 0);
  EXPECT_STREQ(reply, "I");  // "c" belongs to a disabled label and is ignored
  ASSERT_EQ(g_shots.size(), 1u);
  EXPECT_EQ(g_shots[0].text, bar_at(31, "Add Delete Inquire "));
  EXPECT_EQ(g_shots[0].reverse, marks_at(35, 6));
  EXPECT_EQ(cells(4, 22, 1), "I");
  EXPECT_EQ(row_text(24), std::string(80, ' '));
  EXPECT_EQ(bells(), 0);
}

TEST_F(PickChoiceTest, AbandonLeavesEmptyReply) {
  begin("{RIGHT}{F1}");
  EXPECT_EQ(dbs::pick_choice(24, 70, reply, kLabels, kLetters, "YYYY"), 0);
  EXPECT_STREQ(reply, "");
  EXPECT_TRUE(dbs::fkey_table()[1].pressed);
  EXPECT_EQ(row_text(24), std::string(80, ' '));
}

TEST_F(PickChoiceTest, SpecialKeyAbandons) {
  begin("{BS}");
  dbs::fkey_bind_abandon(dbs::kFkeySpecial, 8);
  EXPECT_EQ(dbs::pick_choice(24, 70, reply, kLabels, kLetters, "YYYY"), 0);
  EXPECT_STREQ(reply, "");
  EXPECT_TRUE(dbs::fkey_table()[dbs::kFkeySpecial].pressed);
}

TEST_F(PickChoiceTest, RefusesWithoutShowingAnything) {
  const std::string l39(39, 'x');
  const std::string l38(38, 'y');
  const char* const wide[] = {l39.c_str(), l39.c_str()};    // 40 + 40 columns
  const char* const widest[] = {l39.c_str(), l38.c_str()};  // 40 + 39 columns
  begin("{ENTER}");
  paint(24, 1, "keep");
  EXPECT_EQ(dbs::pick_choice(24, 1, reply, kLabels, kLetters, "NNNN"), -1);
  EXPECT_EQ(dbs::pick_choice(24, 1, reply, kLabels, kLetters, ""), -1);
  EXPECT_EQ(dbs::pick_choice(24, 1, reply, wide, "AB", "YY"), -1);
  EXPECT_EQ(cells(24, 1, 5), "keep ");
  EXPECT_EQ(plat::headless_keys_left(), 1);
  // 79 columns still fit, from column 1.
  g_shots.clear();
  begin("{F2}{ENTER}");
  EXPECT_EQ(dbs::pick_choice(24, 80, reply, widest, "AB", "YY"), 0);
  ASSERT_EQ(g_shots.size(), 1u);
  EXPECT_EQ(g_shots[0].text, l39 + " " + l38 + "  ");
  EXPECT_STREQ(reply, "A");
}

}  // namespace
