// The entry of a seek's criteria by example on the painted screen, and the index decision.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/data_entry.h"
#include "runtime/field_edits.h"
#include "runtime/runtime_state.h"
#include "runtime/seek.h"
#include "sysfiles/call_block.h"
#include "sysfiles/dictionary.h"
#include "sysfiles/messages.h"
#include "terminal/field_input.h"
#include "terminal/pick_choice.h"
#include "terminal/screen.h"

namespace dbrun {

namespace {

// Builds the table of search criteria from answers given on the painted record screen, then
// decides whether the scan may run over an index range. enter_criteria drives this: the operator
// letter picks one of three entry routines, which read a target field and its text through
// target_entry, and the connective question then ends the loop or leads to the next operator.
// Results go to the shared seek_state, while the dictionary's field buffers serve as the work area
// for trial edits. The subcommand, file choice and scan source must be set beforehand, and the
// scan relies on the file position decide_index leaves.
constexpr const char* kTargetLine1 = "Please tap ENTER until you get to the ";
constexpr const char* kTargetLine2 = "desired target field, then enter target value.";
constexpr const char* kMatchedHow = "Matched how?";
constexpr const char* kExactOrPartial = "\aTap ENTER for exact match, or P for Partial match ";
constexpr const char* kUpperRange = "Now please enter the upper range for the target...";
constexpr const char* kCompareTarget = "Please tap ENTER until you get to the target field...";
constexpr const char* kCompareType = "Please enter comparison type: ";
constexpr const char* kCompareField = "Enter an X in the comparison field...";
constexpr const char* kCompareFieldLookup = "Tap ENTER until you get to comparison field...";
constexpr const char* kMoreCriteria = "More criteria? ";
constexpr const char* kLookupMore1 = "Do you wish to specify an (A)dditional criterion or start";
constexpr const char* kLookupMore2 =
    "an alternate set of (N)ew criteria? (Tap ENTER to begin seek) ";
constexpr const char* kNextSubcommand = "Enter the subcommand for next criterion";
constexpr const char* kIndexQuestion = "Is it alright to use the index for this seek? ";

// The labels, the letters below and the Y/N switches in ask_next_comparison run in parallel, eight
// entries in the same order. An operator added to one needs the same position in the others.
const char* const kSubcommandLabels[] = {"  ",  " ! ", " = ", " ~ ",
                                         " > ", " < ", " + ", " : "};
constexpr const char* kSubcommandLetters = " !=~><+:";

// Prompts use rows 23 and 24, so clearing from row 23 down leaves the painted record above them in
// place.
void clear_prompts() { dbs::screen_control(23, 1, 0, dbs::kOpClearBelow); }

// F1 and F2 cancel the command while the seek's prompts wait (the lookup runtime: F1).
void bind_cancel_keys() {
  dbs::fkey_bind_call(1, abandon_command_key);
  if (!is_lookup()) dbs::fkey_bind_call(2, abandon_command_key);
}

char read_upper() {
  char reply[2] = " ";
  dbs::field_input(0, 0, reply, dbs::kFieldSingle | dbs::kFieldUpper);
  return reply[0];
}

// The number indexes the dictionary directly, without a range check, so callers must first rule
// out the 0 that target_entry returns for no field.
dbs::FieldDesc& field_of(int number) { return dbs::dictionary().fields[static_cast<size_t>(number)]; }

// The field-item count (data_entry.h) of the first item showing field `number`; 0 when none.
int item_count_of(int number) {
  const RuntimeState& rt = runtime_state();
  int count = 0;
  for (int i = 0; i < rt.item_count; ++i) {
    const char kind = rt.items[i][0];
    if (kind != 'V' && kind != 'I') continue;
    ++count;
    if (parse_field_item(rt.items[i]).field == number) return count;
  }
  return 0;
}

void show_field(int number) {
  const RuntimeState& rt = runtime_state();
  for (int i = 0; i < rt.item_count; ++i) {
    const FieldItem item = parse_field_item(rt.items[i]);
    if ((item.kind == 'V' || item.kind == 'I') && item.field == number) {
      dbs::show_text(item.row, item.col, field_of(number).buffer);
      return;
    }
  }
}

// One target-field entry over items from..to. Returns the field that took a value (its text
// in `typed`), or 0 when every field was passed.
int target_entry(int from, int to, std::string& typed) {
  const char mode =
      (is_lookup() || dbs::runtime_hooks().display != nullptr) ? 'Y' : 'P';
  // Cleared first so that an entry in which every field is passed reads back as 0, not as the
  // field chosen the time before.
  entry_state().chosen_field = 0;
  enter_fields(from, to, mode);
  // Bound again after the entry so that the cancel keys work at the prompts that follow it.
  bind_cancel_keys();
  typed = entry_state().typed;
  return entry_state().chosen_field;
}

void no_field() { dbs::show_message("E020", dbs::cb_user_name()); }

// A lower-case kind letter marks a field with an edit. The cast keeps islower defined when char is
// signed and the value negative.
bool has_edit(const dbs::FieldDesc& f) {
  return std::islower(static_cast<unsigned char>(f.kind)) != 0;
}

// The destination must hold kCriterionValueSize + 1 bytes. Longer text is cut, and the zero fill
// supplies the terminator that the later strlen calls depend on.
void set_value(char* dest, const std::string& value) {
  std::memset(dest, 0, kCriterionValueSize + 1);
  std::memcpy(dest, value.data(), std::min<size_t>(value.size(), kCriterionValueSize));
}

// Every field text of the record, to be put back after an edit tried on one of them (a
// lookup edit may copy into other fields).
std::vector<std::string> save_fields() {
  std::vector<std::string> saved;
  for (const dbs::FieldDesc& f : dbs::dictionary().fields) {
    // A field without a buffer still gets an empty entry, so positions here stay equal to the
    // field numbers that restore_fields walks.
    saved.emplace_back(f.buffer != nullptr ? std::string(f.buffer, f.length) : std::string());
  }
  return saved;
}

void restore_fields(const std::vector<std::string>& saved) {
  std::vector<dbs::FieldDesc>& fields = dbs::dictionary().fields;
  for (size_t i = 0; i < fields.size() && i < saved.size(); ++i) {
    if (fields[i].buffer != nullptr) std::memcpy(fields[i].buffer, saved[i].data(), saved[i].size());
  }
}

// The edit works on the field's own buffer, so the text to be tested must be there before the
// call. A caller that does not want to keep the result has to save and restore the fields itself.
dbs::EditOutcome run_edit(int field) {
  dbs::EditRequest request;
  request.field = field;
  request.command = runtime_state().current_command;
  request.lookup_variant = is_lookup();
  return dbs::apply_edit(request);
}

// The numeric-or-text decision for > and <: numeric when the field's edit refuses a text
// that begins with '?' as not a number.
char order_kind(int field) {
  dbs::FieldDesc& f = field_of(field);
  if (!has_edit(f)) return 'A';
  const std::vector<std::string> saved = save_fields();
  // The trial text fills the whole field: with length 6 it is a question mark and five blanks.
  // Only the code E013 gives N; acceptance or another refusal gives A.
  std::memset(f.buffer, ' ', f.length);
  f.buffer[0] = '?';
  const dbs::EditOutcome outcome = run_edit(field);
  restore_fields(saved);
  return std::strncmp(outcome.code, "E013", 4) == 0 ? 'N' : 'A';
}

// The Default match: the value in the stored form the field's edit gives it, shown in the
// field. A value the edit refuses stays as typed.
std::string default_match_value(int field, const std::string& typed) {
  dbs::FieldDesc& f = field_of(field);
  if (!has_edit(f)) return typed;
  // There is no save and restore here, unlike in order_kind, because the edited text is meant to
  // stay in the field and be painted.
  const dbs::EditOutcome outcome = run_edit(field);
  if (!outcome.accepted()) return typed;
  std::string edited(f.buffer, f.length);
  while (!edited.empty() && edited.back() == ' ') edited.pop_back();
  // An edit result of blanks only would leave an empty criterion, so the typed text is used
  // instead.
  if (edited.empty()) return typed;
  show_field(field);
  return edited;
}

void value_criterion(SeekCriterion& c) {
  std::string typed;
  for (;;) {
    clear_prompts();
    dbs::show_text(23, 23, kTargetLine1);
    dbs::show_text(24, 19, kTargetLine2);
    c.field = static_cast<int16_t>(target_entry(1, screen_field_items(), typed));
    if (c.field != 0) break;
    no_field();
  }
  clear_prompts();
  const dbs::FieldDesc& f = field_of(c.field);
  std::string value = typed;
  // The kind of match is a question only when the value does not fill its field. Five characters
  // in a field of ten could stand at the left, the right or in between; ten in ten have one
  // position.
  const bool short_value = static_cast<int>(typed.size()) < f.length;
  if (c.op == '=' || c.op == '~') {
    if (is_lookup()) {
      c.match_kind = 'E';
      // The condition does not change inside the loop: it skips the question for a full-width
      // value, and a valid reply leaves by the break.
      while (short_value) {
        dbs::screen_control(24, 16, 0, dbs::kOpClearLine);
        dbs::show_text(24, 16, kExactOrPartial);
        const char reply = read_upper();
        if (reply == ' ' || reply == 'E' || reply == 'P') {
          c.match_kind = reply == 'P' ? 'P' : 'E';
          break;
        }
      }
      dbs::screen_control(24, 1, 0, dbs::kOpClearLine);
    } else if (short_value) {
      static const char* const kLabels[] = {" Default ", " Left-Just ", " Floating ",
                                            " Right-Just "};
      dbs::show_text(23, 33, kMatchedHow);
      char reply[2] = "";
      dbs::pick_choice(23, 46, reply, kLabels, "DLFR", "YYYY");
      if (reply[0] == '\0') abandon_command();
      // Default and Left-Just both end as L; they differ in the value compared. If the edit turns
      // 7 into 007, Default searches for 007 with length 3, while Left-Just searches for 7 with
      // length 1.
      if (reply[0] == 'D') {
        c.match_kind = 'L';
        value = default_match_value(c.field, typed);
      } else {
        c.match_kind = reply[0];
      }
      clear_prompts();
    } else {
      c.match_kind = 'L';
    }
  } else {
    c.match_kind = is_lookup() ? 'E' : order_kind(c.field);
  }
  set_value(c.low_value, value);
  // Measured on the stored copy, so the length agrees with a value that set_value has cut.
  c.length = static_cast<int16_t>(std::strlen(c.low_value));
}

void range_criterion(SeekCriterion& c) {
  std::string typed;
  for (;;) {
    clear_prompts();
    dbs::show_text(23, 23, kTargetLine1);
    dbs::show_text(24, 19, kTargetLine2);
    c.field = static_cast<int16_t>(target_entry(1, screen_field_items(), typed));
    if (c.field != 0) break;
    no_field();
  }
  set_value(c.low_value, typed);
  c.length = static_cast<int16_t>(std::strlen(c.low_value));
  // Passing this count as both ends of the entry confines the upper value to the field that took
  // the lower one.
  const int item = item_count_of(c.field);
  // A range needs its upper end: passing the field asks again.
  for (;;) {
    clear_prompts();
    dbs::show_text(24, 17, kUpperRange);
    if (target_entry(item, item, typed) != 0) break;
    no_field();
  }
  clear_prompts();
  set_value(c.high_value, typed);
}

void compare_criterion(SeekCriterion& c) {
  std::string typed;
  for (;;) {
    clear_prompts();
    dbs::show_text(24, 17, kCompareTarget);
    c.field = static_cast<int16_t>(target_entry(1, screen_field_items(), typed));
    if (c.field != 0) break;
    no_field();
  }
  for (;;) {
    dbs::screen_control(24, 1, 0, dbs::kOpClearLine);
    dbs::show_text(24, 19, kCompareType);
    const char letter = read_upper();
    if (letter != ' ' && std::strchr("=<>~", letter) != nullptr) {
      c.field_comparison = letter;
      break;
    }
    dbs::show_message("E021", dbs::cb_user_name());
  }
  for (;;) {
    clear_prompts();
    if (is_lookup()) {
      dbs::show_text(24, 19, kCompareFieldLookup);
    } else {
      dbs::show_text(24, 25, kCompareField);
    }
    const int other = target_entry(1, screen_field_items(), typed);
    if (other == 0) {
      no_field();
      continue;
    }
    // Comparing a field with itself is refused, and the user is asked for the second field again;
    // the target and the comparison letter are kept.
    if (other == c.field) {
      dbs::show_message("E022", dbs::cb_user_name());
      continue;
    }
    c.other_field = static_cast<int16_t>(other);
    break;
  }
  clear_prompts();
  // The shorter width counts, so that fields of 10 and 6 characters are compared over 6 and
  // neither is read past its end.
  c.length = static_cast<int16_t>(std::min(field_of(c.field).length, field_of(c.other_field).length));
}

// The connective after criterion n; ' ' ends the entry.
char ask_connective() {
  clear_prompts();
  if (is_lookup()) {
    for (;;) {
      dbs::show_text(23, 10, kLookupMore1);
      dbs::show_text(24, 8, kLookupMore2);
      // The lookup runtime's reply is returned as the connective unchanged, whereas the main
      // runtime's menu letters are translated below.
      const char reply = read_upper();
      if (reply == ' ' || reply == 'A' || reply == 'N') {
        clear_prompts();
        return reply;
      }
    }
  }
  static const char* const kLabels[] = {"Start seek", "   And   ", "   OR   "};
  dbs::show_text(23, 32, kMoreCriteria);
  char reply[2] = "";
  dbs::pick_choice(23, 47, reply, kLabels, "SAO", "YYY");
  if (reply[0] == '\0') abandon_command();
  clear_prompts();
  if (reply[0] == 'A') return kConnectiveAnd;
  if (reply[0] == 'O') return kConnectiveOr;
  return kConnectiveLast;
}

// The comparison of criterion n (n >= 1) from the subcommand letters, without blank and '!'.
char ask_next_comparison(int n) {
  clear_prompts();
  dbs::show_text(23, 20, kNextSubcommand);
  // The main runtime sets the operators side by side, column 27 for the second criterion and 28
  // for the third. The lookup runtime reuses column 26 and blanks the previous letter first.
  int col = 26 + n;
  if (is_lookup()) {
    col = 26;
    dbs::show_text(4, 26, " ");
  }
  char reply[2] = "";
  dbs::pick_choice(4, col, reply, kSubcommandLabels, kSubcommandLetters, "NNYYYYYY");
  if (reply[0] == '\0') abandon_command();
  clear_prompts();
  return reply[0];
}

char ask_index() {
  for (;;) {
    dbs::show_text(23, 17, kIndexQuestion);
    const char reply = read_upper();
    if (reply == 'Y' || reply == 'N') {
      clear_prompts();
      return reply;
    }
  }
}

void decide_index() {
  SeekState& s = seek_state();
  CriteriaTable& t = s.criteria;
  // With alternatives, a record outside the key range may still match another criterion, so a scan
  // limited to the range would miss it.
  if (t.index_criterion < 0 || s.alternatives) {
    t.index_criterion = -1;
    return;
  }
  const char command = runtime_state().current_command;
  // For other commands a usable key range is taken without asking.
  const bool ask = command == 'R' || command == 'X' || (is_lookup() && command == 'S');
  if (ask && ask_index() != 'Y') {
    t.index_criterion = -1;
    return;
  }
  s.scan_source = kScanIndexRange;
  dbs::Dictionary& d = dbs::dictionary();
  // The scan starts with read_next, so after a successful positioning on the low key the file is
  // moved back one record; otherwise the first match would be skipped.
  if (dbs::read_flag_by_key(d.data_file, d.fields.data(), s.index_low) == 0) {
    dbs::read_prev(d.data_file, d.fields.data());
  }
}

}  // namespace

void enter_criteria() {
  SeekState& s = seek_state();
  RuntimeState& rt = runtime_state();
  CriteriaTable& t = s.criteria;
  t = CriteriaTable{};
  const char choice[2] = {s.file_choice, '\0'};
  dbs::show_text(1, 80, choice);
  bind_cancel_keys();

  char op = rt.subcommand;
  int n = 0;
  for (;;) {
    SeekCriterion& c = t.items[static_cast<size_t>(n)];
    c = SeekCriterion{};
    c.op = op;
    c.connective = kConnectiveLast;
    // Selecting every record needs no field, connective or index decision, so the entry ends here.
    // It can only be the first operator, since ask_next_comparison does not offer it.
    if (op == '!') {
      t.count = 1;
      s.lines[0] = criterion_line(c);
      return;
    }
    switch (op) {
      case '+':
        range_criterion(c);
        break;
      case ':':
        compare_criterion(c);
        break;
      default:
        value_criterion(c);
        break;
    }
    // An index range reads the data file, so it must not replace a scan over the primary or
    // secondary subset.
    const bool key_source = s.scan_source == kScanData || s.scan_source == kScanKeyOrder;
    const bool exact = c.match_kind == (is_lookup() ? 'E' : 'L');
    // Only a match anchored at the start of field 1, or a range on it, keeps the hits in one run
    // of keys; a floating or right-justified match may lie anywhere. When several criteria
    // qualify, the last one entered is used.
    if (c.field == 1 && key_source && ((c.op == '=' && exact) || c.op == '+')) {
      t.index_criterion = n;
      // These pointers refer to the criterion's own buffers, so the table must stay untouched
      // until the scan has ended. For equality both ends are the same text: SMITH also lets
      // SMITHERS into the range, and the criteria then decide.
      s.index_low = c.low_value;
      s.index_high = c.op == '+' ? c.high_value : c.low_value;
    }
    ++n;
    t.count = n;
    // A full table ends the entry without the connective question, which keeps n inside the table
    // and leaves the last connective as kConnectiveLast.
    if (n == kMaxCriteria) break;
    const char connective = ask_connective();
    if (connective == kConnectiveLast) break;
    c.connective = connective;
    if (connective == kConnectiveOr) s.alternatives = true;
    op = ask_next_comparison(n);
  }
  // The lines are built after the loop because a criterion gets its connective only once the
  // question after it is answered.
  for (int i = 0; i < t.count; ++i) s.lines[i] = criterion_line(t.items[static_cast<size_t>(i)]);
  decide_index();
}

// Returns 0 with no message when the user passes all fields, so repeating the question is up to
// the caller.
int choose_target_field(std::string& typed) {
  return target_entry(1, screen_field_items(), typed);
}

}  // namespace dbrun
