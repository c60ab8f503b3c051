// charset: the text of CSV files (UTF-8) and the text of the files (the PC character set,
// CP437, the one the screen draws) converted into each other, for load and dump.
//
// Bytes below 0x80 are the same in both and pass unchanged, control bytes included (the
// callers decide what to do with those). A CP437 byte of 0x80 and above becomes its Unicode
// character; a Unicode character becomes the CP437 byte of 0x80 and above that draws it.
// Characters that CP437 draws only in place of a control byte (the smiley of 0x01, the arrow
// of 0x1B, ...) have no place in a file's text and are not converted. cp437 -> utf8 -> cp437
// is the identity on every byte string, so a dump loads back into the same file; on the way
// in a few look-alikes are taken for the character CP437 has (Greek beta for the sharp s,
// mu for the micro sign, ...) and come out as that character.
#pragma once

#include <string>
#include <string_view>

namespace dbtool {

// A character that cannot be converted: where it begins in the UTF-8 text (byte offset) and
// what it is, as the UTF-8 bytes found (or "\xHH" for a byte that begins no character).
struct CharsetProblem {
  size_t offset = 0;
  std::string character;
  bool malformed = false;  // the bytes are not UTF-8 at all
};

// UTF-8 `text` to CP437 into `out`. False, with `problem` for the first character that is not
// UTF-8 or that CP437 cannot hold.
bool utf8_to_cp437(std::string_view text, std::string& out, CharsetProblem& problem);

// CP437 `text` to UTF-8.
std::string cp437_to_utf8(std::string_view text);

// `text` (UTF-8) made safe to show on a terminal: every control byte (below 0x20, and 0x7F)
// is written as "\xHH" and a backslash as "\\", so no record text can move the cursor,
// clear the screen or change the terminal's settings.
std::string terminal_safe(std::string_view text);

}  // namespace dbtool
