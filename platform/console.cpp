// console: backend choice, the headless and plain consoles, and DOS standard output.
#include "platform/console.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console_keys.h"
#include "platform/console_sink.h"
#include "platform/console_terminal.h"
#include "platform/keyscript.h"
#include "platform/shutdown.h"
#include "platform/video.h"

namespace plat {

namespace {

// The one console of the process. Starting a backend replaces the whole structure, so nothing of
// an earlier run (script position, snapshots, a peeked key) carries over.
struct ConsoleState {
  bool active = false;
  ConsoleKind kind = ConsoleKind::Headless;
  std::string program = "dbsuite";
  // headless
  std::vector<ScriptStep> steps;
  // The first step not yet used up; it moves past keys and snapshots alike and may equal
  // steps.size().
  size_t next_step = 0;
  std::string snapshots;
  // Open from the start until console_stop closes it; null means that snapshots are kept in memory
  // only.
  FILE* dump = nullptr;
  // plain
  bool plain_eof = false;
  // Set when the last byte read was CR, so that the LF of a CR LF pair is not taken as a second
  // ENTER.
  bool plain_after_cr = false;
  // headless: DBSUITE_SNAP_PAUSES=1 adds a snapshot at every flush (every pause), so that a
  // test sees the lines a program shows only for the length of a pause.
  bool snap_pauses = false;
  std::string last_flushed;  // the screen of the last such snapshot
  // A key that bios_peek_key looked at: it is the next key read.
  bool peeked = false;
  // Has a meaning only while peeked is set.
  BiosKey peeked_key;
};

ConsoleState g_console;
// Kept outside ConsoleState, so that a test's choice survives the reset at each start.
bool g_exhausted_throws = false;

// Adds the picture to memory and, when there is one, to the dump. The dump is flushed each time,
// so it is complete up to the last picture even if the process dies.
void take_snapshot() {
  std::string snap = screen_text_utf8();
  snap += "----\n";
  g_console.snapshots += snap;
  if (g_console.dump != nullptr) {
    std::fwrite(snap.data(), 1, snap.size(), g_console.dump);
    std::fflush(g_console.dump);
  }
}

// Takes the snapshots requested in front of the next key.
void take_pending_snapshots() {
  while (g_console.next_step < g_console.steps.size() && g_console.steps[g_console.next_step].snap) {
    take_snapshot();
    ++g_console.next_step;
  }
}

// An error reads origin:line:column: message, where origin is the script's path or the words "key
// script".
bool load_script(std::string_view text, std::vector<ScriptStep>& steps, std::string& error,
                 const std::string& origin) {
  KeyScriptError err;
  if (parse_key_script(text, steps, err)) return true;
  error = origin + ":" + std::to_string(err.line) + ":" + std::to_string(err.column) + ": " +
          err.message;
  return false;
}

// Appends to out, which the caller passes empty. A read error gives false even though part of the
// text may have arrived.
bool read_file(const char* path, std::string& out) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

// Does not close an open dump: console_stop has to run first, as both start functions see to.
void reset_state(ConsoleKind kind, const std::string& program) {
  g_console = ConsoleState{};
  g_console.kind = kind;
  g_console.program = program;
}

bool start_clock(bool headless, std::string& error) {
  if (clock_start_from_environment(headless)) return true;
  error = "DBSUITE_CLOCK must be YYYY-MM-DDTHH:MM:SS";
  return false;
}

// The script is parsed and the dump opened into locals before g_console is touched, so a failure
// leaves the console inactive. An unset or empty DBSUITE_KEYS gives a script without keys.
bool start_headless_from_environment(const ConsoleOptions& options, std::string& error) {
  std::vector<ScriptStep> steps;
  const char* keys = std::getenv("DBSUITE_KEYS");
  if (keys != nullptr && *keys != 0) {
    std::string text;
    if (!read_file(keys, text)) {
      error = std::string("cannot read the key script ") + keys;
      return false;
    }
    if (!load_script(text, steps, error, keys)) return false;
  }
  FILE* dump = nullptr;
  const char* out = std::getenv("DBSUITE_SCREEN_OUT");
  if (out != nullptr && *out != 0) {
    dump = std::fopen(out, "wb");
    if (dump == nullptr) {
      error = std::string("cannot write the screen dump ") + out;
      return false;
    }
  }
  // The reset must come before the script and the dump are stored, or it would wipe them.
  reset_state(ConsoleKind::Headless, options.program);
  g_console.steps = std::move(steps);
  g_console.dump = dump;
  const char* pauses = std::getenv("DBSUITE_SNAP_PAUSES");
  g_console.snap_pauses = pauses != nullptr && std::strcmp(pauses, "1") == 0;
  g_console.active = true;
  return true;
}

// Follows the shell's convention of 128 plus the signal number: SIGTERM, 15, ends with 143.
[[noreturn]] void end_for_signal() {
  int sig = shutdown_signal();
  std::string why = g_console.program + ": ended by signal " + std::to_string(sig);
  orderly_end(128 + sig, why.c_str());
}

// Exit code 3 tells callers that input ended. The exception, which a test asks for, leaves the
// process running.
[[noreturn]] void end_exhausted(const char* what) {
  if (g_exhausted_throws) throw KeyInputExhausted();
  std::string why = g_console.program + ": " + what;
  orderly_end(3, why.c_str());
}

// One key from standard input; false at end of input.
bool plain_read_key(BiosKey& key, bool wait) {
  for (;;) {
    if (g_console.plain_eof) return false;
    if (!wait) {
      // A zero timeout makes this a test, not a wait. A hang-up counts as ready, because the read
      // that follows is what finds the end of input.
      struct pollfd p{0, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0 || (p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) return false;
    }
    unsigned char b;
    ssize_t n = read(0, &b, 1);
    // A signal broke off the read: either it asked for the end, or the read is tried again.
    if (n < 0 && errno == EINTR) {
      if (shutdown_requested()) end_for_signal();
      continue;
    }
    if (n <= 0) {
      // The end is remembered, so later calls do not read again.
      g_console.plain_eof = true;
      return false;
    }
    bool after_cr = g_console.plain_after_cr;
    g_console.plain_after_cr = b == '\r';
    if (b == '\n' && after_cr) {
      // The dropped LF was the byte that poll reported. Looping would be harmless, but a caller
      // that does not wait is told that there is no key yet.
      if (!wait) return false;
      continue;
    }
    if (b == '\r' || b == '\n') {
      // CR, LF and CR LF all arrive as one ENTER, with the scan code of that key.
      key = BiosKey{13, 0x1C};
      return true;
    }
    if (b < 0x80) {
      key = BiosKey{b, 0};
      return true;
    }
    // Gather the rest of a UTF-8 character; a broken one is the unknown key 0xFF.
    std::string seq(1, static_cast<char>(b));
    // The lead byte tells how many bytes follow: 0xC3 one, 0xE2 two, 0xF0 three. A stray
    // continuation byte has none and goes to the decoder alone.
    int extra = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 0;
    for (int i = 0; i < extra; ++i) {
      unsigned char c;
      if (read(0, &c, 1) != 1) break;
      seq += static_cast<char>(c);
    }
    size_t pos = 0;
    key = BiosKey{typed_char_to_cp437(next_utf8(seq, pos)), 0};
    return true;
  }
}

}  // namespace

// ASCII passes through unchanged. Another character must map to 0x80 or above, as U+00E9 does to
// 0x82; a lower code would be mistaken for a control key or an ASCII character, so it becomes
// 0xFF.
uint8_t typed_char_to_cp437(char32_t cp) {
  if (cp < 0x80) return static_cast<uint8_t>(cp);
  uint8_t code = unicode_to_cp437(cp);
  return code >= 0x80 ? code : 0xFF;
}

// The snapshots in front of the next key up to the last {SNAPPAUSE} among them; the {SNAP}
// steps after it wait for the key read.
void take_pause_snapshots() {
  // For {SNAP}{SNAPPAUSE}{SNAP}X, last ends just after the second step: two pictures are taken now
  // and the third when X is read. Without a {SNAPPAUSE} before the next key, last stays at
  // next_step and nothing is taken.
  size_t last = g_console.next_step;
  for (size_t i = g_console.next_step; i < g_console.steps.size() && g_console.steps[i].snap;
       ++i) {
    if (g_console.steps[i].at_pause) last = i + 1;
  }
  while (g_console.next_step < last) {
    take_snapshot();
    ++g_console.next_step;
  }
}

// What a pause does first: draws the screen, and in the headless console takes the
// {SNAPPAUSE} snapshots, so that a text that stands only for the pause (an access refusal
// before the run ends) can be seen in the dump.
void console_pause_flush() {
  console_flush();
  if (g_console.active && g_console.kind == ConsoleKind::Headless) take_pause_snapshots();
}

// The calls through which other platform code reaches the console; clock_pause uses the flush
// entry. The order of the entries must match ConsoleSink. The table has static lifetime, as
// set_console_sink is given its address.
constexpr ConsoleSink kConsoleSink{console_beep, console_pause_flush, console_stop,
                                   console_emergency_restore};

bool console_start(const ConsoleOptions& options, std::string& error) {
  set_console_sink(&kConsoleSink);
  // Ends a console that is still running, which closes its dump, before any state is replaced.
  console_stop();
  const char* setting = std::getenv("DBSUITE_CONSOLE");
  std::string kind = setting != nullptr ? setting : "";
  // Both input and output must be terminals; a pipe on either side rules out the terminal backend.
  bool ttys = isatty(0) && isatty(1);
  if (kind == "headless") {
    if (!start_clock(true, error)) return false;
    // With DBSUITE_CONSOLE unset and input piped, a program that allows plain gets it; one that
    // does not falls through to the terminal branch and is refused there.
    if (!start_headless_from_environment(options, error)) return false;
  } else if (kind == "plain" || (kind.empty() && options.allow_plain && !ttys)) {
    if (!options.allow_plain) {
      error = options.program + " needs a terminal (or DBSUITE_CONSOLE=headless)";
      return false;
    }
    if (!start_clock(false, error)) return false;
    reset_state(ConsoleKind::Plain, options.program);
    g_console.active = true;
  } else if (kind.empty() || kind == "terminal") {
    if (!ttys) {
      error = options.program + " needs a terminal (or DBSUITE_CONSOLE=headless)";
      return false;
    }
    if (!start_clock(false, error)) return false;
    reset_state(ConsoleKind::Terminal, options.program);
    if (!terminal_start(error)) {
      error = options.program + ": " + error;
      return false;
    }
    // Set only after terminal_start succeeds, so that console_stop does not try to restore a
    // terminal that was never taken over.
    g_console.active = true;
  } else {
    error = "DBSUITE_CONSOLE must be terminal or headless, not \"" + kind + "\"";
    return false;
  }
  video_reset();
  install_shutdown_signals();
  return true;
}

void console_stop() {
  if (!g_console.active) return;
  // Cleared before the work, so a second call, or one made while stopping, returns at once.
  g_console.active = false;
  switch (g_console.kind) {
    case ConsoleKind::Terminal:
      terminal_stop();
      break;
    case ConsoleKind::Headless:
      // Snapshots at the end of a script have no key after them to trigger them, so they are taken
      // here, followed by the final picture.
      take_pending_snapshots();
      take_snapshot();
      if (g_console.dump != nullptr) {
        std::fclose(g_console.dump);
        g_console.dump = nullptr;
      }
      break;
    case ConsoleKind::Plain:
      std::fflush(stdout);
      break;
  }
}

ConsoleKind console_kind() { return g_console.kind; }

bool console_active() { return g_console.active; }

void console_flush() {
  if (g_console.active && g_console.kind == ConsoleKind::Terminal) terminal_flush(false);
  if (g_console.active && g_console.kind == ConsoleKind::Headless && g_console.snap_pauses) {
    // A pause flushes at every step of its wait: one snapshot per picture.
    std::string now = screen_text_utf8();
    // Only a change since the last flush is worth a picture; a wait that flushes ten times over
    // one screen adds one snapshot.
    if (now != g_console.last_flushed) {
      g_console.last_flushed = std::move(now);
      take_snapshot();
    }
  }
  if (g_console.kind == ConsoleKind::Plain) std::fflush(stdout);
}

// In the plain console the text goes to standard output as well as to the screen buffer; in the
// others to the buffer alone, and it shows at the next flush.
void console_write(std::string_view text) {
  if (g_console.active && g_console.kind == ConsoleKind::Plain) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
  for (char c : text) {
    bios_teletype(static_cast<uint8_t>(c));
    // Teletype LF moves down without changing the column, so the CR is what puts the B of "A\nB"
    // at the left edge.
    if (c == '\n') bios_teletype('\r');
  }
}

void console_beep() {
  if (g_console.active && g_console.kind == ConsoleKind::Terminal) terminal_beep();
}

void console_suspend() {
  if (g_console.active && g_console.kind == ConsoleKind::Terminal) terminal_suspend();
}

void console_resume() {
  if (g_console.active && g_console.kind == ConsoleKind::Terminal) terminal_resume();
}

// Unlike console_stop, does not consult g_console, and takes no final snapshot.
void console_emergency_restore() { terminal_emergency_restore(); }

// Takes the script as text and opens no dump, so the pictures are read through headless_snapshots.
// Unlike console_start, it installs no signal handlers.
bool console_start_headless(std::string_view key_script, std::string& error) {
  set_console_sink(&kConsoleSink);
  console_stop();
  std::vector<ScriptStep> steps;
  if (!load_script(key_script, steps, error, "key script")) return false;
  if (!start_clock(true, error)) return false;
  reset_state(ConsoleKind::Headless, "dbsuite");
  g_console.steps = std::move(steps);
  g_console.active = true;
  video_reset();
  return true;
}

// The addition is parsed whole before any of it is appended, so a malformed one changes nothing.
// After an exhausted script next_step stands at the old end, and the new steps come next.
bool headless_add_keys(std::string_view key_script, std::string& error) {
  std::vector<ScriptStep> steps;
  if (!load_script(key_script, steps, error, "key script")) return false;
  g_console.steps.insert(g_console.steps.end(), steps.begin(), steps.end());
  return true;
}

// Counts keys, not snapshots: {SNAP}A{SNAP}B gives 2. In a headless console a peek does not lower
// it.
int headless_keys_left() {
  int n = 0;
  for (size_t i = g_console.next_step; i < g_console.steps.size(); ++i)
    if (!g_console.steps[i].snap) ++n;
  return n;
}

// A reference to the live text: it grows with later snapshots and is emptied by the next start.
const std::string& headless_snapshots() { return g_console.snapshots; }

void set_exhausted_throws(bool on) { g_exhausted_throws = on; }

// Key reads for keyboard.cpp: one place that knows every backend.
bool console_read_key(BiosKey& key, bool wait) {
  // A requested end comes before everything else, even a key already peeked at.
  if (shutdown_requested()) end_for_signal();
  if (g_console.peeked) {
    g_console.peeked = false;
    key = g_console.peeked_key;
    return true;
  }
  // A console that is not active reads the script too; with no steps left, a waiting read ends the
  // run instead of blocking.
  if (!g_console.active || g_console.kind == ConsoleKind::Headless) {
    take_pending_snapshots();
    if (g_console.next_step < g_console.steps.size()) {
      key = g_console.steps[g_console.next_step++].key;
      return true;
    }
    if (!wait) return false;
    end_exhausted("key script exhausted");
  }
  if (g_console.kind == ConsoleKind::Plain) {
    if (plain_read_key(key, wait)) return true;
    if (shutdown_requested()) end_for_signal();
    if (!wait) return false;
    end_exhausted("end of input");
  }
  for (;;) {
    // May come back without a key, for instance after a signal; a waiting caller then goes round
    // again.
    TerminalRead r = terminal_read_key(key, wait);
    if (r == TerminalRead::Key) return true;
    if (shutdown_requested()) end_for_signal();
    if (r == TerminalRead::HangUp) {
      std::string why = g_console.program + ": the terminal hung up";
      // 128 plus 1, the number of SIGHUP, as if that signal had arrived.
      orderly_end(128 + 1, why.c_str());
    }
    if (!wait) return false;
  }
}

bool console_peek_key(BiosKey& key) {
  // A key script is looked at in place: the snapshots due before its next key are taken
  // when that key is read, not when it is only looked at.
  if (!g_console.peeked && (!g_console.active || g_console.kind == ConsoleKind::Headless)) {
    if (shutdown_requested()) end_for_signal();
    // next_step is not moved, so peeking any number of times gives the same key and takes no
    // snapshot.
    for (size_t i = g_console.next_step; i < g_console.steps.size(); ++i) {
      if (g_console.steps[i].snap) continue;
      key = g_console.steps[i].key;
      return true;
    }
    return false;
  }
  if (!g_console.peeked) {
    // The other backends cannot look without reading, so the key is really taken and held for the
    // next console_read_key.
    if (!console_read_key(key, false)) return false;
    g_console.peeked = true;
    g_console.peeked_key = key;
  }
  key = g_console.peeked_key;
  return true;
}

}  // namespace plat
