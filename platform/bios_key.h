// bios_key: a key as the PC keyboard BIOS returned it, the codes of the keys the system acts
// on, and the exception a key source ends with in tests. The keyboard functions (keyboard.h)
// and the console backends that deliver keys (console_keys.h) share it.
//
// A key is what INT 16h returned: an (ascii, scan) pair. Ordinary keys carry their character
// code in ascii (and a scan code that callers ignore); extended keys have ascii 0 and the PC
// scan code (F1 = 0x3B ... F10 = 0x44, Up 0x48, Ctrl-Home 0x77, ...).
#pragma once

#include <cstdint>
#include <stdexcept>

namespace plat {

struct BiosKey {
  uint8_t ascii = 0;
  uint8_t scan = 0;
  bool extended() const { return ascii == 0; }
};

// Character codes of the control keys the programs act on (ascii of an ordinary key).
namespace ascii {
inline constexpr uint8_t kCtrlC = 3;
inline constexpr uint8_t kBackspace = 8;
inline constexpr uint8_t kLineFeed = 10;  // Ctrl-J, apart from ENTER
inline constexpr uint8_t kEnter = 13;
inline constexpr uint8_t kCtrlX = 24;
inline constexpr uint8_t kCtrlZ = 26;
inline constexpr uint8_t kEsc = 27;
inline constexpr uint8_t kDelete = 127;
}  // namespace ascii

// PC scan codes of the extended keys the system uses.
namespace scan {
inline constexpr uint8_t kF1 = 0x3B;   // F1..F10 are 0x3B..0x44
inline constexpr uint8_t kF10 = 0x44;
inline constexpr uint8_t kHome = 0x47;
inline constexpr uint8_t kUp = 0x48;
inline constexpr uint8_t kPgUp = 0x49;
inline constexpr uint8_t kLeft = 0x4B;
inline constexpr uint8_t kRight = 0x4D;
inline constexpr uint8_t kEnd = 0x4F;
inline constexpr uint8_t kDown = 0x50;
inline constexpr uint8_t kPgDn = 0x51;
inline constexpr uint8_t kIns = 0x52;
inline constexpr uint8_t kDel = 0x53;
inline constexpr uint8_t kCtrlLeft = 0x73;
inline constexpr uint8_t kCtrlRight = 0x74;
inline constexpr uint8_t kCtrlEnd = 0x75;
inline constexpr uint8_t kCtrlHome = 0x77;
}  // namespace scan

// Thrown by the key functions when the key source is exhausted and the test asked for an
// exception (set_exhausted_throws) rather than the orderly end of the program.
struct KeyInputExhausted : std::runtime_error {
  KeyInputExhausted() : std::runtime_error("key input exhausted") {}
};

}  // namespace plat
