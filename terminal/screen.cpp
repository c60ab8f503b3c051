#include "terminal/screen.h"

#include <algorithm>
#include <iterator>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/video.h"

namespace dbs {

namespace {

ScreenState g_screen;

constexpr int kPauseHundredths = 200;
constexpr int kPauseStepMillis = 100;
// A clock that does not move must not hang the program: give up after twice the pause.
constexpr int kPauseMaxSteps = 2 * kPauseHundredths * 10 / kPauseStepMillis;
constexpr int kHundredthsPerDay = 24 * 60 * 60 * 100;

bool valid_position(int row, int col) {
  return row >= 1 && row <= kScreenRows && col >= 1 && col <= kScreenCols;
}

int hundredths_of_day() {
  plat::DosDateTime t = plat::clock_now();
  return ((t.hour * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths;
}

// Waits until the time of day has moved on by two seconds; a wait that passes midnight
// counts on into the next day.
void pause_two_seconds() {
  plat::console_flush();
  const int start = hundredths_of_day();
  for (int step = 0; step < kPauseMaxSteps; ++step) {
    int elapsed = hundredths_of_day() - start;
    if (elapsed < 0) elapsed += kHundredthsPerDay;
    if (elapsed >= kPauseHundredths) return;
    plat::clock_pause(kPauseStepMillis);
  }
}

int right_edge() { return std::clamp(g_screen.columns, 1, kScreenCols) - 1; }

// Clears the 0-based rectangle in the current attribute.
void clear_box(int top, int left, int bottom, int right) {
  if (top > bottom || left > right) return;
  plat::bios_scroll_up(0, top, left, bottom, right, g_screen.attr);
}

}  // namespace

ScreenState& screen() { return g_screen; }

void screen_reset() { g_screen = ScreenState{}; }

bool is_text_mode(uint8_t mode) { return mode < 4 || mode == 7; }

void set_normal_cursor() {
  if (g_screen.mode == 7) {
    plat::bios_set_cursor_shape(12, 13);
  } else if (g_screen.mode < 4) {
    plat::bios_set_cursor_shape(6, 7);
  }
}

void set_editor_normal_cursor() {
  if (g_screen.lookup_cursor_shapes) {
    plat::bios_set_cursor_shape(6, 7);
  } else {
    set_normal_cursor();
  }
}

void set_editor_insert_cursor() {
  if (!g_screen.lookup_cursor_shapes && g_screen.mode == 7) {
    plat::bios_set_cursor_shape(6, 13);
  } else {
    plat::bios_set_cursor_shape(3, 7);
  }
}

void move_cursor(int row, int col) {
  row = std::clamp(row, 1, kScreenRows);
  col = std::clamp(col, 1, kScreenCols);
  plat::bios_set_cursor(row - 1, col - 1);
  g_screen.row = row;
  g_screen.col = col;
}

void beep() { plat::bios_bell(); }

namespace {

// One flag's effect on the attribute byte when it goes on or off.
unsigned apply_attr_flag(int flag, bool on, unsigned a) {
  switch (flag) {
    case kAttrHideCursor:
      if (!on) {
        set_normal_cursor();
      } else if (is_text_mode(g_screen.mode)) {
        plat::bios_set_cursor_shape(15, 0);
      }
      return a;
    case kAttrBright:
      return on ? (a | 0x08) : (a & ~0x08u);
    case kAttrBlink:
      return on ? (a | 0x80) : (a & ~0x80u);
    case kAttrReverse:
      if (on) {
        g_screen.reverse_carry = static_cast<uint8_t>(a >> 4);
        return (a << 4) & 0xFF;
      } else {
        const unsigned back = (a >> 4) | (static_cast<unsigned>(g_screen.reverse_carry) << 4);
        g_screen.reverse_carry = 0;
        return back;
      }
    case kAttrInvisible:
    case kAttrUnderline: {
      // Off, both give the foreground back as the complement of the background, which is
      // the normal picture in plain and in reverse video.
      const unsigned bg = (a >> 4) & 0x07;
      unsigned fg = ~bg & 0x07;
      if (on) fg = flag == kAttrInvisible ? bg : 0x01;
      return (a & ~0x07u) | fg;
    }
  }
  return a;
}

// The order in which flags going on act; flags going off act first, in the opposite order,
// so that switching a combination off undoes it step by step.
constexpr int kAttrFlagOrder[] = {kAttrHideCursor, kAttrBright,    kAttrBlink,
                                  kAttrReverse,    kAttrInvisible, kAttrUnderline};

}  // namespace

void set_attr_flags(int flags) {
  const int changed = flags ^ g_screen.attr_flags;
  unsigned a = g_screen.attr;
  constexpr int kCount = static_cast<int>(std::size(kAttrFlagOrder));
  for (int k = kCount - 1; k >= 0; --k) {
    const int f = kAttrFlagOrder[k];
    if ((changed & f) && !(flags & f)) a = apply_attr_flag(f, false, a);
  }
  for (int f : kAttrFlagOrder) {
    if ((changed & f) && (flags & f)) a = apply_attr_flag(f, true, a);
  }
  g_screen.attr = static_cast<uint8_t>(a);
  g_screen.attr_flags = flags;
}

void set_attr_byte(int attr) {
  g_screen.attr = static_cast<uint8_t>(attr);
  g_screen.reverse_carry = 0;
}

int screen_control(int row, int col, int attr_flags, int ops) {
  if (row < 0) {
    uint8_t mode = 0, columns = kScreenCols, page = 0;
    plat::bios_get_state(mode, columns, page);
    g_screen.mode = mode;
    g_screen.columns = columns;
    g_screen.page = page;
    g_screen.attr = is_text_mode(mode) ? 7 : 0;
    g_screen.attr_flags = 0;
    g_screen.reverse_carry = 0;
    row = -row;
  }
  if (row > kScreenRows || col < 0 || col > kScreenCols || ((row == 0) != (col == 0))) return -1;

  const bool scroll = (ops & (kOpScrollUp | kOpScrollDown)) != 0;
  if (row != 0 && !scroll) move_cursor(row, col);
  set_attr_flags(attr_flags);

  if (ops & kOpPause) pause_two_seconds();
  int cr = 0, cc = 0;
  plat::bios_get_cursor(cr, cc);
  const int last_row = kScreenRows - 1;
  if (ops & kOpClearLine) clear_box(cr, cc, cr, right_edge());
  if (ops & kOpClearBelow) {
    clear_box(cr, cc, cr, right_edge());
    clear_box(cr + 1, 0, last_row, right_edge());
  }
  if (ops & kOpClearScreen) clear_box(0, 0, last_row, right_edge());
  if (scroll && row != 0) {
    // The band is rows row..col; a band that ends above where it starts moves nothing.
    const int top = row - 1;
    const int bottom = std::min(col, kScreenRows) - 1;
    if (top <= bottom) {
      if (ops & kOpScrollUp) plat::bios_scroll_up(1, top, 0, bottom, right_edge(), g_screen.attr);
      if (ops & kOpScrollDown) {
        plat::bios_scroll_down(1, top, 0, bottom, right_edge(), g_screen.attr);
      }
    }
  }
  return 0;
}

int show_text(int row, int col, const char* text) {
  if (row != 0 || col != 0) {
    if (!valid_position(row, col)) return -1;
    move_cursor(row, col);
  }
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  if (*p == 7) {
    beep();
    ++p;
  }
  int r = 0, c = 0;
  plat::bios_get_cursor(r, c);
  int written = 0;
  for (; *p != 0; ++p) {
    if (*p == '\n') {
      plat::bios_teletype('\r');
      plat::bios_teletype('\n');
      plat::bios_get_cursor(r, c);
      ++written;
      continue;
    }
    if (c > right_edge()) continue;
    plat::bios_write_char_attr(*p, g_screen.attr, 1);
    ++c;
    plat::bios_set_cursor(r, std::min(c, right_edge()));
    ++written;
  }
  g_screen.col += written;
  return written;
}

}  // namespace dbs
