// console_terminal: the ncursesw backend. Draws the cell array, turns curses keys into BIOS
// keys, and restores the terminal on every way out.
//
// Drawing: each cell becomes a cchar_t with the Unicode form of its CP437 byte. BIOS colours
// (black, blue, green, cyan, red, magenta, brown, grey) map to curses colour pairs made on
// first use; a bright foreground is the bright colour on terminals with 16 colours or more,
// else A_BOLD; attribute bit 7 is A_BLINK. Without colours, an attribute whose background is
// lighter than its foreground is drawn in reverse video.
//
// Keys: wget_wch in raw mode without newline translation. Function and cursor keys become
// (0, scan); the control-cursor keys are found by their extended terminfo names and by the
// common raw sequences. Curses gathers escape sequences within its short escape delay; a bare
// Esc then waits for the next key, however late it comes: a digit 1..9 or 0 makes F1..F10
// (for terminals that lose function keys), any other key is taken as itself and the Esc is
// dropped (escape_fallback.h).
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console_keys.h"
#include "platform/console_terminal.h"
#include "platform/dosfile.h"
#include "platform/escape_fallback.h"
#include "platform/video.h"


namespace plat {

namespace {

constexpr int kFirstOwnKey = 0x7100;  // codes we give to raw sequences curses does not know
constexpr int kKeyMapSize = 0x7200;

struct TerminalState {
  bool started = false;
  bool suspended = false;
  SCREEN* screen = nullptr;
  bool colours = false;
  bool sixteen = false;         // bright foregrounds as colours 8..15
  bool pair_ready[130] = {};
  uint64_t drawn_generation = 0;
  bool drawn_once = false;
  bool small_note = false;
  int64_t last_draw_ms = 0;
  EscapeFallback escape;        // a bare Esc waiting for the key after it
  int hangup_spins = 0;
  int next_own_key = kFirstOwnKey;
  uint8_t key_scan[kKeyMapSize] = {};  // curses key code -> scan code (0: none)
};

TerminalState g_term;

// Saved for the async-signal-safe restore: the modes before curses and the strings that undo
// the screen set-up. Written once at start, read from signal handlers.
struct termios g_saved_modes;
bool g_saved_ok = false;
char g_restore_text[256];
size_t g_restore_len = 0;
volatile sig_atomic_t g_term_live = 0;

constexpr int kBiosToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN, COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Perceived lightness of a BIOS colour (green counts most, blue least).
int lightness(int colour) {
  return ((colour & 2) ? 6 : 0) + ((colour & 4) ? 3 : 0) + ((colour & 1) ? 1 : 0);
}

void set_key(int code, uint8_t scan_code) {
  if (code > 0 && code < kKeyMapSize) g_term.key_scan[code] = scan_code;
}

// Maps a raw escape sequence to a scan code, teaching curses the sequence when it does not know it.
void define_raw(const char* seq, uint8_t scan_code) {
  int code = key_defined(seq);
  if (code <= 0) {
    if (g_term.next_own_key >= kKeyMapSize) return;
    code = g_term.next_own_key++;
    if (define_key(seq, code) != OK) return;
  }
  set_key(code, scan_code);
}

void build_key_map() {
  for (int n = 1; n <= 10; ++n) set_key(KEY_F(n), static_cast<uint8_t>(scan::kF1 + n - 1));
  set_key(KEY_UP, scan::kUp);
  set_key(KEY_DOWN, scan::kDown);
  set_key(KEY_LEFT, scan::kLeft);
  set_key(KEY_RIGHT, scan::kRight);
  set_key(KEY_HOME, scan::kHome);
  set_key(KEY_END, scan::kEnd);
  set_key(KEY_FIND, scan::kHome);
  set_key(KEY_SELECT, scan::kEnd);
  set_key(KEY_PPAGE, scan::kPgUp);
  set_key(KEY_NPAGE, scan::kPgDn);
  set_key(KEY_IC, scan::kIns);
  set_key(KEY_DC, scan::kDel);
  set_key(KEY_BTAB, 0x0F);
  // Extended terminfo names of the control-cursor keys.
  struct Named {
    const char* name;
    uint8_t scan_code;
  };
  static constexpr Named kNamed[] = {
      {"kLFT5", scan::kCtrlLeft}, {"kRIT5", scan::kCtrlRight},
      {"kHOM5", scan::kCtrlHome}, {"kEND5", scan::kCtrlEnd},
  };
  for (int code = KEY_MAX + 1; code < KEY_MAX + 1024 && code < kKeyMapSize; ++code) {
    const char* name = keyname(code);
    if (name == nullptr) continue;
    for (const Named& n : kNamed)
      if (std::strcmp(name, n.name) == 0) set_key(code, n.scan_code);
  }
  // Raw sequences of common terminals, for terminfo entries that lack them.
  static constexpr struct {
    const char* seq;
    uint8_t scan_code;
  } kRaw[] = {
      {"\033[1;5D", scan::kCtrlLeft}, {"\033[1;5C", scan::kCtrlRight},
      {"\033[1;5H", scan::kCtrlHome}, {"\033[1;5F", scan::kCtrlEnd},
      {"\033[5D", scan::kCtrlLeft},   {"\033[5C", scan::kCtrlRight},
      {"\033Od", scan::kCtrlLeft},    {"\033Oc", scan::kCtrlRight},
      {"\033[7^", scan::kCtrlHome},   {"\033[8^", scan::kCtrlEnd},
      {"\033[1;5~", scan::kCtrlHome}, {"\033[4;5~", scan::kCtrlEnd},
      {"\033[H", scan::kHome},        {"\033[F", scan::kEnd},
      {"\033OH", scan::kHome},        {"\033OF", scan::kEnd},
      {"\033[1~", scan::kHome},       {"\033[4~", scan::kEnd},
      {"\033[7~", scan::kHome},       {"\033[8~", scan::kEnd},
      {"\033[2~", scan::kIns},        {"\033[3~", scan::kDel},
      {"\033[5~", scan::kPgUp},       {"\033[6~", scan::kPgDn},
      {"\033[A", scan::kUp},          {"\033[B", scan::kDown},
      {"\033[C", scan::kRight},       {"\033[D", scan::kLeft},
      {"\033OA", scan::kUp},          {"\033OB", scan::kDown},
      {"\033OC", scan::kRight},       {"\033OD", scan::kLeft},
      {"\033OP", 0x3B},               {"\033OQ", 0x3C},
      {"\033OR", 0x3D},               {"\033OS", 0x3E},
      {"\033[11~", 0x3B},             {"\033[12~", 0x3C},
      {"\033[13~", 0x3D},             {"\033[14~", 0x3E},
      {"\033[15~", 0x3F},             {"\033[17~", 0x40},
      {"\033[18~", 0x41},             {"\033[19~", 0x42},
      {"\033[20~", 0x43},             {"\033[21~", 0x44},
  };
  for (const auto& r : kRaw) define_raw(r.seq, r.scan_code);
}

// Appends a terminfo string to the restore text when it fits.
void add_restore(const char* cap) {
  char* s = tigetstr(const_cast<char*>(cap));
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return;
  size_t n = std::strlen(s);
  if (g_restore_len + n >= sizeof g_restore_text) return;
  std::memcpy(g_restore_text + g_restore_len, s, n);
  g_restore_len += n;
}

void on_fatal_signal(int sig) {
  terminal_emergency_restore();
  signal(sig, SIG_DFL);
  raise(sig);
}

void install_fatal_signals() {
  struct sigaction sa{};
  sa.sa_handler = on_fatal_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT}) sigaction(sig, &sa, nullptr);
  // Reads of mapped data files catch the faults of their own copies first.
  plat::dos_keep_copy_guard();
}

bool utf8_locale() {
  const char* cs = nl_langinfo(CODESET);
  return cs != nullptr && (strcasecmp(cs, "UTF-8") == 0 || strcasecmp(cs, "utf8") == 0);
}

void at_exit_restore() { terminal_stop(); }

short colour_pair(uint8_t attr, attr_t& extra) {
  int fg = attr & 7;
  int bg = (attr >> 4) & 7;
  bool bright = (attr & 8) != 0;
  int pair;
  int fg_colour = kBiosToCurses[fg];
  if (g_term.sixteen) {
    if (bright) fg_colour += 8;
    pair = 1 + bg * 16 + fg + (bright ? 8 : 0);
  } else {
    if (bright) extra |= A_BOLD;
    pair = 1 + bg * 8 + fg;
    if (pair >= COLOR_PAIRS) {  // no room for grey on grey: it is invisible text anyway
      extra |= A_INVIS;
      pair = 1 + bg * 8;
      fg_colour = COLOR_BLACK;
    }
  }
  if (!g_term.pair_ready[pair]) {
    init_pair(static_cast<short>(pair), static_cast<short>(fg_colour),
              static_cast<short>(kBiosToCurses[bg]));
    g_term.pair_ready[pair] = true;
  }
  return static_cast<short>(pair);
}

void draw_cell(int r, int c, const Cell& cell) {
  attr_t attrs = A_NORMAL;
  short pair = 0;
  if (cell.attr & 0x80) attrs |= A_BLINK;
  if (g_term.colours) {
    pair = colour_pair(cell.attr, attrs);
  } else {
    int fg = cell.attr & 7;
    int bg = (cell.attr >> 4) & 7;
    if (lightness(bg) > lightness(fg)) attrs |= A_REVERSE;
    if (cell.attr & 8) attrs |= A_BOLD;
  }
  wchar_t text[2] = {static_cast<wchar_t>(cp437_to_unicode(cell.ch)), 0};
  cchar_t cc;
  setcchar(&cc, text, attrs, pair, nullptr);
  mvwadd_wch(stdscr, r, c, &cc);
}

void draw_small_note() {
  werase(stdscr);
  char note[200];
  std::snprintf(note, sizeof note,
                "dbsuite needs a terminal of at least 80 x 25; this one is %d x %d. Make the "
                "window larger, run `resize -s 25 80`, or work inside tmux.",
                COLS, LINES);
  // One line when it fits; on narrower terminals broken at blanks over as many lines as needed.
  std::string rest = note;
  for (int row = 0; !rest.empty() && row < LINES; ++row) {
    size_t take = rest.size();
    if (COLS > 0 && take > static_cast<size_t>(COLS)) {
      size_t blank = rest.rfind(' ', static_cast<size_t>(COLS));
      take = blank != std::string::npos && blank > 0 ? blank : static_cast<size_t>(COLS);
    }
    mvwaddnstr(stdscr, row, 0, rest.c_str(), static_cast<int>(take));
    rest.erase(0, take);
    while (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
  }
  curs_set(0);
  wnoutrefresh(stdscr);
  doupdate();
}

void place_cursor() {
  const VideoState& v = video();
  int visibility;
  if (v.cursor_start > v.cursor_end || (v.cursor_start & 0x20) != 0)
    visibility = 0;
  else if (v.cursor_start <= 3)
    visibility = 2;
  else
    visibility = 1;
  curs_set(visibility);
  wmove(stdscr, v.row, v.col);
}

// Translates one result of wget_wch; false when it is not a key for the program.
bool translate(int status, wint_t wc, BiosKey& key) {
  if (status == KEY_CODE_YES) {
    int code = static_cast<int>(wc);
    if (code == KEY_RESIZE) {
      g_term.drawn_once = false;
      clearok(curscr, TRUE);
      terminal_flush(true);
      return false;
    }
    if (code == KEY_BACKSPACE) {
      key = BiosKey{8, 0x0E};
      return true;
    }
    if (code == KEY_ENTER) {
      key = BiosKey{13, 0x1C};
      return true;
    }
    uint8_t s = code > 0 && code < kKeyMapSize ? g_term.key_scan[code] : 0;
    if (s == 0x0F) {
      key = BiosKey{0, 0x0F};
      return true;
    }
    // Keys the PC does not have (mouse, F11 and beyond) read as an unlisted extended key.
    key = BiosKey{0, s != 0 ? s : uint8_t{0xFF}};
    return true;
  }
  switch (wc) {
    case 8:
    case 127:
      key = BiosKey{8, 0x0E};
      return true;
    case 13:
      key = BiosKey{13, 0x1C};
      return true;
    case 10:
      key = BiosKey{10, 0x1C};
      return true;
    case 9:
      key = BiosKey{9, 0x0F};
      return true;
    case 27:
      key = BiosKey{27, 0x01};
      return true;
    default:
      break;
  }
  key = BiosKey{typed_char_to_cp437(static_cast<char32_t>(wc)), 0};
  return true;
}

}  // namespace

bool terminal_start(std::string& error) {
  if (g_term.started) return true;
  setlocale(LC_CTYPE, "");
  if (!utf8_locale()) setlocale(LC_CTYPE, "C.UTF-8");
  g_saved_ok = tcgetattr(0, &g_saved_modes) == 0;
  if (std::getenv("ESCDELAY") == nullptr) set_escdelay(100);
  SCREEN* screen = newterm(nullptr, stdout, stdin);
  if (screen == nullptr) {
    error = "cannot start the terminal (TERM unknown?)";
    return false;
  }
  g_term = TerminalState{};
  g_term.screen = screen;
  g_term.started = true;
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  if (has_colors()) {
    start_color();
    g_term.colours = COLORS >= 8 && COLOR_PAIRS >= 64;
    g_term.sixteen = COLORS >= 16 && COLOR_PAIRS >= 129;
  }
  build_key_map();
  g_restore_len = 0;
  add_restore("sgr0");
  add_restore("cnorm");
  add_restore("rmkx");
  add_restore("rmcup");
  static bool at_exit_done = false;
  if (!at_exit_done) {
    std::atexit(at_exit_restore);
    at_exit_done = true;
  }
  install_fatal_signals();
  g_term_live = 1;
  return true;
}

void terminal_stop() {
  if (!g_term.started) return;
  g_term_live = 0;
  if (!g_term.suspended) {
    terminal_flush(false);
    endwin();
  }
  delscreen(g_term.screen);
  g_term = TerminalState{};
  if (g_saved_ok) tcsetattr(0, TCSANOW, &g_saved_modes);
}

bool terminal_started() { return g_term.started; }

void terminal_flush(bool force) {
  if (!g_term.started || g_term.suspended) return;
  if (LINES < kScreenRows || COLS < kScreenCols) {
    if (!g_term.small_note || force) draw_small_note();
    g_term.small_note = true;
    return;
  }
  if (g_term.small_note) {
    g_term.small_note = false;
    werase(stdscr);
    force = true;
  }
  const VideoState& v = video();
  if (force || !g_term.drawn_once || v.generation != g_term.drawn_generation) {
    for (int r = 0; r < kScreenRows; ++r)
      for (int c = 0; c < kScreenCols; ++c) draw_cell(r, c, v.cells[r][c]);
    g_term.drawn_generation = v.generation;
    g_term.drawn_once = true;
  }
  place_cursor();
  wnoutrefresh(stdscr);
  doupdate();
}

TerminalRead terminal_read_key(BiosKey& key, bool wait) {
  if (!g_term.started) return TerminalRead::HangUp;
  if (wait) {
    terminal_flush(false);
  } else {
    // Polling loops (long scans) show their progress, at most ten times a second.
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    int64_t now = int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
    if (now - g_term.last_draw_ms >= 100) {
      terminal_flush(false);
      g_term.last_draw_ms = now;
    }
  }
  for (;;) {
    wtimeout(stdscr, wait ? 250 : 0);
    wint_t wc = 0;
    errno = 0;
    int status = wget_wch(stdscr, &wc);
    if (status == ERR) {
      int err = errno;
      if (err == EINTR) return TerminalRead::None;  // a signal: the caller checks for an end
      struct pollfd p{0, POLLIN, 0};
      int ready = poll(&p, 1, 0);
      if (ready < 0 && errno != EINTR) return TerminalRead::HangUp;
      if (ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return TerminalRead::HangUp;
      // Readable yet nothing read, again and again: the terminal is gone (EOF).
      if (ready > 0 && (p.revents & POLLIN) != 0) {
        if (++g_term.hangup_spins >= 20) return TerminalRead::HangUp;
      } else {
        g_term.hangup_spins = 0;
      }
      if (!wait) return TerminalRead::None;
      continue;
    }
    g_term.hangup_spins = 0;
    if (!translate(status, wc, key)) {
      if (!wait) return TerminalRead::None;
      continue;
    }
    BiosKey raw = key;
    if (!g_term.escape.take(raw, key)) {
      // A bare Esc: the key after it decides, whenever it comes.
      if (!wait) return TerminalRead::None;
      continue;
    }
    return TerminalRead::Key;
  }
}

void terminal_beep() {
  if (g_term.started && !g_term.suspended) beep();
}

void terminal_suspend() {
  if (!g_term.started || g_term.suspended) return;
  terminal_flush(false);
  def_prog_mode();
  endwin();
  g_term.suspended = true;
}

void terminal_resume() {
  if (!g_term.started || !g_term.suspended) return;
  reset_prog_mode();
  g_term.suspended = false;
  clearok(curscr, TRUE);
  terminal_flush(true);
}

void terminal_emergency_restore() {
  if (!g_term_live) return;
  g_term_live = 0;
  if (g_restore_len > 0) {
    ssize_t ignored = write(1, g_restore_text, g_restore_len);
    (void)ignored;
  }
  if (g_saved_ok) tcsetattr(0, TCSANOW, &g_saved_modes);
}

}  // namespace plat
