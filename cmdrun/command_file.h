// command_file: the lines of a command file and what kind each one is.
//
// The whole file is read into memory when it is opened, so a GOTO can search it again from
// the start. Lines are handed out in pieces of at most 80 characters, the line end counted
// as one character whether it is LF or CR LF (a longer line continues in the next piece).
// A piece keeps its line end exactly as the file has it, so the batch file gets the line
// ends of the command file. A Control-Z byte ends the file, as DOS text files ended.
//
// `line_number` counts the pieces handed out: after a GOTO it is the number of the line
// after which processing continues, so error messages name the line where they stand.
#pragma once

#include <string>
#include <string_view>

namespace cmdrun {

inline constexpr size_t kMaxPiece = 80;

struct CommandFile {
  std::string text;   // the file's bytes up to the first Control-Z
  size_t pos = 0;     // start of the next piece
  int line_number = 0;
};

// Reads the whole file through the DOS file layer. False when it cannot be opened or read.
bool command_file_open(CommandFile& file, std::string_view dos_path);
// Uses `text` as the file's contents (tests).
void command_file_from_text(CommandFile& file, std::string_view text);

// The next piece, its line end included; false at the end of the file.
bool next_piece(CommandFile& file, std::string& piece);

// Searches from the start for the line "//LABEL " whose remainder, with its line end,
// equals the start of `label` (the GOTO operand with its line end). LF and CR LF count as
// the same line end; blanks before it count as written. On success the next
// piece is the line after it and true is returned; otherwise the position is unchanged.
bool goto_label(CommandFile& file, std::string_view label);

enum class LineKind {
  Ordinary,    // anything not beginning with "/"
  Comment,     // "/&"
  Show,        // "/."  text to the screen
  Remark,      // "/:"  "Rem   " line in the batch file
  Pause,       // "/*"  "Pause " line in the batch file
  Statement,   // "//"
  Invalid,     // "/" and anything else
};

LineKind line_kind(std::string_view line);

// The text of a "/.", "/:" or "/*" line: what follows the two characters and one separator.
// When the separator would be the line end itself, the line end is kept.
std::string_view control_text(std::string_view line);

// The line's line end ("\n", "\r\n" or empty).
std::string_view line_end_of(std::string_view line);

}  // namespace cmdrun
