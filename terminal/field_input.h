// field_input: the one field editor with which every answer, command letter and data field is
// typed, and the function-key bindings it consults.
//
// The function-key table has kFkeyEntries entries. Entries 1..10 belong to F1..F10 (entry =
// key code - 0xD1). Entry 0 is the special-key entry: its `argument` holds the key code that
// triggers it. Each entry is ignored (None), abandons the current input (Abandon: sets
// `pressed`), or calls `handler` (Call). The bindings stay until a caller changes them;
// field_input clears every `pressed` flag when it starts, and callers test `pressed` after it
// returns to learn which abandoning key ended the input.
//
// Function-key dispatch (F1..F10): None ignores the key; Abandon sets `pressed` and answers
// abandon; Call saves the current position, calls handler(argument), puts the position and
// the cursor back, and answers abandon when the handler returned nonzero.
#pragma once

namespace dbs {

// Field editor flags.
inline constexpr int kFieldNumeric = 0x001;    // only digits, blank, "." and "-"
inline constexpr int kFieldAutoReturn = 0x002; // return as soon as the field is full
inline constexpr int kFieldNoEcho = 0x004;     // typed characters are not shown
inline constexpr int kFieldShow = 0x008;       // show the contents first (leading BEL: bell)
inline constexpr int kFieldBlank = 0x010;      // blank the field on the screen first
inline constexpr int kFieldCut = 0x020;        // ENTER ends the buffer at the cursor
inline constexpr int kFieldRestore = 0x040;    // ENTER at the first position restores it
inline constexpr int kFieldSingle = 0x080;     // one character
inline constexpr int kFieldUpper = 0x100;      // letters to upper case

enum class FkeyKind { None, Abandon, Call };

struct FkeyEntry {
  FkeyKind kind = FkeyKind::None;
  int (*handler)(int) = nullptr;  // used when kind is Call
  int argument = 0;               // handler argument; for entry 0 the trigger key code
  bool pressed = false;
};

inline constexpr int kFkeyEntries = 11;
inline constexpr int kFkeySpecial = 0;

struct FkeyTable {
  FkeyEntry entries[kFkeyEntries];
  FkeyEntry& operator[](int i) { return entries[i]; }
};

// The program's one function-key table; fkey_reset() unbinds every entry.
FkeyTable& fkey_table();
void fkey_reset();

// Binds entry `index` (0 special key, 1..10 F1..F10). For entry 0 `argument` is the key code.
void fkey_bind_abandon(int index, int argument = 0);
void fkey_bind_call(int index, int (*handler)(int), int argument = 0);
void fkey_unbind(int index);

// Runs the dispatch for key code F1..F10 (any other code is ignored). True means abandon.
bool fkey_dispatch(int key);

// Edits buf at (row, col), 1-based; an invalid position (such as 0, 0) edits at the cursor.
// The field width n is strlen(buf), or 1 under kFieldSingle. Returns 0 when the field was
// ended (ENTER after typing, a full field, an abandoning or answering function key), -1 for
// ENTER and -2 for line feed at the first position.
// On ENTER or line feed at position i: under kFieldRestore with i = 0 the previous contents
// come back; else under kFieldCut buf[i] becomes NUL; else positions i..n-1 become blanks.
// An empty buf without kFieldSingle only polls: a waiting F1..F10 is dispatched; returns 0.
// Unacceptable keys sound the bell and leave the buffer as it was.
// Under kFieldNoEcho nothing is drawn and the cursor stays at the first position.
// REQUIRES: buf is NUL-terminated with room for the width + 1 characters (2 under
// kFieldSingle).
int field_input(int row, int col, char* buf, int flags);

}  // namespace dbs
