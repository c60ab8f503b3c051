/*
 * Evaluates an IF condition by recursion directly on the text, without building a tree. evaluate
 * takes off a leading "~" and picks the simple or the compound form; compound_condition cuts off
 * the first operand and calls evaluate again for it and for what follows the connective. Faults
 * are thrown when the scan reaches them, so an operand skipped by short-circuiting is not checked.
 */
#include "cmdrun/conditions.h"

#include "cmdrun/command_error.h"
#include "platform/text.h"

namespace cmdrun {

namespace {

using plat::is_blank;
using plat::is_line_end;
using plat::skip_blanks;

// True when only blanks and the line end are left from `pos` on.
bool at_end(std::string_view text, size_t pos) {
  pos = skip_blanks(text, pos);
  return pos >= text.size() || is_line_end(text[pos]);
}

// Byte-wise comparison: negative, zero or positive as value sorts before, equal or after.
int compare_bytes(std::string_view value, std::string_view literal) {
  size_t n = value.size() < literal.size() ? value.size() : literal.size();
  for (size_t i = 0; i < n; ++i) {
    // Compared as unsigned so that bytes above 127 sort after ASCII even where char is signed.
    auto a = static_cast<unsigned char>(value[i]);
    auto b = static_cast<unsigned char>(literal[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  if (value.size() == literal.size()) return 0;
  return value.size() < literal.size() ? -1 : 1;
}

bool simple_comparison(const VarStore& store, std::string_view text) {
  size_t pos = skip_blanks(text, 0);
  bool parenthesized = pos < text.size() && text[pos] == '(';
  if (parenthesized) pos = skip_blanks(text, pos + 1);
  size_t name_start = pos;
  // The name also ends at an operator, so A="1" and A = "1" read the same.
  while (pos < text.size() && !is_blank(text[pos]) && text[pos] != '=' && text[pos] != '<' &&
         text[pos] != '>') {
    ++pos;
  }
  std::string_view name = text.substr(name_start, pos - name_start);
  pos = skip_blanks(text, pos);
  char op = 0;
  // A quote where the operator belongs opens the literal: there is no operator.
  if (pos < text.size() && text[pos] != '"') op = text[pos++];
  // The search for the quote starts after the operator, so blanks before the literal do not
  // matter.
  size_t open = text.find('"', pos);
  if (open == std::string_view::npos) command_error(missing_text('"'));
  size_t close = text.find('"', open + 1);
  if (close == std::string_view::npos) command_error(missing_text('"'));
  if (parenthesized && text.find(')', close + 1) == std::string_view::npos) {
    command_error(missing_text(')'));
  }
  std::string_view literal = text.substr(open + 1, close - open - 1);
  int order = compare_bytes(var_value(store, name), literal);
  switch (op) {
    case '=': return order == 0;
    case '<': return order < 0;
    case '>': return order > 0;
    default: return false;
  }
}

// Declared early because evaluate and compound_condition call each other.
bool evaluate(const VarStore& store, std::string_view text);

bool compound_condition(const VarStore& store, std::string_view text) {
  size_t first = skip_blanks(text, 0);
  size_t second = first < text.size() ? skip_blanks(text, first + 1) : text.size();
  std::string_view operand;
  size_t after;  // first character after the operand
  // With "((" the outer pair is stripped: ((A="1")|(B="2"))&(C="3") gives the operand
  // (A="1")|(B="2"), which is compound again. Otherwise the operand keeps its parentheses, as in
  // (A="1"), and simple_comparison deals with them.
  if (second < text.size() && text[first] == '(' && text[second] == '(') {
    int depth = 0;
    size_t pos = first;
    for (; pos < text.size(); ++pos) {
      if (text[pos] == '(') ++depth;
      if (text[pos] == ')' && --depth == 0) break;
    }
    if (pos >= text.size()) command_error(kMismatchedParens);
    operand = text.substr(first + 1, pos - first - 1);
    after = pos + 1;
  } else {
    size_t close = text.find(')', first);
    if (close == std::string_view::npos) command_error(missing_text(')'));
    operand = text.substr(first, close + 1 - first);
    after = close + 1;
  }
  // This check also guarantees that a character is left after the operand, so reading the
  // connective at text[pos] below stays in range.
  if (at_end(text, after)) command_error(kNotEnoughParens);

  bool value = evaluate(store, operand);
  size_t pos = skip_blanks(text, after);
  char connective = text[pos];
  // All the rest of the text is the right operand, so (A="1")&(B="2")|(C="3") means A and (B or
  // C): when A fails, the result is false whatever C holds.
  if (connective == '&') return value && evaluate(store, text.substr(pos + 1));
  if (connective == '|') return value || evaluate(store, text.substr(pos + 1));
  if (at_end(text, pos)) return value;
  command_error(kInvalidConnective);
}

bool evaluate(const VarStore& store, std::string_view text) {
  size_t pos = skip_blanks(text, 0);
  bool negate = false;
  if (pos < text.size() && text[pos] == '~') {
    negate = true;
    pos = skip_blanks(text, pos + 1);
  }
  std::string_view rest = text.substr(pos);
  bool compound = rest.find_first_of("&|") != std::string_view::npos;
  if (!compound && !rest.empty()) {
    // `rest` begins with a non-blank, so this finds the second one: "(" for ((A="1")), but the A
    // for (A="1"), which stays simple.
    size_t second = skip_blanks(rest, 1);
    compound = second < rest.size() && rest[second] == '(';
  }
  bool value = compound ? compound_condition(store, rest) : simple_comparison(store, rest);
  // The negation covers everything after the "~" at this level: ~(A="1")&(B="2") is true unless
  // both comparisons hold.
  return negate ? !value : value;
}

}  // namespace

bool evaluate_condition(const VarStore& store, std::string_view text) {
  return evaluate(store, text);
}

}  // namespace cmdrun
