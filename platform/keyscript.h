// keyscript: the text form of a key sequence, used by the headless console and tests.
//
// Every character is one key; "{NAME}" is a special key: ENTER LF BS TAB ESC UP DOWN LEFT
// RIGHT HOME END PGUP PGDN CHOME CEND INS DEL CLEFT CRIGHT F1..F10; "{SNAP}" is not a key but
// a request to append the current screen to the dump, and "{SNAPPAUSE}" the same request
// taken as soon as the program pauses (for a text that stands only during a timed wait);
// "{{" is a literal "{". Line ends (CR,
// LF) in a script are ignored so that scripts can be laid out on several lines. Bytes of 0x80
// and above are taken as UTF-8 and become the CP437 key code of that character (0xFF where
// CP437 has none at 0x80 or above, and for malformed UTF-8). Names are matched case-blind.
// A "{" whose "}" does not follow on the same line is unclosed; a name not listed is unknown.
// Every other character, control characters included, is the key of that code with scan 0;
// the named keys carry the PC scan code of their key (ENTER and LF 0x1C, BS 0x0E, TAB 0x0F,
// ESC 0x01) and the extended ones ascii 0.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/bios_key.h"

namespace plat {

struct ScriptStep {
  bool snap = false;      // true: take a screen snapshot; key is unused
  bool at_pause = false;  // snap only: taken already at the program's next pause
  BiosKey key;
};

struct KeyScriptError {
  int line = 0;    // 1-based
  int column = 0;  // 1-based, of the "{" that opens the bad name
  std::string message;
};

// Parses a script. On success fills `steps` and returns true; on an unknown or unclosed
// "{NAME}" fills `error` and returns false.
bool parse_key_script(std::string_view text, std::vector<ScriptStep>& steps,
                      KeyScriptError& error);

}  // namespace plat
