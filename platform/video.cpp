// video: the cell array and the BIOS video services over it.
#include "platform/video.h"

#include <algorithm>

#include "platform/console_sink.h"

namespace plat {

namespace {

VideoState g_video;

// CP437 as Unicode. Code 0 shows as a blank; 1..31 and 127 are the PC's graphic symbols.
constexpr char32_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Look-alike characters that users type for CP437 glyphs with another code point.
struct Alias {
  char32_t cp;
  uint8_t ch;
};
constexpr Alias kAliases[] = {
    {0x03B2, 0xE1},  // beta for sharp s
    {0x03BC, 0xE6},  // Greek mu for micro sign
    {0x2126, 0xEA},  // ohm sign for omega
    {0x2208, 0xEE},  // element-of for epsilon
    {0x2211, 0xE4},  // n-ary sum for Sigma
};

void touch() { ++g_video.generation; }

// The cursor fields are public; a caller that set them outside the screen must not make a
// write land outside the cell array.
void clamp_cursor() {
  g_video.row = std::clamp(g_video.row, 0, kScreenRows - 1);
  g_video.col = std::clamp(g_video.col, 0, kScreenCols - 1);
}

// Clips a window to the screen; false when nothing of it is on the screen.
bool clip_window(int& top, int& left, int& bottom, int& right) {
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, kScreenRows - 1);
  right = std::min(right, kScreenCols - 1);
  return top <= bottom && left <= right;
}

void fill_row(int row, int left, int right, uint8_t attr) {
  for (int c = left; c <= right; ++c) g_video.cells[row][c] = Cell{' ', attr};
}

// Moves the cursor to the next line for teletype output, scrolling the whole screen up one
// line at the bottom. The new bottom line takes the attribute of the cell under the cursor.
void teletype_line_feed() {
  if (g_video.row < kScreenRows - 1) {
    ++g_video.row;
    return;
  }
  uint8_t attr = g_video.cells[g_video.row][std::min(g_video.col, kScreenCols - 1)].attr;
  bios_scroll_up(1, 0, 0, kScreenRows - 1, kScreenCols - 1, attr);
}

}  // namespace

VideoState& video() { return g_video; }

void video_reset() {
  uint64_t generation = g_video.generation;
  g_video = VideoState{};
  // Keeps the generation rising so a backend that drew the old picture redraws.
  g_video.generation = generation + 1;
}

void bios_get_state(uint8_t& mode, uint8_t& columns, uint8_t& page) {
  mode = g_video.mode;
  columns = kScreenCols;
  page = g_video.page;
}

void bios_set_mode(uint8_t mode) {
  for (int r = 0; r < kScreenRows; ++r) fill_row(r, 0, kScreenCols - 1, 7);
  g_video.mode = mode;
  g_video.row = 0;
  g_video.col = 0;
  // The BIOS sets the mode's own underline cursor.
  g_video.cursor_start = mode == 7 ? 12 : 6;
  g_video.cursor_end = mode == 7 ? 13 : 7;
  touch();
}

void bios_set_cursor(int row, int col) {
  g_video.row = std::clamp(row, 0, kScreenRows - 1);
  g_video.col = std::clamp(col, 0, kScreenCols - 1);
  touch();
}

void bios_get_cursor(int& row, int& col) {
  row = g_video.row;
  col = g_video.col;
}

void bios_set_cursor_shape(uint8_t start, uint8_t end) {
  g_video.cursor_start = start;
  g_video.cursor_end = end;
  touch();
}

void bios_scroll_up(int lines, int top, int left, int bottom, int right, uint8_t attr) {
  if (!clip_window(top, left, bottom, right)) return;
  int height = bottom - top + 1;
  if (lines <= 0 || lines >= height) lines = height;
  for (int r = top; r <= bottom; ++r) {
    if (r + lines <= bottom) {
      std::copy(&g_video.cells[r + lines][left], &g_video.cells[r + lines][right] + 1,
                &g_video.cells[r][left]);
    } else {
      fill_row(r, left, right, attr);
    }
  }
  touch();
}

void bios_scroll_down(int lines, int top, int left, int bottom, int right, uint8_t attr) {
  if (!clip_window(top, left, bottom, right)) return;
  int height = bottom - top + 1;
  if (lines <= 0 || lines >= height) lines = height;
  for (int r = bottom; r >= top; --r) {
    if (r - lines >= top) {
      std::copy(&g_video.cells[r - lines][left], &g_video.cells[r - lines][right] + 1,
                &g_video.cells[r][left]);
    } else {
      fill_row(r, left, right, attr);
    }
  }
  touch();
}

void bios_write_char_attr(uint8_t ch, uint8_t attr, int count) {
  // Runs on across row ends as the text-mode buffer does, and stops at the end of the screen.
  clamp_cursor();
  int pos = g_video.row * kScreenCols + g_video.col;
  int end = std::min(pos + std::max(count, 0), kScreenRows * kScreenCols);
  for (; pos < end; ++pos) g_video.cells[pos / kScreenCols][pos % kScreenCols] = Cell{ch, attr};
  touch();
}

void bios_teletype(uint8_t ch) {
  clamp_cursor();
  switch (ch) {
    case 7:
      bios_bell();
      return;
    case 8:
      if (g_video.col > 0) --g_video.col;
      break;
    case 13:
      g_video.col = 0;
      break;
    case 10:
      teletype_line_feed();
      break;
    default:
      g_video.cells[g_video.row][g_video.col].ch = ch;
      if (++g_video.col >= kScreenCols) {
        g_video.col = 0;
        teletype_line_feed();
      }
      break;
  }
  touch();
}

uint8_t bios_read_char() {
  clamp_cursor();
  uint8_t ch = g_video.cells[g_video.row][g_video.col].ch;
  return ch == 0 ? ' ' : ch;
}

void bios_bell() {
  ++g_video.bells;
  console_sink().beep();
}

std::string screen_row_utf8(int row) {
  std::string out;
  if (row < 0 || row >= kScreenRows) return out;
  for (int c = 0; c < kScreenCols; ++c) append_utf8(out, cp437_to_unicode(g_video.cells[row][c].ch));
  return out;
}

std::string screen_text_utf8() {
  std::string out;
  for (int r = 0; r < kScreenRows; ++r) {
    out += screen_row_utf8(r);
    out += '\n';
  }
  return out;
}

char32_t cp437_to_unicode(uint8_t ch) { return kCp437[ch]; }

uint8_t unicode_to_cp437(char32_t cp) {
  if (cp < 0x80) return static_cast<uint8_t>(cp);
  for (int i = 0x80; i < 256; ++i)
    if (kCp437[i] == cp) return static_cast<uint8_t>(i);
  for (int i = 1; i < 0x20; ++i)
    if (kCp437[i] == cp) return static_cast<uint8_t>(i);
  if (cp == kCp437[0x7F]) return 0x7F;
  for (const Alias& a : kAliases)
    if (a.cp == cp) return a.ch;
  return 0;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

char32_t next_utf8(std::string_view text, size_t& pos) {
  constexpr char32_t kBad = 0xFFFD;
  auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  uint8_t b0 = byte(pos);
  int extra;
  char32_t cp;
  if (b0 < 0x80) {
    ++pos;
    return b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    extra = 1;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3;
    cp = b0 & 0x07;
  } else {
    ++pos;
    return kBad;
  }
  if (pos + extra >= text.size()) {
    ++pos;
    return kBad;
  }
  for (int i = 1; i <= extra; ++i) {
    uint8_t b = byte(pos + i);
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return kBad;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return kBad;
  }
  pos += extra + 1;
  return cp;
}

}  // namespace plat
