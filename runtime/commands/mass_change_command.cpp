#include "runtime/commands/mass_change_command.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "program/program_exit.h"
#include "runtime/change_history.h"
#include "runtime/commands/mass_operation.h"
#include "runtime/commands/record_access.h"
#include "runtime/data_entry.h"
#include "runtime/field_edits.h"
#include "runtime/runtime_state.h"
#include "sysfiles/call_block.h"
#include "sysfiles/dictionary.h"
#include "sysfiles/messages.h"
#include "terminal/field_input.h"
#include "terminal/screen.h"

namespace dbrun {

namespace {

constexpr const char* kChangedLabel = "Number records MASS CHANGED =";
constexpr const char* kKeyFieldNote =
    "A mass change of a key field is not there yet in this version; press a key";
constexpr const char* kNewValuePrompt = "Now please enter the NEW value you want...";

struct MassChange {
  int field = 0;
  std::string value;        // the new value, the field's width or longer
  char view_each = 'N';
  bool history = false;     // the field is in the screen's history list
  std::string history_name;
};

MassChange& mass_change() {
  static MassChange state;
  return state;
}

dbs::FieldDesc& field_of(int number) {
  return dbs::dictionary().fields[static_cast<size_t>(number)];
}

// The screen item showing field `number`; kind ' ' when none.
FieldItem item_of(int number) {
  const RuntimeState& rt = runtime_state();
  for (int i = 0; i < rt.item_count; ++i) {
    const FieldItem item = parse_field_item(rt.items[i]);
    if ((item.kind == 'V' || item.kind == 'I') && item.field == number) return item;
  }
  return {};
}

// Closes the change-history file however the command ends.
struct HistoryScope {
  ~HistoryScope() {
    try {
      history_end();
    } catch (...) {
    }
  }
};

}  // namespace

void prepare_mass_change() {
  MassChange& m = mass_change();
  m = MassChange{};
  std::string typed;
  for (;;) {
    dbs::screen_control(23, 1, 0, dbs::kOpClearBelow);
    dbs::show_text(24, 18, kNewValuePrompt);
    m.field = choose_target_field(typed);
    if (m.field != 0) break;
    dbs::show_message("E020", dbs::cb_user_name());
  }
  dbs::screen_control(23, 1, 0, dbs::kOpClearBelow);
  if (m.field <= dbs::dictionary().key_field_count) {
    dbs::show_text(24, 2, kKeyFieldNote);
    char reply[2] = " ";
    dbs::field_input(0, 0, reply, dbs::kFieldSingle | dbs::kFieldNoEcho);
    abandon_command();
  }

  dbs::FieldDesc& f = field_of(m.field);
  m.value = typed;
  if (m.value.size() < f.length) m.value.resize(f.length, ' ');
  if (std::islower(static_cast<unsigned char>(f.kind)) != 0) {
    std::memcpy(f.buffer, m.value.data(), f.length);
    dbs::EditRequest request;
    request.field = m.field;
    request.command = 'C';
    const dbs::EditOutcome outcome = dbs::apply_edit(request);
    if (!outcome.accepted()) {
      const char reply = dbs::show_message(std::string_view(outcome.code, 4), outcome.argument);
      const bool may_override = item_of(m.field).override_flag != 'Y';
      if (!may_override || std::toupper(static_cast<unsigned char>(reply)) != 'Y') {
        abandon_command();
      }
    }
    m.value.assign(f.buffer, f.length);
    const FieldItem item = item_of(m.field);
    if (item.row != 0) dbs::show_text(item.row, item.col, m.value.c_str());
  }

  m.view_each = ask_mass_start("CHANGE", "change? ");

  const RuntimeState& rt = runtime_state();
  for (int i = 0; i < rt.history_count; ++i) {
    const char* entry = rt.history[i];
    if (std::atoi(std::string(entry, 3).c_str()) != m.field) continue;
    m.history = true;
    m.history_name = std::string(entry + 3, std::strlen(entry) > 3 ? std::strlen(entry) - 3 : 0);
    history_begin();
    break;
  }
}

ScanStep mass_change_record(const char* key_text) {
  MassChange& m = mass_change();
  if (m.view_each == 'Y') {
    const char answer = confirm_mass_record("CHANGE");
    if (answer == 0) return ScanStep::kInterrupted;
    if (answer == 'N') return ScanStep::kContinue;
  }
  record_access::build_key();
  const std::string old_key = record_access::key_of(key_text);
  dbs::FieldDesc& f = field_of(m.field);
  const std::string old_text(f.buffer, f.length);
  const bool differs = old_text.compare(0, f.length, m.value, 0, f.length) != 0;
  if (differs) {
    if (m.history) {
      HistoryEntry entry;
      entry.prefix = std::string(record_access::record_prefix(), dbs::kRecordPrefixWidth);
      entry.field_name = m.history_name;
      entry.command = 'C';
      entry.key = old_key;
      entry.old_value = old_text;
      entry.new_value = m.value;
      if (!history_add(entry)) {
        dbs::show_message("S014", dbs::kHistoryCounter);
        return ScanStep::kInterrupted;
      }
    }
    std::memcpy(f.buffer, m.value.data(), f.length);
    dbs::rewrite_current(record_access::data_file(), record_access::record_fields());
  }
  ++dbs::exit_state().changed;
  ++seek_state().selected_count;
  show_mass_count();
  return ScanStep::kContinue;
}

void mass_change_summary() {
  history_end();
  show_mass_summary(kChangedLabel);
}

void mass_change_command(const char* key_text) {
  SeekCommand guard;
  HistoryScope history;
  if (choose_seek_file() != 0) return;
  enter_criteria();
  prepare_mass_change();
  show_banner();
  show_mass_banner(kChangedLabel);
  run_scan(key_text, mass_change_record);
  finish_seek(mass_change_summary);
}

}  // namespace dbrun
