// conditions: the condition of an IF line.
//
// A simple comparison is NAME op "literal", optionally inside one pair of parentheses; op is
// "=", "<" or ">" and compares the variable's value with the literal byte by byte (a
// shorter text sorts first at a common prefix, so "10" < "9"). Any other operator (or none)
// makes the comparison false. A compound condition joins parenthesized operands with "&" or
// "|": the connectives associate to the right, have no precedence and short-circuit. A "~"
// at the start of a level negates the whole result of that level. Literals are never
// substituted.
//
// A text holding "&" or "|" anywhere, or whose second non-blank character is "(", is
// compound. Its first operand is either the group up to the ")" that balances a leading "(("
// (unbalanced: "Mismatched parentheses") or the text up to and including the first ")"
// ("Missing [)]"); an operand that is the whole condition is "Not enough parentheses"; what
// follows an operand must be "&", "|" or the end of the line ("Invalid boolean
// connective"). A literal needs both its quotes ("Missing [\"]"), and a parenthesized simple
// comparison its ")" ("Missing [)]"). Every fault ends the run through CommandError.
#pragma once

#include <string_view>

#include "cmdrun/variables.h"

namespace cmdrun {

// Evaluates `text` (the rest of the IF line, its line end included).
bool evaluate_condition(const VarStore& store, std::string_view text);

}  // namespace cmdrun
