/*
 * Walks the user through the loaded screen's field items and puts what is typed into the record's
 * own field buffers. enter_fields resets the shared entry state, binds the function keys and
 * starts either the normal walk, which edits each value, or the target-field walk, which ends at
 * the first typed one. Both go forward with advance and back with step_back_field, so the state's
 * index and count must move together. Abandoning clears up through end_of_command and does not
 * return to the walk.
 */
#include "runtime/data_entry.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sysfiles/call_block.h"
#include "sysfiles/dictionary.h"
#include "storage/fatal.h"
#include "terminal/field_input.h"
#include "sysfiles/messages.h"
#include "terminal/screen.h"
#include "program/status_screens.h"
#include "runtime/field_edits.h"
#include "runtime/paint_screen.h"
#include "runtime/runtime_state.h"
#include "runtime/seek.h"

namespace dbrun {

namespace {

constexpr const char* kLookupNotFound = "E026";
constexpr const char* kLookupUnavailable = "E030";
// Offset of the default value in a field item's text.
constexpr int kItemDefaultOffset = 13;

bool is_field_item(const char* item) { return item[0] == 'V' || item[0] == 'I'; }

// The FieldList entry of field `number`, or null when the block has no such field.
dbs::FieldDesc* field_desc(int number) {
  dbs::Dictionary& d = dbs::dictionary();
  if (number < 1 || number > d.highest_field) return nullptr;
  // The edit table is indexed only after its size is checked, since it is not assumed to reach as
  // far as highest_field.
  if (number >= static_cast<int>(d.edits.size()) || d.edits[number].gap) return nullptr;
  dbs::FieldDesc& f = d.fields[static_cast<size_t>(number)];
  if (f.buffer == nullptr || f.length == 0) return nullptr;
  return &f;
}

char upper_kind(const dbs::FieldDesc& f) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(f.kind)));
}

bool has_edit(const dbs::FieldDesc& f) {
  return std::islower(static_cast<unsigned char>(f.kind)) != 0;
}

// The date edit: the one edit whose stored form does not read back as its typed form.
constexpr int kDateEdit = 238;

int edit_number(int field) {
  const std::vector<dbs::EditSpec>& edits = dbs::dictionary().edits;
  return field >= 0 && field < static_cast<int>(edits.size()) ? edits[field].edit : 0;
}

// The remainder keeps the index inside the 1000-bit set; field numbers 0 to 999 each have a bit of
// their own.
size_t field_bit(int field) { return static_cast<size_t>(field) % 1000; }

void show_field(const FieldItem& item, const dbs::FieldDesc& f, bool reverse) {
  dbs::set_attr_flags(reverse ? dbs::kAttrReverse : 0);
  dbs::show_text(item.row, item.col, f.buffer);
  dbs::set_attr_flags(0);
}

void bind_entry_keys() {
  dbs::fkey_bind_abandon(1);
  dbs::fkey_bind_call(2, abandon_command_key);
  dbs::fkey_bind_call(4, dbs::user_status_screen);
  dbs::fkey_bind_call(5, dbs::field_info_screen);
  // A handler that is already installed is kept, and unbind_entry_keys leaves this one in place.
  if (dbs::status_screen_state().end_of_command == nullptr) {
    dbs::status_screen_state().end_of_command = end_of_command;
  }
}

void unbind_entry_keys() {
  for (int k : {1, 2, 4, 5}) dbs::fkey_unbind(k);
}

bool pressed(int key) { return dbs::fkey_table()[key].pressed; }

// Moves entry_state() to the next field item whose count lies in from..to. False when the
// range is passed.
bool advance(int from, int to) {
  EntryState& es = entry_state();
  const RuntimeState& rt = runtime_state();
  // The index is raised before the test, so a start at -1 looks at item 0 first, and a repeated
  // call never returns the same item.
  for (++es.index; es.index < rt.item_count; ++es.index) {
    if (!is_field_item(rt.items[es.index])) continue;
    ++es.count;
    if (es.count < from) continue;
    return es.count <= to;
  }
  return false;
}

// Field input at the item's position; tells the field information screen which field it is.
int read_field(const FieldItem& item, char* buf, int flags) {
  EntryState& es = entry_state();
  dbs::StatusScreenState& ss = dbs::status_screen_state();
  ss.field_code = runtime_state().block_code;
  ss.field_number = item.field;
  // Cleared however the input ends, a function-key screen leaving through fatal included.
  struct InFieldInput {
    bool& flag;
    explicit InFieldInput(bool& f) : flag(f) { flag = true; }
    ~InFieldInput() { flag = false; }
  } guard(es.in_field_input);
  return dbs::field_input(item.row, item.col, buf, flags);
}

void run_edit(int field) {
  EntryState& es = entry_state();
  dbs::EditRequest request;
  request.field = field;
  request.command = runtime_state().current_command;
  request.lookup_variant = is_lookup();
  dbs::EditOutcome outcome = dbs::apply_edit(request);
  std::memcpy(es.code, outcome.code, sizeof es.code);
  es.argument = outcome.argument;
}

enum class StepEnd { Next, Back };

constexpr const char* kOverrideHint = "(Y = accept anyway)";

// The field step of the normal entry for one item, repeated until the value is accepted.
StepEnd field_step(const FieldItem& item, dbs::FieldDesc& f, int from) {
  EntryState& es = entry_state();
  const char kind = upper_kind(f);
  for (;;) {
    // Read again on every pass: the user status screen (F4) may have changed the auto-jump
    // preference of the field it returns to.
    const int flags = dbs::status_screen_state().field_flags | dbs::kFieldRestore;
    std::memcpy(es.code, dbs::kEditAccepted, sizeof es.code);
    es.reply = 0;
    es.argument.clear();
    if (kind == 'I' || kind == 'L') {
      show_field(item, f, false);
      return StepEnd::Next;
    }
    show_field(item, f, true);
    const std::string old(f.buffer, f.length);
    if (item.kind == 'V' && !es.skip_rest) {
      dbs::set_attr_flags(dbs::kAttrReverse);
      int result = read_field(item, f.buffer, flags);
      dbs::set_attr_flags(0);
      if (result == -2) es.skip_rest = true;
      // The old text goes back first, so a half-typed value does not stay in the record when the
      // user steps away from the field.
      if (pressed(1)) {
        std::memcpy(f.buffer, old.data(), f.length);
        show_field(item, f, false);
        step_back_field(from);
        return StepEnd::Back;
      }
      if (pressed(4) || pressed(5)) {
        std::memcpy(f.buffer, old.data(), f.length);
        repaint_all();
        continue;
      }
    }
    // In the full runtime a stored " 1 2 3" (year 1, month 2, day 3) edited again would be read as
    // month 1, day 2, year 3 and stored as " 3 1 2".
    const bool kept_stored_date = edit_number(item.field) == kDateEdit &&
                                  es.stored_form.test(field_bit(item.field)) &&
                                  std::memcmp(f.buffer, old.data(), f.length) == 0;
    if (has_edit(f) && !kept_stored_date) run_edit(item.field);
    show_field(item, f, false);
    // A value kept in spite of a message leaves the bit clear, so the next pass through the field
    // edits it again.
    es.stored_form.set(field_bit(item.field), es.code[0] == ' ');
    if (es.code[0] == ' ' || item.override_flag == 'N') return StepEnd::Next;

    // Typing is turned on again after a refusal; otherwise the next pass would skip the input and
    // run the same edit on the same text.
    es.skip_rest = false;
    // The user may accept a refused value with Y unless the field's flag forbids it: the
    // message says so.
    if (item.override_flag != 'Y') dbs::set_message_reply_hint(kOverrideHint);
    es.reply = dbs::show_message(std::string_view(es.code, 4), es.argument);
    if (std::strncmp(es.code, kLookupNotFound, 4) == 0 && es.reply == 'L') {
      void (*handler)(const char*, int) = dbs::runtime_hooks().lookup_handler;
      if (handler == nullptr) {
        dbs::show_message(kLookupUnavailable, dbs::cb_user_name());
      } else {
        // The copy keeps the pointer given to the handler valid even if the entry state's argument
        // changes during the call.
        const std::string block = es.argument;
        handler(block.c_str(), item.field);
        run_edit(item.field);
      }
      // The old text is not restored here: the next pass takes the buffer as it now stands for its
      // old value and asks for the field again.
      continue;
    }
    if (item.override_flag != 'Y' && es.reply == 'Y') return StepEnd::Next;
    std::memcpy(f.buffer, old.data(), f.length);
  }
}

void normal_entry(int from, int to) {
  EntryState& es = entry_state();
  const RuntimeState& rt = runtime_state();
  bool in_range = advance(from, to);
  while (in_range) {
    const FieldItem item = parse_field_item(rt.items[es.index]);
    dbs::FieldDesc* f = field_desc(item.field);
    const char kind = f != nullptr ? upper_kind(*f) : ' ';
    // strchr also matches the list's closing NUL, so a kind of NUL has to be refused separately.
    if (f == nullptr || std::strchr("ILKDU", kind) == nullptr || kind == '\0') {
      in_range = advance(from, to);
      continue;
    }
    // Defaults go in once only. After stepping back from item 5 to item 3, furthest stays 5, so
    // items 3 to 5 keep what was typed when they are passed again.
    const bool first_reach = es.count > es.furthest;
    if (first_reach) es.furthest = es.count;
    if (first_reach && rt.current_command == 'A' && dbs::status_screen_state().keep_data != 'Y' &&
        (kind == 'I' || kind == 'K') && !item.default_value.empty()) {
      // Blanks first, then the default cut to the width: "AB" in a five-character field becomes
      // "AB" and three blanks.
      std::memset(f->buffer, ' ', f->length);
      std::memcpy(f->buffer, item.default_value.data(),
                  std::min<size_t>(item.default_value.size(), f->length));
      f->buffer[f->length] = '\0';
    }
    // step_back_field has already set index and count to the item to ask for next; calling advance
    // here would skip it.
    if (field_step(item, *f, from) == StepEnd::Back) continue;
    in_range = advance(from, to);
  }
}

void target_entry(int from, int to, char mode) {
  EntryState& es = entry_state();
  const RuntimeState& rt = runtime_state();
  const char* kinds = mode == 'P' ? "DKI" : "DKIL";
  bool in_range = advance(from, to);
  while (in_range) {
    const FieldItem item = parse_field_item(rt.items[es.index]);
    dbs::FieldDesc* f = field_desc(item.field);
    const char kind = f != nullptr ? upper_kind(*f) : ' ';
    if (f == nullptr || std::strchr(kinds, kind) == nullptr || kind == '\0') {
      in_range = advance(from, to);
      continue;
    }
    // Input goes into a copy, so a field passed with ENTER or left by F1, F4 or F5 keeps its text
    // without a restore.
    std::string work(f->buffer, f->length);
    int result = read_field(item, work.data(), dbs::kFieldCut);
    if (pressed(1)) {
      show_field(item, *f, false);
      step_back_field(from);
      continue;
    }
    if (pressed(4) || pressed(5)) {
      repaint_all();
      continue;
    }
    const size_t typed = std::strlen(work.c_str());
    if (result < 0 || typed == 0) {
      in_range = advance(from, to);
      continue;
    }
    // The buffer is padded but the typed text is not: "12" in a four-character field leaves "12"
    // and two blanks in the record and plain "12" in es.typed.
    std::memset(f->buffer, ' ', f->length);
    std::memcpy(f->buffer, work.data(), std::min<size_t>(typed, f->length));
    f->buffer[f->length] = '\0';
    show_field(item, *f, false);
    es.chosen_field = item.field;
    es.typed = work.substr(0, typed);
    return;
  }
}

}  // namespace

EntryState& entry_state() {
  static EntryState state;
  return state;
}

// Unlike the reset in enter_fields, this one clears the chosen field too.
void entry_state_reset() { entry_state() = EntryState{}; }

// The layout is fixed: "V0501002300 YABC" gives row 5, column 10, field 23, a blank history flag,
// override flag Y and the default "ABC".
FieldItem parse_field_item(const char* item) {
  FieldItem out;
  out.kind = item[0];
  if (!is_field_item(item)) return out;
  int row = 0, col = 0, field = 0, option = 0;
  char history = ' ', override_flag = ' ';
  int n = std::sscanf(item, "%*c%2d%3d%3d%2d%c%c", &row, &col, &field, &option, &history,
                      &override_flag);
  // With fewer than three numbers the field stays 0, which field_desc refuses, so the walks pass
  // over the item.
  if (n < 3) return out;
  out.row = row;
  out.col = col;
  out.field = field;
  const size_t len = std::strlen(item);
  // The flags sit at fixed places; sscanf's %c after a short option field would shift them.
  if (len > 11) out.history = item[11];
  if (len > 12) out.override_flag = item[12];
  if (len > static_cast<size_t>(kItemDefaultOffset)) out.default_value = item + kItemDefaultOffset;
  return out;
}

int screen_field_items() {
  const RuntimeState& rt = runtime_state();
  int n = 0;
  for (int i = 0; i < rt.item_count; ++i) {
    if (is_field_item(rt.items[i])) ++n;
  }
  return n;
}

void enter_fields(int from, int to, char mode) {
  EntryState& es = entry_state();
  const int chosen = es.chosen_field;
  es = EntryState{};
  es.chosen_field = chosen;
  // A Change shows the stored record, and so does an Add that keeps the previous one.
  const char command = runtime_state().current_command;
  if (command == 'C' || (command == 'A' && dbs::status_screen_state().keep_data == 'Y')) {
    es.stored_form.set();
  }
  es.index = -1;
  bind_entry_keys();
  if (mode == 'N') {
    normal_entry(from, to);
  } else {
    target_entry(from, to, mode);
  }
  unbind_entry_keys();
}

void step_back_field(int from) {
  EntryState& es = entry_state();
  const RuntimeState& rt = runtime_state();
  // abandon_command does not return, so the search below runs only when an earlier item of the
  // range exists.
  if (es.count <= 1 || es.count <= from) abandon_command();
  int count = es.count;
  for (int i = es.index - 1; i >= 0; --i) {
    const char* text = rt.items[i];
    if (!is_field_item(text)) continue;
    --count;
    if (count < from || count < 1) break;
    // 'I' items are counted but never stopped at: from count 5, with an 'I' item at 4, the search
    // goes on to 3 and sets the count to 3.
    if (text[0] != 'V') continue;
    const dbs::FieldDesc* f = field_desc(parse_field_item(text).field);
    if (f == nullptr) continue;
    const char kind = upper_kind(*f);
    if (is_lookup() || kind == 'K' || kind == 'D') {
      es.index = i;
      es.count = count;
      return;
    }
  }
  abandon_command();
}

void abandon_command() {
  unbind_entry_keys();
  dbs::set_attr_flags(0);
  // F2 can arrive while field input is still running. With the flag left set, end_of_command would
  // return at once and the record hold would stay.
  entry_state().in_field_input = false;
  end_of_command();
  dbs::fatal(dbs::kFatalBackToCommand);
}

// No return statement is needed because abandon_command never returns; the unused argument and the
// int result fit the key binding.
int abandon_command_key(int /*argument*/) { abandon_command(); }

void end_of_command() {
  const RuntimeState& rt = runtime_state();
  if (entry_state().in_field_input) return;
  if (rt.current_command == 'C' && rt.subcommand == ' ') {
    dbs::Dictionary& d = dbs::dictionary();
    dbs::unlock_record(d.data_file, d.fields.data(), "");
  }
  // Subsets belong to the query commands, so for other commands there is nothing to release here.
  if (is_query_command()) release_subsets();
}

void repaint_all() {
  const RuntimeState& rt = runtime_state();
  paint_screen();
  if (is_lookup()) {
    show_record();
  } else {
    const int current = entry_state().index;
    for (int i = 0; i < rt.item_count; ++i) {
      const FieldItem item = parse_field_item(rt.items[i]);
      if (!is_field_item(rt.items[i]) || item.field == 0) continue;
      const dbs::FieldDesc* f = field_desc(item.field);
      if (f == nullptr) continue;
      // With the current item at index 4, items 0 to 3 are shown in normal video and the rest, the
      // current one included, in reverse.
      dbs::set_attr_flags(i < current ? 0 : dbs::kAttrReverse);
      dbs::show_text(item.row, item.col, f->buffer);
    }
    dbs::set_attr_flags(0);
  }
  char letters[3] = {rt.current_command, rt.subcommand, '\0'};
  dbs::show_text(4, 25, letters);
}

}  // namespace dbrun
