/*
 * Keeps the command file's text variables in a table of hashed chains and expands #NAME#
 * references from it. Lookup and creation both cut the name before hashing, so a long name reaches
 * the same chain from either side. New entries come from var_create alone; var_set and
 * assign_statement write through the reference it returns. The date and time values take the
 * ASSIGN path too, so they obey its quoting and length rules.
 */
#include "cmdrun/variables.h"

#include <cstdio>
#include <new>

#include "cmdrun/command_error.h"
#include "platform/text.h"

namespace cmdrun {

namespace {

using plat::is_blank;
using plat::skip_blanks;

}  // namespace

void var_reset(VarStore& store) {
  for (auto& chain : store.chains) chain.clear();
  store.allocations_left = -1;
}

std::string_view var_name(std::string_view name) { return name.substr(0, kMaxNameLength); }

// The name "AB" sums to 65 + 66 = 131 and lands in chain 31. The unsigned char cast keeps codes
// above 127 from counting as negative.
int var_chain(std::string_view name) {
  unsigned sum = 0;
  for (char c : var_name(name)) sum += static_cast<unsigned char>(c);
  return static_cast<int>(sum % kChainCount);
}

const Variable* var_find(const VarStore& store, std::string_view name) {
  name = var_name(name);
  for (const Variable& v : store.chains[var_chain(name)]) {
    if (v.name == name) return &v;
  }
  return nullptr;
}

std::string var_value(const VarStore& store, std::string_view name) {
  const Variable* v = var_find(store, name);
  return v ? v->value : std::string();
}

Variable& var_create(VarStore& store, std::string_view name) {
  name = var_name(name);
  auto& chain = store.chains[var_chain(name)];
  for (Variable& v : chain) {
    if (v.name == name) return v;
  }
  // Tested after the search, so an existing variable can still be assigned when no creations are
  // left.
  if (store.allocations_left == 0) command_error(kNoVarMemory);
  try {
    chain.push_front(Variable{std::string(name), std::string()});
  } catch (const std::bad_alloc&) {
    command_error(kNoVarMemory);
  }
  if (store.allocations_left > 0) --store.allocations_left;
  return chain.front();
}

void var_set(VarStore& store, std::string_view name, std::string_view value) {
  var_create(store, name).value = std::string(value.substr(0, kMaxValueLength));
}

void assign_statement(VarStore& store, std::string_view operand) {
  size_t start = skip_blanks(operand, 0);
  size_t eq = operand.find('=', start);
  if (eq == std::string_view::npos) command_error(missing_text('='));
  std::string_view before = operand.substr(start, eq - start);
  size_t word_end = 0;
  while (word_end < before.size() && !is_blank(before[word_end])) ++word_end;
  Variable& var = var_create(store, before.substr(0, word_end));

  size_t open = skip_blanks(operand, eq + 1);
  if (open >= operand.size() || operand[open] != '"') command_error(kAssignNoQuote);
  // Searching from the end lets the value hold quotes itself: "a"b" stores a"b. The opening quote
  // is known to exist, so finding it again means there is no closing one.
  size_t close = operand.rfind('"');
  if (close == open) command_error(missing_text('"'));
  var.value = std::string(operand.substr(open + 1, close - open - 1).substr(0, kMaxAssignLength));
}

void set_date_time_variables(VarStore& store, const plat::DosDateTime& now) {
  struct Item {
    const char* name;
    const char* format;
    int value;
  };
  const Item items[] = {
      {"MM", "%2d", now.month},        {"DD", "%02d", now.day},
      {"YY", "%02d", now.year % 100},  {"HH", "%2d", now.hour},
      {"MIN", "%02d", now.minute},     {"SS", "%02d", now.second},
  };
  for (const Item& item : items) {
    char value[16];
    std::snprintf(value, sizeof value, item.format, item.value);
    std::string operand = std::string(item.name) + " = \"" + value + "\"";
    assign_statement(store, operand);
  }
}

std::string substitute(const VarStore& store, std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t hash = text.find('#', pos);
    if (hash == std::string_view::npos) {
      out.append(text.substr(pos));
      break;
    }
    out.append(text.substr(pos, hash - pos));
    if (hash + 1 < text.size() && text[hash + 1] == '#') {
      out += '#';
      pos = hash + 2;
      continue;
    }
    size_t close = text.find('#', hash + 1);
    if (close == std::string_view::npos) command_error(missing_text('#'));
    std::string_view name = text.substr(hash + 1, close - hash - 1);
    // Tested before the lookup, so a variable named 0 cannot be read through substitution.
    if (name == "0") {
      out += '\0';
    } else if (const Variable* v = var_find(store, name)) {
      // The value is not scanned again, so a "#" inside it comes out unchanged.
      out += v->value;
    }
    pos = close + 1;
  }
  return out;
}

}  // namespace cmdrun
