// escape_fallback: Esc followed by a digit as a function key, for terminals that lose their
// function keys, at any typing speed.
//
// The terminal's own escape sequences (an arrow key's ESC [ A) arrive as whole keys: curses
// gathers them within its short escape delay. What reaches this stage as a bare Esc is the
// Esc key itself. It is never handed to the program: it waits for the next key, however long
// that takes, and then
//   1..9, 0      become F1..F9, F10 (ascii 0, scan 0x3B..0x44);
//   Esc          starts the wait again (Esc Esc 1 is F1);
//   anything     else is handed over as itself and the Esc is dropped.
// So Esc is not a character a user can store, and the meaning of Esc 1 never depends on how
// quickly the 1 followed.
#pragma once

#include "platform/bios_key.h"

namespace plat {

class EscapeFallback {
 public:
  // Takes one key as the terminal delivered it. True with `out` set when a key is ready for
  // the program; false when `in` was a bare Esc, which waits for the next key.
  bool take(const BiosKey& in, BiosKey& out);
  // True while a bare Esc waits for the key after it.
  bool waiting() const { return waiting_; }
  void reset() { waiting_ = false; }

 private:
  bool waiting_ = false;
};

// True for the key a bare Esc gives (ascii 27, scan 0x01).
bool is_bare_escape(const BiosKey& key);

}  // namespace plat
