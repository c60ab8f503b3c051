// console_terminal: the ncursesw backend of the console, used only by console.cpp.
//
// The backend draws the video cell array (video.h) on the terminal and turns curses keys into
// BIOS keys. It keeps the terminal's saved modes from terminal_start() on, so every way out
// (terminal_stop, the emergency restore of a signal handler) can put the terminal back.
#pragma once

#include <string>

#include "platform/bios_key.h"

namespace plat {

enum class TerminalRead { Key, None, HangUp };

// Takes over the terminal (standard input and output must be terminals). False with `error`
// when curses cannot start on it.
bool terminal_start(std::string& error);
void terminal_stop();
bool terminal_started();

// Draws the cell array when its generation changed since the last draw (always when `force`),
// places the cursor and sets its visibility from the cursor shape.
void terminal_flush(bool force);

// Reads one key. With `wait`, draws first and blocks until a key, a hang-up or a shutdown
// request (then None). Without it, returns None at once when no key is waiting.
TerminalRead terminal_read_key(BiosKey& key, bool wait);

void terminal_beep();
void terminal_suspend();
void terminal_resume();
void terminal_emergency_restore();

}  // namespace plat
