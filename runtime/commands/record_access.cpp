/*
 * Shared steps of the single-record commands, working on the one current record that the
 * dictionary's data file and field list hold. A read fills that field list, so the prefix helpers
 * and RecordHold make sense only after key_entry() or another read has succeeded. RecordHold ties
 * the lock in the file to a shutdown hook, so that both go together when the command leaves.
 */
#include "runtime/commands/record_access.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/shutdown.h"
#include "sysfiles/call_block.h"
#include "sysfiles/dictionary.h"
#include "terminal/field_input.h"
#include "terminal/screen.h"
#include "runtime/data_entry.h"
#include "runtime/runtime_state.h"

namespace dbrun {

// Code 0 is open to everybody. With code 7, a user of code 5 is refused unless the screen's flag
// is 'Y'; a user of code 7 is not.
bool record_is_restricted() {
  const int code = record_restriction();
  return code != 0 && code != runtime_state().user_restriction &&
         runtime_state().settings.restricted != 'Y';
}

namespace record_access {

dbs::IxFile& data_file() { return dbs::dictionary().data_file; }
dbs::FieldList record_fields() { return dbs::dictionary().fields.data(); }
char* record_prefix() { return dbs::dictionary().fields[0].buffer; }
char hold_flag() { return record_prefix()[0]; }

const char* key_of(const char* key_text) {
  return key_text != nullptr ? key_text : dbs::dictionary().key_text;
}

std::string user_name() { return dbs::cb_user_name(); }

void build_key() {
  if (dbs::runtime_hooks().composite_key_builder != nullptr) {
    dbs::runtime_hooks().composite_key_builder();
  }
}

bool key_entry(const char* key_text) {
  // The builder runs between typing and reading, so that the lookup sees a key composed from the
  // fields just typed.
  enter_fields(1, dbs::dictionary().key_field_count, 'N');
  build_key();
  return dbs::read_by_key(data_file(), record_fields(), key_of(key_text)) == 0;
}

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
    // Called from a destructor too, where an escaping exception would terminate the program.
    dbs::unlock_record(data_file(), record_fields(), "");
  } catch (...) {
    // Already on the way out through the restart point or the orderly end; the file
    // layer's own failure is reported there.
  }
}

RecordHold::RecordHold() {
  taken_ = dbs::lock_record(data_file(), record_fields(), "") == 0;
  // The hook exists only for a hold really taken; otherwise the destructor must leave the other
  // program's hold alone.
  if (taken_) hook_ = plat::add_shutdown_hook(release_hold);
}

RecordHold::~RecordHold() {
  if (!taken_) return;
  // Released before the hook goes: the other order would leave a moment in which an orderly end
  // finds the record held and no hook to free it.
  release_hold();
  plat::remove_shutdown_hook(hook_);
}

void set_prefix(int restriction) {
  std::memcpy(record_prefix(), dbs::record_prefix_text(restriction).data(),
              dbs::kRecordPrefixWidth);
}

}  // namespace record_access
}  // namespace dbrun
