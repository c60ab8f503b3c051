// command_error: how processing a command file stops early.
//
// CommandError carries one of the fixed error texts; whoever finds the fault throws it and
// the main loop reports it with the line count, waits for a key and ends with exit code 4.
// RunEnd ends the run at once with an exit code (ABORT, Control-C at KEYIN); the main loop
// closes the files and returns the code. Its `note` is the text already shown on the screen
// that says why the run ended (empty when none), kept like the other closing messages. Neither is ever seen outside cmdrun_run.
#pragma once

#include <string>

namespace cmdrun {

struct CommandError {
  std::string text;
};

struct RunEnd {
  int exit_code;
  std::string note;
};

// Exit codes of the program.
inline constexpr int kExitNormal = 0;
inline constexpr int kExitError = 4;
inline constexpr int kExitAbort = 8;
// The key source ran out while an answer was being read (the platform's convention).
inline constexpr int kExitKeysExhausted = 3;

// The error texts.
inline constexpr const char* kInvalidControlLine = "Invalid control line";
inline constexpr const char* kNestingLimit = "Nesting limit exceeded";
inline constexpr const char* kElseWithoutIf = "ELSE w/o IF";
inline constexpr const char* kXifWithoutIf = "XIF w/o matching IF";
inline constexpr const char* kNoVarMemory = "Couldn't allocate new var";
inline constexpr const char* kMismatchedParens = "Mismatched parentheses";
inline constexpr const char* kNotEnoughParens = "Not enough parentheses";
inline constexpr const char* kInvalidConnective = "Invalid boolean connective";
inline constexpr const char* kAssignNoQuote = "ASSIGN w/o leading \" ";
// Not one of the template errors: the batch file could not be written (disk full, I/O
// error). Reported the same way so that a failed write never ends with exit code 0.
inline constexpr const char* kOutputWriteFailed = "Couldn't write the output file";

// "Missing [c]": the character `c` was required and not found.
inline std::string missing_text(char c) { return std::string("Missing [") + c + "]"; }

[[noreturn]] inline void command_error(std::string text) { throw CommandError{std::move(text)}; }

}  // namespace cmdrun
