/*
 * Checks the screen and keyboard layer against an in-memory display: calls on dbs change the state
 * in dbs::screen() and the cells and cursor in plat::video(), and the tests read both back. Each
 * ScreenTest case calls start() before anything else, with the keys to be typed as its argument.
 * Flag words, positions and operation bits mostly go in through screen_control, set_attr_flags and
 * show_text, and tables of cases walk through their combinations. The key translation test needs
 * no screen and passes key pairs straight to translate_key.
 */
#include "terminal/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/keys.h"
#include "tests/support/headless_screen.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/video.h"

namespace {

using dbs_test::HeadlessScreen;

// Adds nothing to the fixture; it only gives these tests their own suite name.
class ScreenTest : public HeadlessScreen {};

// The attribute a write gets after each flag word, starting from light grey on black.
TEST_F(ScreenTest, AttributeFlagsOnAndOff) {
  // The flag word is the complete wanted state, not a change to it: 0x02 after 0x08 means reverse
  // off and bright on.
  struct Step {
    int flags;
    uint8_t attr;
  };
  struct FlagCase {
    const char* name;
    std::vector<Step> steps;
  };
  // Low four bits are the foreground, high four the background. Reverse moves the foreground up,
  // so 0x07 becomes 0x70; with bright first, 0x0F becomes 0xF0. Blink gives 0x87, and moving that
  // up four bits leaves 0x70 in the byte. Invisible copies the background colour into the
  // foreground, hence 0x77 while reversed and 0x00 otherwise.
  const FlagCase cases[] = {
      {"bright", {{0x02, 0x0F}, {0x00, 0x07}}},
      {"blink", {{0x20, 0x87}, {0x00, 0x07}}},
      {"reverse", {{0x08, 0x70}, {0x00, 0x07}}},
      {"invisible", {{0x04, 0x00}, {0x00, 0x07}}},
      {"underline", {{0x10, 0x01}, {0x00, 0x07}}},
      {"invisible in reverse", {{0x08, 0x70}, {0x0C, 0x77}, {0x08, 0x70}, {0x00, 0x07}}},
      {"underline in reverse", {{0x08, 0x70}, {0x18, 0x71}, {0x08, 0x70}}},
      // Bright acts before reverse, so it lands in the background; off undoes both.
      {"bright then reverse", {{0x0A, 0xF0}, {0x00, 0x07}}},
      // Blink acts before reverse and is shifted out of the byte.
      {"blink then reverse", {{0x28, 0x70}, {0x00, 0x07}}},
      // Reverse acts before invisible and underline.
      {"reverse then underline", {{0x18, 0x71}, {0x00, 0x07}}},
      // Only changed bits act: the same word twice changes nothing.
      {"repeated word", {{0x08, 0x70}, {0x08, 0x70}, {0x00, 0x07}}},
      {"swap reverse for bright", {{0x08, 0x70}, {0x02, 0x0F}, {0x00, 0x07}}},
  };
  for (const FlagCase& fc : cases) {
    SCOPED_TRACE(fc.name);
    // A fresh start for each case matters because "underline in reverse" ends with reverse still
    // on, which would otherwise leak into the next case.
    start("");
    int col = 1;
    for (const Step& st : fc.steps) {
      dbs::set_attr_flags(st.flags);
      EXPECT_EQ(dbs::screen().attr_flags, st.flags);
      EXPECT_EQ(dbs::show_text(3, col, "x"), 1);
      EXPECT_EQ(attr_at(3, col), st.attr) << "after flags " << st.flags;
      // Each step writes in its own column, so a cell shows the attribute of exactly one step.
      ++col;
    }
  }
}

// A screen attribute with a background (yellow on blue) lost its background after one
// reverse-video field: the shift left pushed the blue out of the byte for good.
TEST_F(ScreenTest, ReverseOffGivesBackTheBackgroundOfTheScreenAttribute) {
  struct Step {
    int flags;
    uint8_t attr;
  };
  struct ColourCase {
    const char* name;
    uint8_t start;
    std::vector<Step> steps;
  };
  // With 0x1E, reverse gives 0xE0 and the blue 1 is no longer in the byte, so reverse off can only
  // return to 0x1E if the background was kept elsewhere. Invisible in reverse takes three bits of
  // the background: 0xE becomes 6, giving 0xE6. Taking invisible off again yields 0xE1, with the
  // kept background 1 as foreground.
  const ColourCase cases[] = {
      {"reverse", 0x1E, {{0x08, 0xE0}, {0x00, 0x1E}, {0x08, 0xE0}, {0x00, 0x1E}}},
      {"reverse and invisible", 0x1E, {{0x0C, 0xE6}, {0x08, 0xE1}, {0x00, 0x1E}}},
      {"bright in reverse", 0x17, {{0x08, 0x70}, {0x0A, 0x78}, {0x00, 0x17}}},
  };
  for (const ColourCase& cc : cases) {
    SCOPED_TRACE(cc.name);
    start("");
    // The start byte must be set while no flag is on, because the background to be restored is the
    // one present when reverse is switched on.
    dbs::set_attr_byte(cc.start);
    for (const Step& st : cc.steps) {
      dbs::set_attr_flags(st.flags);
      EXPECT_EQ(dbs::screen().attr, st.attr) << "after flags " << st.flags;
    }
  }
  // A byte set while reverse is on is the whole picture: reverse off only shifts it back.
  start("");
  dbs::set_attr_byte(0x1E);
  dbs::set_attr_flags(0x08);
  dbs::set_attr_byte(0x70);
  dbs::set_attr_flags(0);
  EXPECT_EQ(dbs::screen().attr, 0x07);
}

TEST_F(ScreenTest, HideCursorAndAttributeByte) {
  start("");
  // Flag 0x01 acts on the cursor shape alone: a start line of 15 above an end line of 0 hides it,
  // and the attribute stays 7.
  dbs::set_attr_flags(0x01);
  EXPECT_EQ(plat::video().cursor_start, 15);
  EXPECT_EQ(plat::video().cursor_end, 0);
  EXPECT_EQ(dbs::screen().attr, 7);
  dbs::set_attr_flags(0);
  EXPECT_EQ(plat::video().cursor_start, 6);
  EXPECT_EQ(plat::video().cursor_end, 7);

  dbs::set_attr_byte(12);
  dbs::show_text(2, 1, "E");
  EXPECT_EQ(attr_at(2, 1), 12);
  // Initialisation brings back attribute 7 and flag word 0.
  dbs::set_attr_flags(0x08);
  EXPECT_EQ(dbs::screen_control(-1, 1, 0, 0), 0);
  EXPECT_EQ(dbs::screen().attr, 7);
  EXPECT_EQ(dbs::screen().attr_flags, 0);
  EXPECT_EQ(dbs::screen().columns, 80);
}

TEST_F(ScreenTest, InitialisationInGraphicsMode) {
  start("");
  // The mode is changed before the initialising call, which reads it and picks attribute 0 instead
  // of 7.
  plat::bios_set_mode(4);
  EXPECT_EQ(dbs::screen_control(-1, 1, 0, 0), 0);
  EXPECT_EQ(dbs::screen().mode, 4);
  EXPECT_EQ(dbs::screen().attr, 0);
  // No cursor shape is set in graphics modes.
  plat::bios_set_cursor_shape(1, 2);
  dbs::set_attr_flags(0x01);
  dbs::set_attr_flags(0);
  EXPECT_EQ(plat::video().cursor_start, 1);
  EXPECT_EQ(plat::video().cursor_end, 2);
}

TEST_F(ScreenTest, PositionChecks) {
  struct PosCase {
    int row, col, result, cursor_row, cursor_col;
  };
  // Zero is accepted only as the pair 0,0, which keeps the current position; a single zero is
  // refused. Row -2 lands on row 2, while row -1 is left out here because it asks for
  // initialisation.
  const PosCase cases[] = {
      {24, 0, -1, 10, 10}, {0, 5, -1, 10, 10},  {26, 1, -1, 10, 10}, {1, 81, -1, 10, 10},
      {3, -2, -1, 10, 10}, {25, 80, 0, 25, 80}, {1, 1, 0, 1, 1},     {0, 0, 0, 10, 10},
      {-2, 7, 0, 2, 7},
  };
  start("");
  for (const PosCase& pc : cases) {
    SCOPED_TRACE(testing::Message() << pc.row << "," << pc.col);
    // Puts the cursor at a known place first, so that a refused call can be seen to leave it
    // there.
    dbs::screen_control(10, 10, 0, 0);
    EXPECT_EQ(dbs::screen_control(pc.row, pc.col, 0, 0), pc.result);
    EXPECT_EQ(cursor_row(), pc.cursor_row);
    EXPECT_EQ(cursor_col(), pc.cursor_col);
    if (pc.result == 0) {
      EXPECT_EQ(dbs::screen().row, pc.cursor_row);
      EXPECT_EQ(dbs::screen().col, pc.cursor_col);
    }
  }
}

TEST_F(ScreenTest, RefusedPositionLeavesAttributesAlone) {
  start("");
  // The position is judged before flags and operations: reverse is requested here, yet attribute
  // and flag word keep their values.
  EXPECT_EQ(dbs::screen_control(24, 0, 0x08, 0x04), -1);
  EXPECT_EQ(dbs::screen().attr, 7);
  EXPECT_EQ(dbs::screen().attr_flags, 0);
  EXPECT_EQ(plat::video().cells[0][0].ch, ' ');
}

// Clears and scrolls on a screen whose row r is filled with the letter 'a' + r - 1.
TEST_F(ScreenTest, ClearsAndScrolls) {
  // For the two scroll operations, 0x08 and 0x10, row and col are the first and last row of the
  // band rather than a position, so the cursor is expected to stay at 10,10.
  struct OpCase {
    const char* name;
    int row, col, flags, ops;
    int cursor_row, cursor_col;
    std::vector<std::string> rows;  // expected rows 1..25, "" meaning unchanged
    uint8_t fill_attr = 7;
  };
  const std::string blank(80, ' ');
  auto row_of = [](int r) { return std::string(80, static_cast<char>('a' + r - 1)); };
  // Slot 0 is unused so that the row number is the index. A row expected to be blank must be given
  // as 80 spaces, since an empty string stands for unchanged.
  auto expect_rows = [&](std::initializer_list<std::pair<int, std::string>> changed) {
    std::vector<std::string> rows(26);
    for (const auto& [r, text] : changed) rows[r] = text;
    return rows;
  };
  // Clearing includes the cursor's own cell: from column 20, 19 letters stay and 61 blanks follow.
  // A band whose first row lies below its last, 6 to 4, scrolls nothing and still returns 0.
  const OpCase cases[] = {
      {"clear line from cursor", 24, 20, 0, 0x01, 24, 20,
       expect_rows({{24, row_of(24).substr(0, 19) + std::string(61, ' ')}})},
      {"clear from row 23 down", 23, 1, 0, 0x02, 23, 1,
       expect_rows({{23, blank}, {24, blank}, {25, blank}})},
      {"clear below from mid-line", 22, 41, 0, 0x02, 22, 41,
       expect_rows({{22, row_of(22).substr(0, 40) + std::string(40, ' ')},
                    {23, blank},
                    {24, blank},
                    {25, blank}})},
      {"scroll band up", 3, 5, 0, 0x08, 10, 10,
       expect_rows({{3, row_of(4)}, {4, row_of(5)}, {5, blank}})},
      {"scroll band down", 3, 5, 0, 0x10, 10, 10,
       expect_rows({{3, blank}, {4, row_of(3)}, {5, row_of(4)}})},
      {"empty band", 6, 4, 0, 0x08, 10, 10, expect_rows({})},
  };
  for (const OpCase& oc : cases) {
    SCOPED_TRACE(oc.name);
    start("");
    for (int r = 1; r <= 25; ++r) paint(r, 1, row_of(r));
    dbs::screen_control(10, 10, 0, 0);
    EXPECT_EQ(dbs::screen_control(oc.row, oc.col, oc.flags, oc.ops), 0);
    EXPECT_EQ(cursor_row(), oc.cursor_row);
    EXPECT_EQ(cursor_col(), oc.cursor_col);
    for (int r = 1; r <= 25; ++r) {
      EXPECT_EQ(row_text(r), oc.rows[r].empty() ? row_of(r) : oc.rows[r]) << "row " << r;
    }
  }
}

TEST_F(ScreenTest, ClearScreenWithoutMovingAndInReverse) {
  start("");
  paint(1, 1, "top");
  paint(25, 78, "end");
  dbs::screen_control(10, 10, 0, 0);
  EXPECT_EQ(dbs::screen_control(0, 0, 0, 0x04), 0);
  EXPECT_EQ(row_text(1), std::string(80, ' '));
  EXPECT_EQ(row_text(25), std::string(80, ' '));
  EXPECT_EQ(cursor_row(), 10);
  EXPECT_EQ(cursor_col(), 10);

  // Flags take effect before the operation, so the cleared cells carry the reversed attribute
  // 0x70.
  EXPECT_EQ(dbs::screen_control(0, 0, 0x08, 0x04), 0);
  EXPECT_EQ(attr_at(1, 1), 0x70);
  EXPECT_EQ(attr_at(25, 80), 0x70);
  EXPECT_EQ(dbs::screen_control(0, 0, 0, 0), 0);
  EXPECT_EQ(dbs::screen().attr, 7);
}

// Counts from the day of the month and drops the hundredths, so both times must lie in the same
// month. From day 5 at 23:59:59 to day 6 at 00:00:01 it gives 518401 - 518399 = 2.
int64_t seconds_of(const plat::DosDateTime& t) {
  return ((t.day * 24 + t.hour) * 60 + t.minute) * 60 + t.second;
}

TEST_F(ScreenTest, PauseWaitsTwoSecondsThenClears) {
  struct PauseCase {
    const char* name;
    plat::DosDateTime start;
  };
  const PauseCase cases[] = {
      {"morning", plat::DosDateTime{2026, 1, 5, 1, 9, 7, 0, 0}},
      {"mid-second", plat::DosDateTime{2026, 1, 5, 1, 9, 7, 0, 60}},
      {"across midnight", plat::DosDateTime{2026, 1, 5, 1, 23, 59, 59, 0}},
  };
  for (const PauseCase& pc : cases) {
    SCOPED_TRACE(pc.name);
    start("");
    plat::clock_set_virtual(pc.start);
    paint(24, 1, std::string(80, 'm'));
    // 33 is 0x20 + 0x01: the pause, then the clear from the cursor to the end of the line. Columns
    // 20 to 80 are the 61 blanks expected below.
    EXPECT_EQ(dbs::screen_control(24, 20, 0, 33), 0);
    const plat::DosDateTime now = plat::clock_now();
    const int64_t elapsed = seconds_of(now) - seconds_of(pc.start);
    // Up to 3 is allowed because whole seconds are compared, and a start in mid-second can cross
    // one more second boundary.
    EXPECT_GE(elapsed, 2);
    EXPECT_LE(elapsed, 3);
    EXPECT_EQ(row_text(24), std::string(19, 'm') + std::string(61, ' '));
  }
}

// The result counts what was consumed on the way: the leading BEL is left out (2 for "\aHi"), the
// line feed is included (5 for "ab\ncd"), and text cut at column 80 does not count (3 of 6).
TEST_F(ScreenTest, ShowText) {
  start("");
  // Column advance: the next text at the current position follows on.
  EXPECT_EQ(dbs::show_text(5, 10, "abc"), 3);
  EXPECT_EQ(dbs::screen().row, 5);
  EXPECT_EQ(dbs::screen().col, 13);
  EXPECT_EQ(dbs::show_text(0, 0, "de"), 2);
  EXPECT_EQ(dbs::screen().col, 15);
  EXPECT_EQ(cells(5, 10, 6), "abcde ");
  EXPECT_EQ(cursor_col(), 15);

  // A leading BEL rings and is not written.
  EXPECT_EQ(dbs::show_text(6, 1, "\aHi"), 2);
  EXPECT_EQ(bells(), 1);
  EXPECT_EQ(cells(6, 1, 3), "Hi ");

  // A line feed goes to the start of the next line.
  EXPECT_EQ(dbs::show_text(8, 5, "ab\ncd"), 5);
  EXPECT_EQ(cells(8, 5, 3), "ab ");
  EXPECT_EQ(cells(9, 1, 3), "cd ");

  // Texts are written in the current attribute.
  dbs::set_attr_flags(0x08);
  dbs::show_text(10, 1, "R");
  dbs::set_attr_flags(0);
  EXPECT_EQ(attr_at(10, 1), 0x70);

  // Nothing is written right of column 80.
  EXPECT_EQ(dbs::show_text(11, 78, "abcdef"), 3);
  EXPECT_EQ(cells(11, 78, 3), "abc");
  EXPECT_EQ(row_text(12), std::string(80, ' '));
}

TEST_F(ScreenTest, ShowTextRefusesBadPositions) {
  start("");
  dbs::screen_control(10, 10, 0, 0);
  // Unlike screen_control, show_text takes row -1 as a bad position, not as initialisation.
  const int bad[][2] = {{0, 3}, {3, 0}, {26, 1}, {1, 81}, {-1, 1}};
  for (const auto& p : bad) {
    // The leading BEL shows that the position is checked before any of the text is handled: a
    // refused call must not ring either.
    EXPECT_EQ(dbs::show_text(p[0], p[1], "\axyz"), -1) << p[0] << "," << p[1];
  }
  EXPECT_EQ(bells(), 0);
  EXPECT_EQ(cursor_row(), 10);
  EXPECT_EQ(cursor_col(), 10);
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(row_text(r), std::string(80, ' '));
}

TEST(KeysTest, TranslationTable) {
  struct KeyCase {
    plat::BiosKey key;
    int code;
  };
  // A non-zero ascii value decides alone; the scan code counts only when ascii is 0. Function keys
  // run in sequence, so scan 0x40, five past F1 at 0x3B, gives 0xD2 + 5 = 0xD7. Scans 0x3A and
  // 0x45 lie just outside the F1 to F10 range and must come back as unknown.
  const KeyCase cases[] = {
      {{'a', 0x1E}, 'a'},         {{13, 0x1C}, dbs::kKeyEnter}, {{0xE9, 0}, 0xE9},
      {{0, 0x48}, dbs::kKeyUp},   {{0, 0x50}, dbs::kKeyDown},   {{0, 0x4B}, dbs::kKeyLeft},
      {{0, 0x4D}, dbs::kKeyRight}, {{0, 0x47}, dbs::kKeyHome},  {{0, 0x4F}, dbs::kKeyEnd},
      {{0, 0x49}, dbs::kKeyPgUp}, {{0, 0x51}, dbs::kKeyPgDn},   {{0, 0x77}, dbs::kKeyCtrlHome},
      {{0, 0x75}, dbs::kKeyCtrlEnd}, {{0, 0x52}, dbs::kKeyIns}, {{0, 0x53}, dbs::kKeyDel},
      {{0, 0x74}, dbs::kKeyCtrlRight}, {{0, 0x73}, dbs::kKeyCtrlLeft},
      {{0, 0x3B}, dbs::kKeyF1},   {{0, 0x40}, 0xD7},            {{0, 0x44}, dbs::kKeyF10},
      {{0, 0x45}, dbs::kKeyUnknown}, {{0, 0x3A}, dbs::kKeyUnknown}, {{0, 0}, dbs::kKeyUnknown},
  };
  for (const KeyCase& kc : cases) {
    EXPECT_EQ(dbs::translate_key(kc.key), kc.code)
        << "ascii " << int(kc.key.ascii) << " scan " << int(kc.key.scan);
  }
}

// Both calls take keys from the same queue and remove them, so alternating them must return the
// four keys in typing order. A fifth read throws instead of waiting.
TEST_F(ScreenTest, ReadAndPollKeys) {
  start("{F1}{CHOME}x{ENTER}");
  EXPECT_EQ(dbs::read_key(), dbs::kKeyF1);
  EXPECT_EQ(dbs::poll_key(), dbs::kKeyCtrlHome);
  EXPECT_EQ(dbs::read_key(), 'x');
  EXPECT_EQ(dbs::poll_key(), dbs::kKeyEnter);
  EXPECT_THROW(dbs::read_key(), plat::KeyInputExhausted);
}

}  // namespace
