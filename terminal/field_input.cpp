/*
 * Edits one fixed-width field in place in the caller's buffer and runs the key bindings that can
 * end it. field_input takes the width from the buffer, then loops: a key goes first to
 * fkey_dispatch if it is a function key, next to the special entry, and last to an Editor, which
 * changes the buffer and redraws the cells. The bindings in g_fkeys outlive a call, so they are
 * set up beforehand, and `pressed` has to be read before the next call clears it.
 */
#include "terminal/field_input.h"

#include <cstring>
#include <string>

#include "terminal/keys.h"
#include "terminal/screen.h"
#include "platform/video.h"
#include "platform/text.h"

namespace dbs {

namespace {

FkeyTable g_fkeys;

bool numeric_ok(int c) { return (c >= '0' && c <= '9') || c == ' ' || c == '.' || c == '-'; }

using plat::upper;

// One editing session. Positions are 0-based offsets into the field; the field starts at the
// 0-based screen cell (r0, c0). Cells right of column 80 are neither drawn nor reached.
struct Editor {
  char* buf;
  int n;
  int flags;
  int r0 = 0;
  int c0 = 0;
  // Runs 0..n, where n means the field is full; store() and delete_here() need i < n.
  int i = 0;

  bool has(int f) const { return (flags & f) != 0; }
  bool echo() const { return !has(kFieldNoEcho); }
  bool single() const { return has(kFieldSingle); }
  bool insert() const { return screen().insert_mode != 0; }

  // Puts the cursor on position `pos` (on the first position under no echo).
  void place(int pos) const {
    const int c = echo() ? c0 + pos : c0;
    move_cursor(r0 + 1, c + 1);
  }

  // Draws buf[from..to-1] and puts the cursor back on the current position.
  void draw(int from, int to) const {
    for (int p = from; p < to; ++p) {
      if (c0 + p >= kScreenCols) break;
      plat::bios_set_cursor(r0, c0 + p);
      plat::bios_write_char_attr(static_cast<uint8_t>(buf[p]), screen().attr, 1);
    }
    // Drawing moved the hardware cursor along, so it has to be put back.
    place(i);
  }

  void redraw(int from, int to) const {
    if (echo()) draw(from, to);
  }

  void toggle_insert() const {
    if (insert()) {
      screen().insert_mode = 0;
      set_editor_normal_cursor();
    } else {
      screen().insert_mode = 1;
      set_editor_insert_cursor();
    }
  }

  // Stores one typed key at the current position; refusals ring and change nothing.
  void store(int key) {
    const int c = has(kFieldUpper) ? upper(key) : key;
    if (has(kFieldNumeric) && !numeric_ok(c)) {
      beep();
      return;
    }
    if (insert()) {
      // Inserting needs a blank last cell, so no character is pushed out: "AB  " with X typed at
      // position 1 becomes "AXB ", while "ABCD" refuses it.
      if (buf[n - 1] != ' ') {
        beep();
        return;
      }
      std::memmove(buf + i + 1, buf + i, static_cast<size_t>(n - 1 - i));
      buf[i] = static_cast<char>(c);
      ++i;
      redraw(i - 1, n);
      return;
    }
    buf[i] = static_cast<char>(c);
    ++i;
    redraw(i - 1, i);
  }

  // Removes the character at the current position, closing the gap with a blank at the end.
  void delete_here() const {
    // Removing position 1 of "ABCD" shifts two characters and gives "ACD "; the width never
    // changes.
    std::memmove(buf + i, buf + i + 1, static_cast<size_t>(n - 1 - i));
    buf[n - 1] = ' ';
    redraw(i, n);
  }
};

}  // namespace

FkeyTable& fkey_table() { return g_fkeys; }

void fkey_reset() { g_fkeys = FkeyTable{}; }

void fkey_bind_abandon(int index, int argument) {
  g_fkeys[index] = FkeyEntry{FkeyKind::Abandon, nullptr, argument, false};
}

void fkey_bind_call(int index, int (*handler)(int), int argument) {
  g_fkeys[index] = FkeyEntry{handler ? FkeyKind::Call : FkeyKind::None, handler, argument, false};
}

void fkey_unbind(int index) { g_fkeys[index] = FkeyEntry{}; }

bool fkey_dispatch(int key) {
  if (!is_function_key(key)) return false;
  // F1 (0xD2) gives entry 1 and F10 (0xDB) entry 10, so the special entry 0 is not reached from
  // here.
  FkeyEntry& e = g_fkeys[key - (kKeyF1 - 1)];
  switch (e.kind) {
    case FkeyKind::None:
      return false;
    case FkeyKind::Abandon:
      e.pressed = true;
      return true;
    case FkeyKind::Call: {
      if (e.handler == nullptr) return false;
      // The tracked position and the hardware cursor can differ, so both are saved; otherwise a
      // handler that draws would move the field being edited.
      const int row = screen().row;
      const int col = screen().col;
      int cr = 0, cc = 0;
      plat::bios_get_cursor(cr, cc);
      const int answer = e.handler(e.argument);
      screen().row = row;
      screen().col = col;
      plat::bios_set_cursor(cr, cc);
      return answer != 0;
    }
  }
  return false;
}

int field_input(int row, int col, char* buf, int flags) {
  for (FkeyEntry& e : g_fkeys.entries) e.pressed = false;

  const bool single = (flags & kFieldSingle) != 0;
  if (buf[0] == '\0' && !single) {
    // Polling consumes the waiting key, so a key other than F1..F10 is dropped.
    const int key = poll_key();
    if (is_function_key(key)) fkey_dispatch(key);
    return 0;
  }

  if (screen().insert_mode) {
    screen().insert_mode = 0;
    set_editor_normal_cursor();
  }
  if (row >= 1 && row <= kScreenRows && col >= 1 && col <= kScreenCols) move_cursor(row, col);

  // An empty one-character buffer grows to one character: keep it terminated.
  if (single && buf[0] == '\0') buf[1] = '\0';

  // The width comes from the present contents: a buffer that kFieldCut shortened to "AB" is only 2
  // wide next time unless the caller pads it again.
  Editor ed{buf, single ? 1 : static_cast<int>(std::strlen(buf)), flags};
  plat::bios_get_cursor(ed.r0, ed.c0);
  // Copied before a leading BEL is replaced, so kFieldRestore brings the BEL back too.
  const std::string saved(buf, static_cast<size_t>(ed.n));

  if (flags & kFieldShow) {
    if (buf[0] == 7) {
      beep();
      buf[0] = ' ';
    }
    ed.draw(0, ed.n);
  } else if (flags & kFieldBlank) {
    for (int p = 0; p < ed.n && ed.c0 + p < kScreenCols; ++p) {
      plat::bios_set_cursor(ed.r0, ed.c0 + p);
      plat::bios_write_char_attr(' ', screen().attr, 1);
    }
    ed.place(0);
  }

  // In this mode ENTER and the arrows are stored as characters instead of acting; pick_choice
  // depends on finding their codes in its reply.
  const bool store_all = single && (flags & kFieldAutoReturn);
  const int n = ed.n;
  for (;;) {
    int end_key = 0;
    while (ed.i < n) {
      int key = read_key();
      if (is_function_key(key)) {
        if (fkey_dispatch(key)) return 0;
        continue;
      }
      FkeyEntry& special = g_fkeys[kFkeySpecial];
      // Tested before any editing, so even ENTER can be the trigger. Unlike a function key, it
      // ends the input whatever the handler answers, and the buffer stays as typed.
      if (special.kind != FkeyKind::None && key == special.argument) {
        if (special.kind == FkeyKind::Abandon) {
          special.pressed = true;
        } else if (special.handler != nullptr) {
          special.handler(key);
        }
        return 0;
      }
      if (store_all) {
        ed.store(key);
        continue;
      }
      // Outside insert mode Backspace only steps left and erases nothing.
      if (key == kKeyBackspace && !ed.insert()) key = kKeyLeft;
      if (key == kKeyLeft) {
        if (ed.i > 0) --ed.i;
        ed.place(ed.i);
      } else if (key == kKeyRight) {
        ++ed.i;
        // Redrawing the cell passed over shows its contents even if the field was not drawn at the
        // start.
        ed.redraw(ed.i - 1, ed.i);
      } else if (key == kKeyIns && !single) {
        ed.toggle_insert();
      } else if (key == kKeyDel || key == kKeyBackspace) {
        if (single) {
          buf[0] = ' ';
          ed.redraw(0, 1);
        } else if (key == kKeyBackspace && ed.i == 0) {
          beep();
        } else {
          if (key == kKeyBackspace) --ed.i;
          ed.delete_here();
        }
      } else if (key == kKeyEnter || key == kKeyLineFeed) {
        end_key = key;
        break;
      } else if (key >= 0x80) {
        beep();
      } else {
        ed.store(key);
      }
    }

    if (end_key != 0) {
      const int i = ed.i;
      // The cursor decides, not the typing: "AB" followed by two Lefts and ENTER still gives -1.
      const int result = i > 0 ? 0 : (end_key == kKeyEnter ? -1 : -2);
      if ((flags & kFieldRestore) && i == 0) {
        std::memcpy(buf, saved.data(), saved.size());
      } else if (flags & kFieldCut) {
        buf[i] = '\0';
      } else {
        // ENTER at position 2 of "HELLO" leaves "HE   ", or "HE" under kFieldCut.
        std::memset(buf + i, ' ', static_cast<size_t>(n - i));
      }
      return result;
    }
    if (flags & kFieldAutoReturn) return 0;

    // The field is full: wait for ENTER, or a step back into the field.
    for (;;) {
      const int key = read_key();
      if (key == kKeyEnter) return 0;
      if (key == kKeyBackspace || key == kKeyLeft) {
        // Back on the last cell, i < n holds again and the outer loop resumes normal editing.
        ed.i = n - 1;
        if (key == kKeyBackspace && ed.insert()) {
          buf[n - 1] = ' ';
          ed.redraw(n - 1, n);
        }
        ed.place(ed.i);
        break;
      }
      if (key == kKeyIns && !single) {
        ed.toggle_insert();
      } else if (is_function_key(key)) {
        if (fkey_dispatch(key)) return 0;
      } else {
        beep();
      }
    }
  }
}

}  // namespace dbs
