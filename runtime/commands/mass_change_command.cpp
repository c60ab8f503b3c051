#include "runtime/commands/mass_change_command.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>

#include "program/program_exit.h"
#include "runtime/change_history.h"
#include "runtime/commands/mass_operation.h"
#include "runtime/commands/record_access.h"
#include "runtime/data_entry.h"
#include "runtime/field_edits.h"
#include "runtime/runtime_state.h"
#include "runtime/show_record.h"
#include "sysfiles/call_block.h"
#include "sysfiles/dictionary.h"
#include "sysfiles/messages.h"
#include "storage/ixfile.h"
#include "terminal/field_input.h"
#include "terminal/screen.h"

namespace dbrun {

namespace {

constexpr int kF10 = 10;
constexpr const char* kChangedLabel = "Number records MASS CHANGED =";
constexpr const char* kNewValuePrompt = "Now please enter the NEW value you want...";
constexpr const char* kKeyTaken = "This record already exists ... tap ENTER ";

struct MassChange {
  int field = 0;
  std::string value;        // the new value, the field's width or longer
  char view_each = 'N';
  bool key_field = false;   // the field is one of the key fields: a change moves the record
  bool history = false;     // the field is in the screen's history list
  std::string history_name;
  // The positions of the records this command acted on, where the scan may meet them again:
  // a key-order scan meets a record again when its new key lies ahead in the scan; it was
  // counted and acted on the first time.
  std::unordered_set<int32_t> done;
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

bool f10_pressed() { return dbs::fkey_table()[kF10].pressed; }

// One change-history record for a change made to the current record.
bool log_change(const MassChange& m, const std::string& old_key, const std::string& old_text) {
  if (!m.history) return true;
  HistoryEntry entry;
  entry.prefix = std::string(record_access::record_prefix(), dbs::kRecordPrefixWidth);
  entry.field_name = m.history_name;
  entry.command = 'C';
  entry.key = old_key;
  entry.old_value = old_text;
  entry.new_value = m.value;
  if (history_add(entry)) return true;
  dbs::show_message("S014", dbs::kHistoryCounter);
  return false;
}

// The new key belongs to another record: the record is shown with it and the user told;
// then the old text goes back into the record and onto the screen. Nothing was written.
ScanStep refuse_taken_key(dbs::FieldDesc& f, const std::string& old_text) {
  show_record();
  dbs::beep();
  dbs::show_text(23, 20, kKeyTaken);
  for (;;) {
    char reply[2] = " ";
    if (dbs::field_input(0, 0, reply, dbs::kFieldSingle | dbs::kFieldNoEcho) == -1) break;
    if (f10_pressed()) break;
  }
  dbs::screen_control(23, 1, 0, dbs::kOpClearLine);
  std::memcpy(f.buffer, old_text.data(), f.length);
  record_access::build_key();
  show_record();
  return f10_pressed() ? ScanStep::kInterrupted : ScanStep::kContinue;
}

// The record was not changed: held by another user, or deleted by another user since the
// scan read it. Its old text goes back into the buffers; it is not counted.
ScanStep leave_as_read(dbs::FieldDesc& f, const std::string& old_text) {
  std::memcpy(f.buffer, old_text.data(), f.length);
  record_access::build_key();
  return ScanStep::kContinue;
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
  m.key_field = m.field <= dbs::dictionary().key_field_count;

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
  dbs::IxFile& file = record_access::data_file();
  const dbs::FieldList fields = record_access::record_fields();
  const int32_t position = file.current_position;
  if (!m.done.empty() && m.done.count(position) != 0) return ScanStep::kContinue;
  dbs::FieldDesc& f = field_of(m.field);
  // The record as the scan read it; after a change by another user, as it was read again.
  std::string seen = record_image();
  for (;;) {
    if (m.view_each == 'Y') {
      const char answer = confirm_mass_record("CHANGE");
      if (answer == 0) return ScanStep::kInterrupted;
      if (answer == 'N') return ScanStep::kContinue;
    }
    record_access::build_key();
    const std::string old_key = record_access::key_of(key_text);
    const std::string old_text(f.buffer, f.length);
    const bool differs = old_text.compare(0, f.length, m.value, 0, f.length) != 0;
    bool moved = false;
    int r = dbs::kRecordWritten;
    if (!differs) {
      // Nothing to write, but the record must still be the one that was judged.
      run_mass_write_hook(old_key);
      r = dbs::check_current(file, fields, seen);
    } else {
      std::memcpy(f.buffer, m.value.data(), f.length);
      std::string new_key = old_key;
      if (m.key_field) {
        record_access::build_key();
        new_key = record_access::key_of(key_text);
      }
      run_mass_write_hook(old_key);
      if (new_key != old_key) {
        // The record keeps its place in the data file and moves in the index, in one step.
        r = dbs::move_current_key_checked(file, fields, old_key.c_str(), new_key.c_str(), seen);
        if (r == dbs::kRecordKeyTaken) return refuse_taken_key(f, old_text);
        moved = r == dbs::kRecordWritten;
      } else {
        r = dbs::rewrite_current_checked(file, fields, seen);
      }
    }
    if (r == dbs::kRecordChanged) {
      // Another user changed the record since it was read: it is in the fields as it is now.
      if (!record_still_selected()) return ScanStep::kContinue;
      continue;
    }
    if (r != dbs::kRecordWritten) return leave_as_read(f, old_text);

    ScanStep step = ScanStep::kContinue;
    // The history record follows only a change that was made.
    if (differs && !log_change(m, old_key, old_text)) step = ScanStep::kInterrupted;
    // A key-order scan may meet the record again at a new key (this command's or another
    // user's).
    if (moved || seek_state().scan_source != kScanData) m.done.insert(position);
    ++dbs::exit_state().changed;
    ++seek_state().selected_count;
    show_mass_count();
    return step;
  }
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
