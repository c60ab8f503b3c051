// keys: the keyboard as the rest of the system sees it.
//
// Every key is one int code. Ordinary keys are their character code (ENTER 13, line feed 10,
// Backspace 8, Esc 27, and typed characters outside ASCII as their CP437 code of 0x80 and
// above). Extended keys, which the keyboard layer reports with character code 0, are
// translated by scan code through kExtendedKeys; an extended key that is not listed becomes
// kKeyUnknown (0xFF). Because the translated codes live in the control-character range
// (0x1C..0x1F) and above 0x80, a caller cannot tell Ctrl-\ from Right and so on; the field
// editor relies on exactly these codes.
#pragma once

#include <cstdint>

#include "platform/keyboard.h"

namespace dbs {

inline constexpr int kKeyBackspace = plat::ascii::kBackspace;
inline constexpr int kKeyLineFeed = plat::ascii::kLineFeed;
inline constexpr int kKeyEnter = plat::ascii::kEnter;
inline constexpr int kKeyEsc = plat::ascii::kEsc;

inline constexpr int kKeyRight = 0x1C;
inline constexpr int kKeyLeft = 0x1D;
inline constexpr int kKeyUp = 0x1E;
inline constexpr int kKeyDown = 0x1F;
inline constexpr int kKeyHome = 0xC8;
inline constexpr int kKeyEnd = 0xC9;
inline constexpr int kKeyPgUp = 0xCA;
inline constexpr int kKeyPgDn = 0xCB;
inline constexpr int kKeyCtrlHome = 0xCC;
inline constexpr int kKeyCtrlEnd = 0xCD;
inline constexpr int kKeyIns = 0xCE;
inline constexpr int kKeyDel = 0xCF;
inline constexpr int kKeyCtrlRight = 0xD0;
inline constexpr int kKeyCtrlLeft = 0xD1;
inline constexpr int kKeyF1 = 0xD2;  // F1..F10 are 0xD2..0xDB
inline constexpr int kKeyF2 = 0xD3;
inline constexpr int kKeyF3 = 0xD4;
inline constexpr int kKeyF4 = 0xD5;
inline constexpr int kKeyF5 = 0xD6;
inline constexpr int kKeyF6 = 0xD7;
inline constexpr int kKeyF7 = 0xD8;
inline constexpr int kKeyF8 = 0xD9;
inline constexpr int kKeyF9 = 0xDA;
inline constexpr int kKeyF10 = 0xDB;
inline constexpr int kKeyUnknown = 0xFF;

struct ExtendedKey {
  uint8_t scan;
  uint8_t code;
};

// Scan code -> key code for every extended key the system knows.
inline constexpr ExtendedKey kExtendedKeys[] = {
    {plat::scan::kUp, kKeyUp},
    {plat::scan::kDown, kKeyDown},
    {plat::scan::kLeft, kKeyLeft},
    {plat::scan::kRight, kKeyRight},
    {plat::scan::kHome, kKeyHome},
    {plat::scan::kEnd, kKeyEnd},
    {plat::scan::kPgUp, kKeyPgUp},
    {plat::scan::kPgDn, kKeyPgDn},
    {plat::scan::kCtrlHome, kKeyCtrlHome},
    {plat::scan::kCtrlEnd, kKeyCtrlEnd},
    {plat::scan::kIns, kKeyIns},
    {plat::scan::kDel, kKeyDel},
    {plat::scan::kCtrlRight, kKeyCtrlRight},
    {plat::scan::kCtrlLeft, kKeyCtrlLeft},
    {0x3B, kKeyF1},
    {0x3C, kKeyF2},
    {0x3D, kKeyF3},
    {0x3E, kKeyF4},
    {0x3F, kKeyF5},
    {0x40, kKeyF6},
    {0x41, kKeyF7},
    {0x42, kKeyF8},
    {0x43, kKeyF9},
    {0x44, kKeyF10},
};

// True for F1..F10.
inline bool is_function_key(int code) { return code >= kKeyF1 && code <= kKeyF10; }

// The key code of one keyboard pair.
int translate_key(const plat::BiosKey& key);

// Waits for a key and returns its code. Ends the program (or throws KeyInputExhausted in
// tests that ask for it) when the key source runs out.
int read_key();

// Returns the code of a waiting key, reading it, or 0 at once when none is waiting.
int poll_key();

// The code of a waiting key without reading it (it stays waiting), or 0 when none is waiting.
int peek_key();

}  // namespace dbs
