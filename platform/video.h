// video: the stand-in for the PC video BIOS.
//
// The video layer owns the one 80x25 cell array of the program (character byte in CP437,
// attribute byte as the PC had it), the cursor (0-based row and column, shape as start/end
// scan lines) and the video mode. The cell array is the truth: the terminal backend only
// shows it, the headless backend only keeps it, tests read it back.
//
// Every function here works on 0-based positions, as the BIOS did. Positions outside the
// screen are clipped, never written. Nothing here blocks or draws; drawing happens in the
// console backend before every blocking key read and every pause (console.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenCols = 80;

// Text mode 3 (80x25 colour) is what every program finds at start.
inline constexpr uint8_t kDefaultVideoMode = 3;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 7;
};

struct VideoState {
  Cell cells[kScreenRows][kScreenCols];
  int row = 0;            // cursor, 0-based
  int col = 0;
  uint8_t cursor_start = 6;  // cursor shape: scan lines; start > end or start & 0x20 hides it
  uint8_t cursor_end = 7;
  uint8_t mode = kDefaultVideoMode;
  uint8_t page = 0;
  int bells = 0;          // number of BEL characters sounded since reset
  uint64_t generation = 0;  // raised by every change, so a backend can skip redundant redraws
};

// The program's one video state. video_reset() puts it back to the start-up picture
// (blank cells with attribute 7, cursor home, mode 3, no bells).
VideoState& video();
void video_reset();

// BIOS video services.
void bios_get_state(uint8_t& mode, uint8_t& columns, uint8_t& page);  // INT 10h AH=0Fh
// AH=00h: clears the screen (blanks in attribute 7), homes the cursor and sets the mode's
// underline cursor (lines 12-13 in mode 7, 6-7 otherwise).
void bios_set_mode(uint8_t mode);
void bios_set_cursor(int row, int col);  // AH=02h; clamped to the screen
void bios_get_cursor(int& row, int& col);                             // AH=03h
void bios_set_cursor_shape(uint8_t start, uint8_t end);               // AH=01h
// AH=06h / AH=07h: scroll the window (top,left)-(bottom,right) inclusive up or down by
// `lines`, filling with blanks in `attr`; lines 0 clears the window.
void bios_scroll_up(int lines, int top, int left, int bottom, int right, uint8_t attr);
void bios_scroll_down(int lines, int top, int left, int bottom, int right, uint8_t attr);
// AH=09h: write `count` copies of ch with attr from the cursor on, without moving it. The
// copies run on across row ends and stop at the end of the screen.
void bios_write_char_attr(uint8_t ch, uint8_t attr, int count);
// AH=0Eh: teletype output. BEL sounds the bell, BS moves left (not past column 0), CR goes to
// column 0, LF moves down one row keeping the column (at the bottom row the whole screen
// scrolls up one line and the new bottom line is blank in the attribute of the cell under the
// cursor); any other character is written with the cell's existing attribute and the cursor
// advances, wrapping to column 0 of the next line (scrolling the same way at the bottom).
void bios_teletype(uint8_t ch);
// AH=08h: the character under the cursor; a NUL cell reads as a blank.
uint8_t bios_read_char();

// Sound the bell (counted in video().bells; the terminal backend also beeps).
void bios_bell();

// Row text for tests and screen dumps: the row's 80 characters converted to UTF-8.
std::string screen_row_utf8(int row);
// The whole screen as 25 lines of 80 characters in UTF-8, each ended by '\n'.
std::string screen_text_utf8();

// CP437 byte -> Unicode code point (0 shows as a blank).
char32_t cp437_to_unicode(uint8_t ch);
// Unicode code point -> CP437 byte, or 0 when there is none.
uint8_t unicode_to_cp437(char32_t cp);
// Appends the UTF-8 form of code point cp to out.
void append_utf8(std::string& out, char32_t cp);
// Decodes the UTF-8 character at text[pos] and moves pos past it. A malformed or truncated
// sequence yields U+FFFD and consumes one byte, so decoding always makes progress.
// REQUIRES: pos < text.size().
char32_t next_utf8(std::string_view text, size_t& pos);

}  // namespace plat
