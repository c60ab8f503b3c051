// variables: the named text variables of a command file, and substitution.
//
// A variable has a case-sensitive name of at most 12 characters and a text value of at most
// 30. Longer names are cut to 12 wherever a name is read (ASSIGN, KEYIN, EXEC, substitution,
// conditions), so every use of a long name means the same variable. A name never set reads
// as the empty value. The store keeps 100 chains; a name's chain is the sum of its character
// codes modulo 100 and a new variable goes to the front of its chain. Variables are never
// removed. Creating one can fail for lack of memory: the run then stops with "Couldn't
// allocate new var" (CommandError). `allocations_left` lets tests make that happen.
#pragma once

#include <array>
#include <forward_list>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace cmdrun {

inline constexpr size_t kMaxNameLength = 12;
inline constexpr size_t kMaxValueLength = 30;
// ASSIGN keeps one character less than a value can hold.
inline constexpr size_t kMaxAssignLength = 29;
inline constexpr int kChainCount = 100;

struct Variable {
  std::string name;   // at most kMaxNameLength
  std::string value;  // at most kMaxValueLength
};

struct VarStore {
  std::array<std::forward_list<Variable>, kChainCount> chains;
  // Number of variables that may still be created; negative means no limit.
  int allocations_left = -1;
};

void var_reset(VarStore& store);

// The name as the store keeps it: cut to kMaxNameLength.
std::string_view var_name(std::string_view name);
int var_chain(std::string_view name);

// The variable called `name`, or nullptr when it was never created.
const Variable* var_find(const VarStore& store, std::string_view name);
// The variable's value; empty for a name never set.
std::string var_value(const VarStore& store, std::string_view name);
// Returns the variable, creating it with an empty value when needed.
// Ends the run with "Couldn't allocate new var" when it cannot be created.
Variable& var_create(VarStore& store, std::string_view name);
// Creates the variable when needed and sets its value (cut to kMaxValueLength).
void var_set(VarStore& store, std::string_view name, std::string_view value);

// ASSIGN operand: NAME = "value". Skips blanks; the name is the first word before the "="
// (required: "Missing [=]"); the variable is created; after "=" and blanks a double quote
// must follow ("ASSIGN w/o leading \" "); the value runs to the last double quote of the
// text (required: "Missing [\"]") and its first 29 characters are stored. No substitution.
void assign_statement(VarStore& store, std::string_view operand);

// Sets MM DD YY HH MIN SS from `now`, in that order, each through an ASSIGN operand. Each
// value has two characters: the month and the hour with a blank for a leading zero, the
// others with the zero; YY is the year modulo 100.
void set_date_time_variables(VarStore& store, const plat::DosDateTime& now);

// Substitution: "##" gives "#"; "#NAME#" gives the variable's value (nothing for a name never
// set); "#0#" gives one NUL byte. A "#" without its closing "#" ends the run with
// "Missing [#]".
std::string substitute(const VarStore& store, std::string_view text);

}  // namespace cmdrun
