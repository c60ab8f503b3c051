// keyin: reading the user's answer for a KEYIN line.
//
// The answer is read key by key from the keyboard with echo through standard output:
// printable keys are added (at most 30 characters: the 30th ends the answer at once),
// Backspace or Delete removes the last character (echo backspace, blank, backspace),
// Control-X removes them all, ENTER or line feed ends the answer, Control-Z ends it as end
// of input, and Control-C prints "*Control C*" and ends the run (RunEnd with exit code 8).
// Other control keys and extended keys are ignored. A line end is echoed after the answer.
// An exhausted key source ends the run as the keyboard layer says (KeyInputExhausted
// passes through).
#pragma once

#include <string>
#include <string_view>

#include "cmdrun/variables.h"

namespace cmdrun {

inline constexpr size_t kMaxAnswerLength = 30;

// Reads one answer; `upper` converts it to upper case.
std::string read_answer(bool upper);

// KEYIN operand: an optional double-quoted prompt, an optional comma, then a name. The
// prompt is substituted and written without a line end. Without a name only a line end is
// written; with one, the variable is created and receives the answer. True when an answer
// was read (the user was asked), false for a KEYIN that only wrote text.
bool keyin_statement(VarStore& store, std::string_view operand, bool upper);

}  // namespace cmdrun
