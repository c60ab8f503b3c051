/*
 * Drives the in-memory text screen through its scroll, write, cursor, teletype and mode services,
 * then checks cells, attributes, the cursor and the bell count. The screen is one shared state
 * behind video(), so a test that touches it starts with video_reset() or fill_rows() and inherits
 * nothing from the test before. Some tests also write straight into the cells to set up a case.
 * The last ones check the character table and the UTF-8 conversion that turn rows into text.
 */
#include "platform/video.h"

#include <gtest/gtest.h>

#include <string>

namespace plat {
namespace {

// Fills every row with its own letter ('A' for row 0 ...) in attribute 7.
void fill_rows() {
  // The loop writes cells alone, so the reset is what puts back the cursor and the bell count. A
  // letter found later tells which row it came from: 'D' is 'A' + 3, row 3.
  video_reset();
  for (int r = 0; r < kScreenRows; ++r)
    for (int c = 0; c < kScreenCols; ++c) video().cells[r][c] = Cell{uint8_t('A' + r), 7};
}

char ch_at(int r, int c) { return static_cast<char>(video().cells[r][c].ch); }

TEST(VideoScroll, UpMovesOnlyTheWindowAndBlanksTheBottomInTheGivenAttribute) {
  fill_rows();
  // The arguments are line count, top, left, bottom, right and attribute: rows 2 to 5, columns 10
  // to 20, up by one. Row 4 therefore shows old row 5 ('F').
  bios_scroll_up(1, 2, 10, 5, 20, 0x1F);
  EXPECT_EQ(ch_at(1, 15), 'B');   // above the window
  EXPECT_EQ(ch_at(2, 15), 'D');   // row 3 moved up
  EXPECT_EQ(ch_at(4, 20), 'F');
  EXPECT_EQ(ch_at(5, 10), ' ');   // new bottom line
  EXPECT_EQ(video().cells[5][10].attr, 0x1F);
  EXPECT_EQ(ch_at(2, 9), 'C');    // left of the window
  EXPECT_EQ(ch_at(2, 21), 'C');   // right of the window
  EXPECT_EQ(ch_at(6, 15), 'G');   // below the window
}

TEST(VideoScroll, DownMovesOnlyTheWindowAndBlanksTheTop) {
  fill_rows();
  // Rows 2 and 3 are blanked, row 4 takes old row 2 ('C'), and row 24 takes old row 22 ('W').
  bios_scroll_down(2, 2, 0, 24, 79, 0x70);
  EXPECT_EQ(ch_at(1, 0), 'B');
  EXPECT_EQ(ch_at(2, 0), ' ');
  EXPECT_EQ(ch_at(3, 79), ' ');
  EXPECT_EQ(video().cells[3][79].attr, 0x70);
  EXPECT_EQ(ch_at(4, 0), 'C');
  EXPECT_EQ(ch_at(24, 0), 'W');
}

TEST(VideoScroll, ZeroOrTooManyLinesClearAndWindowsAreClipped) {
  // The window is four rows high, so 4 is the smallest count that leaves nothing to move, 99 goes
  // past it, and 0 means clear the whole window.
  for (int lines : {0, 4, 99}) {
    fill_rows();
    bios_scroll_up(lines, 1, 0, 4, 79, 0x07);
    for (int r = 1; r <= 4; ++r) EXPECT_EQ(ch_at(r, 40), ' ') << lines;
    EXPECT_EQ(ch_at(5, 40), 'F') << lines;
  }
  fill_rows();
  bios_scroll_down(0, 20, 70, 40, 120, 0x07);  // clipped to rows 20..24, cols 70..79
  EXPECT_EQ(ch_at(24, 79), ' ');
  EXPECT_EQ(ch_at(20, 69), 'U');
  fill_rows();
  bios_scroll_up(1, 30, 0, 40, 79, 0x07);  // wholly off the screen: nothing changes
  EXPECT_EQ(ch_at(24, 0), 'Y');
}

TEST(VideoWrite, CharAttrRunsAcrossRowEndsStopsAtScreenEndAndKeepsTheCursor) {
  video_reset();
  bios_set_cursor(3, 78);
  bios_write_char_attr('x', 0x4E, 3);
  EXPECT_EQ(ch_at(3, 78), 'x');
  EXPECT_EQ(ch_at(3, 79), 'x');
  EXPECT_EQ(ch_at(4, 0), 'x');
  EXPECT_EQ(video().cells[4][0].attr, 0x4E);
  EXPECT_EQ(ch_at(4, 1), ' ');
  int r, c;
  bios_get_cursor(r, c);
  EXPECT_EQ(r, 3);
  EXPECT_EQ(c, 78);
  bios_set_cursor(24, 79);
  // One cell is left before the end of the screen, so 49 of the 50 copies are dropped; none may
  // wrap round to row 0.
  bios_write_char_attr('y', 7, 50);
  EXPECT_EQ(ch_at(24, 79), 'y');
  EXPECT_EQ(ch_at(0, 0), ' ');
}

TEST(VideoWrite, ReadCharShowsNulAsBlankAndCursorIsClamped) {
  video_reset();
  video().cells[0][0].ch = 0;
  EXPECT_EQ(bios_read_char(), ' ');
  video().cells[0][1].ch = 0xCD;
  bios_set_cursor(0, 1);
  EXPECT_EQ(bios_read_char(), 0xCD);
  bios_set_cursor(40, -3);
  int r, c;
  bios_get_cursor(r, c);
  EXPECT_EQ(r, 24);
  EXPECT_EQ(c, 0);
  video().row = 99;  // set behind the services' back: writes still stay on the screen
  video().col = -5;
  bios_teletype('k');
  EXPECT_EQ(ch_at(24, 0), 'k');
}

TEST(VideoTeletype, ControlCharactersAndWrapping) {
  struct Case {
    const char* name;
    int row, col;
    std::string bytes;
    int want_row, want_col;
    int want_bells;
  };
  // In the wrapping case 'a' fills column 79 and sends the cursor to (3, 0); 'b' is written there
  // and leaves it at (3, 1).
  const Case cases[] = {
      {"bel rings, writes nothing", 2, 5, "\a", 2, 5, 1},
      {"bs moves left", 2, 5, "\b\b", 2, 3, 0},
      {"bs stops at column 0", 2, 0, "\b", 2, 0, 0},
      {"cr returns to column 0", 2, 5, "\r", 2, 0, 0},
      {"lf keeps the column", 2, 5, "\n", 3, 5, 0},
      {"text advances", 2, 5, "ab", 2, 7, 0},
      {"wraps at the row end", 2, 79, "ab", 3, 1, 0},
  };
  for (const Case& tc : cases) {
    video_reset();
    bios_set_cursor(tc.row, tc.col);
    for (char b : tc.bytes) bios_teletype(static_cast<uint8_t>(b));
    int r, c;
    bios_get_cursor(r, c);
    EXPECT_EQ(r, tc.want_row) << tc.name;
    EXPECT_EQ(c, tc.want_col) << tc.name;
    EXPECT_EQ(video().bells, tc.want_bells) << tc.name;
  }
  video_reset();
  bios_set_cursor(2, 79);
  video().cells[2][79].attr = 0x1E;
  bios_teletype('z');
  EXPECT_EQ(ch_at(2, 79), 'z');
  EXPECT_EQ(video().cells[2][79].attr, 0x1E);  // teletype keeps the cell's attribute
  EXPECT_EQ(screen_row_utf8(2).find('\a'), std::string::npos);
}

TEST(VideoTeletype, LineFeedOnTheBottomRowScrollsTheWholeScreen) {
  fill_rows();
  // The other cells hold attribute 7, so finding 0x17 at column 0 of the new bottom row shows that
  // the blank line takes its colour from the cursor's cell.
  video().cells[24][3].attr = 0x17;
  bios_set_cursor(24, 3);
  bios_teletype('\n');
  int r, c;
  bios_get_cursor(r, c);
  EXPECT_EQ(r, 24);
  EXPECT_EQ(c, 3);
  EXPECT_EQ(ch_at(0, 0), 'B');
  EXPECT_EQ(ch_at(23, 0), 'Y');
  EXPECT_EQ(ch_at(24, 0), ' ');
  EXPECT_EQ(video().cells[24][0].attr, 0x17);

  fill_rows();
  bios_set_cursor(24, 79);
  bios_teletype('!');  // wrapping off the last cell scrolls too
  EXPECT_EQ(ch_at(23, 79), '!');
  EXPECT_EQ(ch_at(24, 0), ' ');
  bios_get_cursor(r, c);
  EXPECT_EQ(r, 24);
  EXPECT_EQ(c, 0);
}

TEST(VideoState, ModeAndShapeAndGeneration) {
  video_reset();
  uint8_t mode, cols, page;
  bios_get_state(mode, cols, page);
  EXPECT_EQ(mode, 3);
  EXPECT_EQ(cols, 80);
  EXPECT_EQ(page, 0);
  uint64_t g = video().generation;
  bios_set_cursor_shape(0x20, 0);
  EXPECT_EQ(video().cursor_start, 0x20);
  EXPECT_GT(video().generation, g);
  video().cells[7][7].ch = 'q';
  bios_set_mode(7);
  bios_get_state(mode, cols, page);
  EXPECT_EQ(mode, 7);
  EXPECT_EQ(ch_at(7, 7), ' ');
  bios_bell();
  EXPECT_EQ(video().bells, 1);
  video_reset();
  EXPECT_EQ(video().bells, 0);
}

TEST(Cp437, EveryCodeRoundTripsAndTheBoxCharactersAreRight) {
  EXPECT_EQ(cp437_to_unicode(0), U' ');
  EXPECT_EQ(cp437_to_unicode(205), U'\u2550');
  EXPECT_EQ(cp437_to_unicode(0xC9), U'\u2554');
  EXPECT_EQ(cp437_to_unicode(0xB3), U'\u2502');
  EXPECT_EQ(cp437_to_unicode(0xFF), U'\u00A0');
  // Code 0 is left out: it is shown as a space, and a space goes back to 32.
  for (int i = 1; i < 256; ++i)
    EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(static_cast<uint8_t>(i))), i) << i;
  EXPECT_EQ(unicode_to_cp437(U'\u20AC'), 0);  // the euro sign has no code
}

// The terminal draws every cell through this table: a record holding ESC [ 2 J must show as
// a glyph and never reach the terminal as an escape sequence.
TEST(Cp437, ControlBytesAreDrawnAsGlyphsNeverAsControls) {
  for (int b : {0x01, 0x07, 0x08, 0x09, 0x0A, 0x0D, 0x1B, 0x7F}) {
    const char32_t cp = cp437_to_unicode(static_cast<uint8_t>(b));
    // 0xA0 is the first code point above both control ranges, 0x00 to 0x1F and 0x7F to 0x9F, so
    // this one bound rules them all out.
    EXPECT_GE(cp, 0xA0u) << b;
  }
  video_reset();
  const char* text = "\x1B[2J";
  for (int c = 0; c < 4; ++c) video().cells[2][c].ch = static_cast<uint8_t>(text[c]);
  EXPECT_EQ(screen_row_utf8(2).substr(0, 6), "\u2190[2J");
}

TEST(Cp437, RowTextIsUtf8) {
  video_reset();
  video().cells[1][0].ch = 0xC9;
  for (int c = 1; c < 79; ++c) video().cells[1][c].ch = 0xCD;
  video().cells[1][79].ch = 0xBB;
  std::string want = "\u2554";
  for (int c = 1; c < 79; ++c) want += "\u2550";
  want += "\u2557";
  EXPECT_EQ(screen_row_utf8(1), want);
  std::string all = screen_text_utf8();
  EXPECT_EQ(all.substr(0, 81), std::string(80, ' ') + "\n");
  // The 24 blank rows take 81 bytes each with their newline. The box row has 80 characters of
  // three bytes, 240, plus its newline, which makes 2185 in all.
  EXPECT_EQ(all.size(), 24 * 81 + want.size() + 1);
}

TEST(Utf8, DecodeMalformedInputMakesProgress) {
  struct Case {
    std::string text;
    char32_t first;
    size_t after;
  };
  // Malformed input gives U+FFFD and moves on by exactly one byte, so a loop over the text ends
  // and the bytes after it are still looked at: after the bad 0xC3 the '(' is decoded on its own.
  const Case cases[] = {
      {"A", U'A', 1},
      {"\xC3\xA9", U'\u00E9', 2},
      {"\xE2\x95\x90", U'\u2550', 3},
      {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
      {"\xE2\x95", 0xFFFD, 1},      // truncated
      {"\xC3(", 0xFFFD, 1},         // bad continuation
      {"\xC0\xAF", 0xFFFD, 1},      // overlong
      {"\x80", 0xFFFD, 1},          // stray continuation
  };
  for (const Case& tc : cases) {
    size_t pos = 0;
    EXPECT_EQ(next_utf8(tc.text, pos), tc.first) << tc.text;
    EXPECT_EQ(pos, tc.after) << tc.text;
  }
}

}  // namespace
}  // namespace plat
