/*
 * Changes one record: finds it by key, holds it, lets the user edit it, logs the changed fields
 * and then writes it back. The edits go into the shared record buffers, so the old key and old
 * values are copied out before entry begins. Refusals over the confirmation, the new key or the
 * log come before the data file is written. A changed key, allowed only on a privileged screen,
 * turns the rewrite into a delete and an add.
 */
#include "runtime/commands/change_command.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "program/program_exit.h"
#include "runtime/change_history.h"
#include "runtime/commands/record_access.h"
#include "runtime/data_entry.h"
#include "runtime/runtime_state.h"
#include "storage/ixfile.h"
#include "sysfiles/dictionary.h"
#include "sysfiles/messages.h"
#include "terminal/field_input.h"
#include "terminal/screen.h"

namespace dbrun {

using namespace record_access;

namespace {

// Closes the change-history file however the Change ends.
struct HistoryScope {
  ~HistoryScope() {
    // The destructor may run while another exception is unwinding, and one escaping from here
    // would end the program.
    try {
      history_end();
    } catch (...) {
    }
  }
};

// The text of field `number` of the record, or empty when the block has no such field.
std::string field_text(int number) {
  // A number outside the block gives empty text both before and after entry, so it never counts as
  // a change.
  const dbs::Dictionary& d = dbs::dictionary();
  if (number < 1 || number > d.highest_field || d.edits[static_cast<size_t>(number)].gap) {
    return {};
  }
  const dbs::FieldDesc& f = d.fields[static_cast<size_t>(number)];
  return std::string(f.buffer, f.length);
}

struct HistoryField {
  int number;
  std::string name;
  std::string old_value;
};

std::vector<HistoryField> remember_history_fields() {
  const RuntimeState& rt = runtime_state();
  std::vector<HistoryField> out;
  for (int i = 0; i < rt.history_count; ++i) {
    const char* entry = rt.history[i];
    HistoryField h;
    // The first three characters are the field number and the rest is the name: "012CITY" gives 12
    // and "CITY".
    h.number = std::atoi(std::string(entry, 3).c_str());
    h.name = std::string(entry + 3, std::strlen(entry) > 3 ? std::strlen(entry) - 3 : 0);
    h.old_value = field_text(h.number);
    out.push_back(h);
  }
  return out;
}

// The restriction code typed on a privileged screen: three digits at row 24, column 75,
// pre-filled with the current code. Asked again until it is a number 0 to 999.
int ask_restriction(int current) {
  dbs::screen_control(23, 1, 0, dbs::kOpClearBelow);
  dbs::show_text(24, 16, kRestrictionQuestion);
  char note[32];
  std::snprintf(note, sizeof note, "(current = %d)", current);
  dbs::show_text(0, 0, note);
  int value = current;
  for (;;) {
    char text[4];
    // Three digits and the terminator fill the buffer. A refused entry leaves value alone, so the
    // next round offers the current code again.
    std::snprintf(text, sizeof text, "%03d", value);
    dbs::field_input(24, 75, text, dbs::kFieldNumeric | dbs::kFieldRestore);
    char* end = nullptr;
    long typed = std::strtol(text, &end, 10);
    // At least one digit must be read and only blanks may follow: "12 " gives 12, while "1 2" is
    // asked again. The separate search for '-' catches "-0", which would pass as 0.
    bool digits_only = end != text;
    for (const char* p = end; p != nullptr && *p != '\0'; ++p) {
      if (*p != ' ') digits_only = false;
    }
    if (digits_only && typed >= 0 && typed <= 999 && std::strchr(text, '-') == nullptr) {
      value = static_cast<int>(typed);
      break;
    }
    dbs::beep();
  }
  dbs::screen_control(23, 1, 0, dbs::kOpClearBelow);
  return value;
}

}  // namespace

void change_command(const char* key_text) {
  const bool privileged = runtime_state().settings.restricted == 'Y';
  if (!key_entry(key_text)) {
    dbs::show_message("I003", user_name());
    return;
  }
  auto held_elsewhere = [&] {
    if (privileged) {
      dbs::show_message("A015", "");
    } else {
      dbs::show_message("A008", user_name());
    }
  };
  if (hold_flag() != dbs::kHoldFree) {
    held_elsewhere();
    return;
  }
  if (record_is_restricted()) {
    dbs::show_message("A010", user_name());
    return;
  }

  RecordHold hold;
  // The hold can still be refused after the flag was read as free, so the result is tested as
  // well.
  if (!hold.taken()) {
    held_elsewhere();
    return;
  }
  show_record();
  // This copy and the old key must be taken before enter_fields overwrites the buffers; the
  // comparisons below depend on them.
  std::vector<HistoryField> history = remember_history_fields();
  const std::string old_key = key_of(key_text);

  // Only a privileged screen starts at 0; with two key fields the others start at field 3, past
  // the key.
  enter_fields(privileged ? 0 : dbs::dictionary().key_field_count + 1, screen_field_items(), 'N');
  build_key();

  if (confirm(kChangeQuestion) != 'Y') {
    release_hold();
    refusal_line(kNotChangedLine);
    return;
  }

  const std::string new_key = key_of(key_text);
  const bool key_changed = new_key != old_key;
  if (key_changed) {
    if (!privileged) {
      dbs::show_message("A014", "");
      return;
    }
    // The probe copies the other record's hold flag into the prefix; ours is put back.
    const char own_flag = hold_flag();
    // A result of 0 means a record with the new key exists, and adding ours would duplicate it.
    const bool taken = dbs::read_flag_by_key(data_file(), record_fields(), new_key.c_str()) == 0;
    record_prefix()[0] = own_flag;
    if (taken) {
      dbs::show_message("A016", "");
      return;
    }
  }

  {
    // Logging comes before the data file is touched, so a failed sequence number returns with the
    // stored record not yet rewritten. The scope closes the log on that path too.
    HistoryScope scope;
    history_begin();
    for (const HistoryField& h : history) {
      const std::string now = field_text(h.number);
      if (now == h.old_value) continue;
      HistoryEntry entry;
      entry.prefix = std::string(record_prefix(), dbs::kRecordPrefixWidth);
      entry.field_name = h.name;
      entry.command = 'C';
      // Entries carry the new key even when this Change altered it.
      entry.key = new_key;
      entry.old_value = h.old_value;
      entry.new_value = now;
      if (!history_add(entry)) {
        dbs::show_message("S014", dbs::kHistoryCounter);
        return;
      }
    }
  }

  // Freed in the buffer so that the record is stored with a free flag. This comes after the
  // logging, whose entries copy the prefix as it was during the hold and with the earlier
  // restriction code.
  record_prefix()[0] = dbs::kHoldFree;
  if (privileged) set_prefix(ask_restriction(record_restriction()));

  if (key_changed) {
    // One step: the record under its old key goes and the new one comes, or neither.
    dbs::FileOperation step(data_file(), true);
    dbs::delete_by_key(data_file(), old_key.c_str());
    dbs::add_record(data_file(), record_fields(), new_key.c_str());
    // Reached only when both the delete and the add have returned, so the pair is completed
    // together.
    step.finish();
  } else {
    // The key probe runs only for a changed key, so it cannot have moved the file off the current
    // record on this path.
    dbs::rewrite_current(data_file(), record_fields());
  }
  release_hold();
  ++dbs::exit_state().changed;
  success_line(kChangedLine);
}

}  // namespace dbrun
