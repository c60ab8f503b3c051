// console: which device shows the video cells and gives the keys.
//
//   terminal  ncursesw: the cell array is drawn before every blocking key read and every
//             pause; curses keys become BIOS keys; the terminal is restored on every way out.
//   headless  draws nothing; keys come from a key script (DBSUITE_KEYS names the file, or a
//             test hands the script in); {SNAP} and the end of the run append the screen to
//             the dump (DBSUITE_SCREEN_OUT); with DBSUITE_SNAP_PAUSES=1 every pause does
//             too, so that lines shown only for a pause can be seen.
//   plain     for cmdrun in pipelines: text written through teletype output also goes to
//             standard output, keys are read from standard input.
//
// console_start() picks the backend from DBSUITE_CONSOLE ("terminal" default, "headless",
// "plain" for programs that allow it), falling back to plain when the variable is unset, the
// program allows it and standard input or output is not a terminal. It resets the video state
// (video.h) to the start-up picture.
//
// Plain keys: each byte of standard input is one key; CR, LF and CR LF are each one ENTER (13)
// because a line typed or piped in ends with the line end of the host; UTF-8 characters become
// their CP437 code (0xFF where there is none). End of input ends the program in order (3). A program that needs a real screen and finds none gets
// false with a message for stderr. Also starts the clock (clock.h) and installs the
// shutdown signal handlers (shutdown.h).
#pragma once

#include <string>
#include <string_view>

namespace plat {

enum class ConsoleKind { Terminal, Headless, Plain };

struct ConsoleOptions {
  bool allow_plain = false;     // cmdrun: run without a terminal
  std::string program = "dbsuite";  // for messages
};

// Starts the console. Returns false and fills `error` when it cannot (no terminal, an
// unreadable or bad key script: the message names the script's line and column).
bool console_start(const ConsoleOptions& options, std::string& error);
// Draws what is pending, restores the terminal, writes the final snapshot of a headless run.
// Safe to call more than once and from the shutdown path.
void console_stop();
ConsoleKind console_kind();
bool console_active();

// Pushes the cell array to the terminal (no-op elsewhere). Called by bios_wait_key and by
// pauses; callers that print and then run a long scan may call it too.
void console_flush();

// DOS standard output (the console text a program prints rather than paints): in the
// terminal and headless consoles it goes through teletype output at the cursor (so it lands
// in the cell array where the cursor is); in the plain console it is written to standard
// output as it stands (and also kept in the cell array the same way). The bytes are written
// exactly as given, with one rule of the DOS console in text mode: LF moves down one row and
// also returns to column 0, so "\n" and "\r\n" both start the next line.
void console_write(std::string_view text);

// Sounds the terminal's bell (no-op in the other consoles). bios_bell() calls it.
void console_beep();

// Gives the terminal back to a child program and takes it again afterwards (run_program calls
// them around every child). No-ops outside the terminal console.
void console_suspend();
void console_resume();

// Puts the terminal back into its saved modes using only async-signal-safe calls; for signal
// handlers and the fatal path. No-op outside the terminal console.
void console_emergency_restore();

// Headless console for in-process tests: starts it with this key script (parsed as
// keyscript.h says) and no dump file, resets the video state and starts the clock as
// console_start does (virtual unless DBSUITE_CLOCK says otherwise); installs no signal
// handlers. Returns false with `error` on a bad script.
//
// Headless key reads: the {SNAP} steps in front of the next key are taken when a key is read
// or polled, so a snapshot shows the screen as it stands when the program asks for the key
// after it. A {SNAPPAUSE} step is taken already when the program pauses (clock_pause) before
// that, with the snapshots in front of it, so a text that stands only for a pause is seen.
// console_stop() takes the snapshot steps still in front and then the final snapshot.
// bios_poll_key() returns the next script key when there is one (the script is keys already
// typed) and false otherwise; only bios_wait_key() ends the program on an exhausted script.
bool console_start_headless(std::string_view key_script, std::string& error);
// Appends more keys to a running headless console. Returns false with `error` on a bad script.
bool headless_add_keys(std::string_view key_script, std::string& error);
// Number of script keys not yet read.
int headless_keys_left();
// Snapshot text collected so far (each snapshot 25 lines of 80 UTF-8 characters and "----").
const std::string& headless_snapshots();
// When on, exhausting the key script throws KeyInputExhausted instead of ending the program.
void set_exhausted_throws(bool on);

}  // namespace plat
