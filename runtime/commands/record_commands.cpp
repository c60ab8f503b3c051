#include "runtime/commands/record_commands.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sysfiles/call_block.h"
#include "sysfiles/dictionary.h"
#include "terminal/field_input.h"
#include "storage/ixfile.h"
#include "sysfiles/messages.h"
#include "terminal/pick_choice.h"
#include "program/program_exit.h"
#include "terminal/screen.h"
#include "platform/shutdown.h"
#include "runtime/change_history.h"
#include "runtime/data_entry.h"
#include "runtime/runtime_state.h"

namespace dbrun {

namespace {

dbs::IxFile& data_file() { return dbs::dictionary().data_file; }
dbs::FieldList record_fields() { return dbs::dictionary().fields.data(); }
char* record_prefix() { return dbs::dictionary().fields[0].buffer; }
char hold_flag() { return record_prefix()[0]; }

// The key text the command works with: the caller's, or the block's own.
const char* key_of(const char* key_text) {
  return key_text != nullptr ? key_text : dbs::dictionary().key_text;
}

std::string user_name() { return dbs::cb_user_name(); }

void build_key() {
  if (dbs::runtime_hooks().composite_key_builder != nullptr) {
    dbs::runtime_hooks().composite_key_builder();
  }
}

// Key entry: the key fields typed, the composite key built, the record read by key.
bool key_entry(const char* key_text) {
  enter_fields(1, dbs::dictionary().key_field_count, 'N');
  build_key();
  return dbs::read_by_key(data_file(), record_fields(), key_of(key_text)) == 0;
}

// Asks `question` on row 23 until the answer is Y or N.
char confirm(const char* question) {
  for (;;) {
    dbs::show_text(23, 28, question);
    char reply[2] = " ";
    dbs::field_input(0, 0, reply, dbs::kFieldSingle | dbs::kFieldUpper);
    if (reply[0] == 'Y' || reply[0] == 'N') {
      dbs::screen_control(23, 1, 0, dbs::kOpClearLine);
      return reply[0];
    }
  }
}

void success_line(const char* text) {
  dbs::show_text(24, 20, text);
  dbs::screen_control(24, 1, 0, dbs::kOpPause | dbs::kOpClearLine);
}

void refusal_line(const char* text) {
  std::string line = std::string(text) + user_name();
  dbs::show_text(24, 21, line.c_str());
  dbs::screen_control(24, 1, 0, dbs::kOpPause | dbs::kOpClearBelow);
}

void wait_for_enter() {
  char reply[2] = " ";
  dbs::field_input(0, 0, reply, dbs::kFieldSingle | dbs::kFieldNoEcho);
}

void release_hold() {
  try {
    dbs::unlock_record(data_file(), record_fields(), "");
  } catch (...) {
    // Already on the way out through the restart point or the orderly end; the file
    // layer's own failure is reported there.
  }
}

// The hold of a Change or Delete: taken on the current record, released when the command
// leaves by any way, the orderly end of the program included.
// Taking the hold fails when another program took it since the record was read.
class RecordHold {
 public:
  RecordHold() {
    taken_ = dbs::lock_record(data_file(), record_fields(), "") == 0;
    if (taken_) hook_ = plat::add_shutdown_hook(release_hold);
  }
  ~RecordHold() {
    if (!taken_) return;
    release_hold();
    plat::remove_shutdown_hook(hook_);
  }
  RecordHold(const RecordHold&) = delete;
  RecordHold& operator=(const RecordHold&) = delete;

  bool taken() const { return taken_; }

 private:
  bool taken_ = false;
  int hook_ = -1;
};

// Closes the change-history file however the Change ends.
struct HistoryScope {
  ~HistoryScope() {
    try {
      history_end();
    } catch (...) {
    }
  }
};

int new_record_restriction() {
  return runtime_state().settings.new_restrict == 'N' ? 0 : runtime_state().user_restriction;
}

void set_prefix(int restriction) {
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "Y%3d  ", restriction);
  std::memcpy(record_prefix(), prefix, dbs::kRecordPrefixWidth);
}

// The text of field `number` of the record, or empty when the block has no such field.
std::string field_text(int number) {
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
    std::snprintf(text, sizeof text, "%03d", value);
    dbs::field_input(24, 75, text, dbs::kFieldNumeric | dbs::kFieldRestore);
    char* end = nullptr;
    long typed = std::strtol(text, &end, 10);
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

// Reads the next or previous record of key order that this user may see. False at the end.
bool read_visible(bool forward) {
  for (;;) {
    int r = forward ? dbs::read_next(data_file(), record_fields())
                    : dbs::read_prev(data_file(), record_fields());
    if (r != 0) return false;
    if (!record_is_restricted()) return true;
  }
}

}  // namespace

bool record_is_restricted() {
  const int code = record_restriction();
  return code != 0 && code != runtime_state().user_restriction &&
         runtime_state().settings.restricted != 'Y';
}

void add_command(const char* key_text) {
  if (key_entry(key_text)) {
    if (dbs::show_message("I002", "") != 'Y') return;
    if (record_is_restricted()) {
      dbs::show_message("A010", user_name());
      return;
    }
    if (hold_flag() != dbs::kHoldFree) {
      dbs::show_message("A008", "");
      return;
    }
    show_record();
    dbs::show_text(24, 19, kViewingLine);
    wait_for_enter();
    dbs::screen_control(24, 1, 0, dbs::kOpClearLine);
    return;
  }
  enter_fields(dbs::dictionary().key_field_count + 1, screen_field_items(), 'N');
  if (confirm(kAddQuestion) != 'Y') return;
  set_prefix(new_record_restriction());
  build_key();
  dbs::add_record(data_file(), record_fields(), key_of(key_text));
  ++dbs::exit_state().added;
  success_line(kAddedLine);
}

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
  if (!hold.taken()) {
    held_elsewhere();
    return;
  }
  show_record();
  std::vector<HistoryField> history = remember_history_fields();
  const std::string old_key = key_of(key_text);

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
    const bool taken = dbs::read_flag_by_key(data_file(), record_fields(), new_key.c_str()) == 0;
    record_prefix()[0] = own_flag;
    if (taken) {
      dbs::show_message("A016", "");
      return;
    }
  }

  {
    HistoryScope scope;
    history_begin();
    for (const HistoryField& h : history) {
      const std::string now = field_text(h.number);
      if (now == h.old_value) continue;
      HistoryEntry entry;
      entry.prefix = std::string(record_prefix(), dbs::kRecordPrefixWidth);
      entry.field_name = h.name;
      entry.command = 'C';
      entry.key = new_key;
      entry.old_value = h.old_value;
      entry.new_value = now;
      if (!history_add(entry)) {
        dbs::show_message("S014", kHistoryCounter);
        return;
      }
    }
  }

  record_prefix()[0] = dbs::kHoldFree;
  if (privileged) set_prefix(ask_restriction(record_restriction()));

  if (key_changed) {
    dbs::delete_by_key(data_file(), old_key.c_str());
    dbs::add_record(data_file(), record_fields(), new_key.c_str());
  } else {
    dbs::rewrite_current(data_file(), record_fields());
  }
  release_hold();
  ++dbs::exit_state().changed;
  success_line(kChangedLine);
}

void delete_command(const char* key_text) {
  if (!key_entry(key_text)) {
    dbs::show_message("I003", user_name());
    return;
  }
  if (hold_flag() != dbs::kHoldFree) {
    dbs::show_message("A008", user_name());
    return;
  }
  if (record_is_restricted()) {
    dbs::show_message("A010", user_name());
    return;
  }

  RecordHold hold;
  if (!hold.taken()) {
    dbs::show_message("A008", user_name());
    return;
  }
  show_record();
  if (confirm(kDeleteQuestion) != 'Y') {
    release_hold();
    refusal_line(kNotDeletedLine);
    return;
  }
  const std::string key = key_of(key_text);
  dbs::delete_by_key(data_file(), key.c_str());
  release_hold();
  ++dbs::exit_state().deleted;
  success_line(kDeletedLine);
}

void inquire_command(const char* key_text) {
  bool failed_read = false;
  std::string shown_key;  // key of the record on screen, empty when none is shown
  if (key_entry(key_text)) {
    if (record_is_restricted()) {
      dbs::show_message("A010", user_name());
      return;
    }
    if (hold_flag() != dbs::kHoldFree) dbs::show_message("A007", "");
    show_record();
    shown_key = key_of(key_text);
  } else {
    dbs::show_text(24, 18, kNotFoundQuestion);
    char reply[2] = " ";
    dbs::field_input(0, 0, reply, dbs::kFieldSingle | dbs::kFieldUpper);
    dbs::screen_control(24, 1, 0, dbs::kOpClearLine);
    if (reply[0] != 'Y') return;
    failed_read = true;
  }

  static const char* const kLabels[] = {"Stop", "Next", "Previous"};
  // Direction in which the walk last ran off the file (+1 end, -1 beginning, 0 none); a
  // further step that way stays at the end instead of wrapping around.
  int off_end = 0;
  for (;;) {
    dbs::show_text(23, 22, kBrowseQuestion);
    dbs::fkey_bind_abandon(1);
    char choice[2] = "";
    int how = dbs::pick_choice(23, 60, choice, kLabels, "SNP", "YYY");
    bool leave = dbs::fkey_table()[1].pressed;
    if (!leave && how == 1) {
      wait_for_enter();
      leave = dbs::fkey_table()[1].pressed;
    }
    dbs::screen_control(23, 1, 0, dbs::kOpClearBelow);
    dbs::fkey_unbind(1);
    if (leave || choice[0] == 'S' || choice[0] == '\0') return;

    const bool forward = choice[0] == 'N';
    if (!forward && failed_read) dbs::read_next(data_file(), record_fields());
    failed_read = false;

    const int direction = forward ? 1 : -1;
    if (off_end != direction && read_visible(forward)) {
      off_end = 0;
      show_record();
      // A composite key's text need not be stored in the record: build it from the fields.
      build_key();
      shown_key = key_of(key_text);
      continue;
    }
    if (forward) {
      dbs::show_text(23, 23, kEndLine);
    } else {
      dbs::show_text(23, 19, kBeginningLine);
    }
    dbs::screen_control(23, 1, 0, dbs::kOpPause | dbs::kOpClearLine);
    // The record on screen stays: read it again, so that the fields and the walk's position
    // are back on it rather than past the end of the file.
    if (!shown_key.empty() &&
        dbs::read_by_key(data_file(), record_fields(), shown_key.c_str()) == 0) {
      off_end = 0;
    } else {
      off_end = direction;
    }
  }
}

}  // namespace dbrun
