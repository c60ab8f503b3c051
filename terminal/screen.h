// screen: the program's screen model and the four screen operations built on the video layer.
//
// Positions in this interface are 1-based (row 1 is the top line, column 1 the left edge);
// the video layer underneath is 0-based. A position (row, col) is valid when 1 <= row <= 25
// and 1 <= col <= 80; (0, 0) means "where the cursor is" wherever an operation allows it.
//
// The screen state is one struct per program (screen()), put back to its start values by
// screen_reset(). screen_control() with a negative row initialises it from the video state,
// which every program does once at start-up.
//
// The attribute flag word: only bits that differ from the previous word act, so a flag is
// switched off by passing a word without it. Flags going on act in the order 0x01, 0x02, 0x20,
// 0x08, 0x04, 0x10 on the current attribute byte; flags going off act first, in the opposite
// order, so that a combination switched off comes back to the byte it started from:
//   0x01 hide cursor   on: cursor lines 15/0 in text modes   off: normal cursor
//   0x02 bright        on: bit 3 set                          off: bit 3 cleared
//   0x20 blink         on: bit 7 set                          off: bit 7 cleared
//   0x08 reverse       on: byte shifted left by 4 (8 bits)   off: shifted right by 4
//   0x04 invisible     on: fg bits 0-2 := bg bits 4-6         off: fg := complement of bg
//   0x10 underline     on: fg bits 0-2 := 001                 off: fg := complement of bg
// The shifts work on the 8-bit byte, so a blink bit does not survive reverse going on. The
// background nibble that reverse shifts out is kept aside (reverse_carry) and comes back when
// reverse goes off, so a screen attribute such as yellow on blue is whole again afterwards.
//
// Cursor shapes (start/end scan lines): the normal cursor is 12-13 in mode 7 and 6-7 in the
// other text modes (none is set in graphics modes); the field editor's insert cursor is 6-13
// in mode 7 and 3-7 otherwise. With lookup_cursor_shapes set (the lookup runtime) the field
// editor uses 6-7 as its normal and 3-7 as its insert cursor in every video mode.
#pragma once

#include <cstdint>

namespace dbs {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenCols = 80;

// Attribute flags.
inline constexpr int kAttrHideCursor = 0x01;
inline constexpr int kAttrBright = 0x02;
inline constexpr int kAttrInvisible = 0x04;
inline constexpr int kAttrReverse = 0x08;
inline constexpr int kAttrUnderline = 0x10;
inline constexpr int kAttrBlink = 0x20;

// screen_control operations, performed in the order listed.
inline constexpr int kOpPause = 0x20;           // wait about two seconds
inline constexpr int kOpClearLine = 0x01;       // cursor to end of its line
inline constexpr int kOpClearBelow = 0x02;      // cursor to end of line and every line below
inline constexpr int kOpClearScreen = 0x04;     // the whole screen
inline constexpr int kOpScrollUp = 0x08;        // rows row..col up one line
inline constexpr int kOpScrollDown = 0x10;      // rows row..col down one line

struct ScreenState {
  int row = 1;              // cursor as last set through this layer, 1-based
  int col = 1;              // advanced by the length of every text written
  int columns = kScreenCols;
  int rows = kScreenRows;
  uint8_t mode = 0;         // video mode read at initialisation
  uint8_t page = 0;         // display page read at initialisation
  uint8_t attr = 7;         // attribute of every write, clear and scroll
  uint8_t scroll_top = 2;   // 0-based top row of a whole-region scroll band (none is offered)
  int attr_flags = 0;       // the word last given to set_attr_flags
  uint8_t reverse_carry = 0;  // high nibble shifted out by reverse on, put back by reverse off
  int insert_mode = 0;      // nonzero while the field editor is in insert mode
  bool lookup_cursor_shapes = false;  // field editor cursor shapes of the lookup runtime
};

// The program's one screen state, and its reset to the values above.
ScreenState& screen();
void screen_reset();

// True for the text video modes (below 4, or 7).
bool is_text_mode(uint8_t mode);

// Positions, sets attributes and performs `ops` (the kOp bits). Returns 0, or -1 when the
// position is bad: row > 25, col outside 0..80, or exactly one of row and col 0.
// A negative row first initialises the screen state from the video state (mode, columns, page;
// attribute 7 in text modes, 0 in graphics modes; flag word 0) and then goes on with -row.
// The cursor moves to (row, col) when row is nonzero and ops scrolls nothing; for the scrolls
// row and col are the first and last row of the band. The pause flushes the console and then
// waits until the time of day has moved on by two seconds (across midnight too).
int screen_control(int row, int col, int attr_flags, int ops);

// Applies the bits of `flags` that differ from the current flag word (see above) and
// remembers `flags`. Touches the current attribute and, for 0x01, the cursor shape.
void set_attr_flags(int flags);

// Sets the current attribute byte directly; the flag word is left as it is, and a background
// kept aside by reverse is dropped (the new byte is the whole picture).
void set_attr_byte(int attr);

// Writes `text` in the current attribute at (row, col), or at the cursor when both are 0.
// Returns the number of characters written, or -1 (nothing written, cursor not moved) for a
// bad position. A leading BEL sounds the bell and is not written; a line feed is written as
// CR LF through teletype output; characters that would fall right of column 80 are dropped.
// The current column advances by the number of characters written.
int show_text(int row, int col, const char* text);

// Cursor shapes. set_normal_cursor() is the shape restored when the hide flag goes off; the
// editor variants honour lookup_cursor_shapes.
void set_normal_cursor();
void set_editor_normal_cursor();
void set_editor_insert_cursor();

// Moves the video cursor to the 1-based (row, col), clipped to the screen, and makes it the
// current position of the screen state.
void move_cursor(int row, int col);

// Sounds the bell.
void beep();

}  // namespace dbs
