// The cursor choice of both designers: the user walks the cursor over the painted layout
// and takes a position with ENTER.
//
// Screen designer: rows 3 to 22, columns 1 to 80; the key is read at the position itself.
// Report designer: lines 1 to 99, columns 1 to the form width, seen through a window of 20
// lines (screen rows 3 to 22) by 80 columns that scrolls by tens.
#include <cstdio>

#include "designer/designer.h"
#include "terminal/keys.h"
#include "terminal/screen.h"

namespace dsg {

namespace {

constexpr int kFirstRow = 3, kLastRow = 22;
constexpr int kWindowLines = 20, kWindowColumns = 80;
constexpr int kLastLine = 99;
constexpr int kScroll = 10;

// Ctrl-Right and Ctrl-Left on the screen: the columns where prompts and fields usually start.
int screen_word_right(int col) {
  if (col <= 24) return 25;
  if (col <= 40) return 41;
  if (col <= 64) return 65;
  return col;
}

int screen_word_left(int col) {
  if (col < 3) return col;
  if (col <= 25) return 2;
  if (col <= 41) return 25;
  if (col <= 65) return 41;
  return 65;
}

// Scrolls the report window by tens until (line, col) shows; true when it moved.
bool bring_into_window(DesignerState& st, int line, int col) {
  bool moved = false;
  while (line < st.top_line) {
    st.top_line -= kScroll;
    moved = true;
  }
  while (line >= st.top_line + kWindowLines) {
    st.top_line += kScroll;
    moved = true;
  }
  while (col < st.left_col) {
    st.left_col -= kScroll;
    moved = true;
  }
  while (col >= st.left_col + kWindowColumns) {
    st.left_col += kScroll;
    moved = true;
  }
  if (st.top_line < 1) st.top_line = 1;
  if (st.left_col < 1) st.left_col = 1;
  return moved;
}

}  // namespace

bool choose_position(Position& chosen, const Position* from) {
  DesignerState& st = designer_state();
  const bool windowed = st.kind->windowed;
  const int first = windowed ? 1 : kFirstRow;
  const int last = windowed ? kLastLine : kLastRow;
  const int width = windowed ? st.form_width : kWindowColumns;
  int row = from ? from->row : st.cursor_row;
  int col = from ? from->col : st.cursor_col;
  if (row < first) row = first;
  if (row > last) row = last;
  if (col < 1) col = 1;
  if (col > width) col = width;
  if (windowed && bring_into_window(st, row, col)) st.kind->ops.paint_layout();

  for (;;) {
    char text[32];
    std::snprintf(text, sizeof text, windowed ? "Row: %2d  col: %3d" : "Row: %2d  col: %2d", row,
                  col);
    dbs::show_text(23, 63, text);
    int screen_row = row, screen_col = col;
    if (windowed) {
      screen_row = kFirstRow + row - st.top_line;
      screen_col = 1 + col - st.left_col;
    }
    dbs::move_cursor(screen_row, screen_col);
    const int key = dbs::read_key();
    switch (key) {
      case dbs::kKeyDown:
        if (row < last) ++row;
        break;
      case dbs::kKeyUp:
        if (row > first) --row;
        break;
      case dbs::kKeyRight:
        if (col < width) ++col;
        break;
      case dbs::kKeyLeft:
        if (col > 1) --col;
        break;
      case dbs::kKeyCtrlRight:
        if (!windowed) {
          col = screen_word_right(col);
        } else if (col + kScroll < width) {
          col = kScroll * ((col + kScroll) / kScroll) + 1;
        }
        break;
      case dbs::kKeyCtrlLeft:
        if (!windowed) {
          col = screen_word_left(col);
        } else if (col - kScroll > 0) {
          col = kScroll * ((col - kScroll) / kScroll) + 1;
        }
        break;
      case dbs::kKeyEnter:
        st.cursor_row = row;
        st.cursor_col = col;
        chosen = Position{row, col};
        return true;
      case dbs::kKeyF1:
        return false;
      default:
        break;
    }
    if (windowed && bring_into_window(st, row, col)) st.kind->ops.paint_layout();
  }
}

}  // namespace dsg
