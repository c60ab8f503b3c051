/*
 * Deletes one record by its key after a run of checks, each ending the command with its own
 * message. The index and data file are touched only after a Y, and the deletion is counted only
 * once it is made.
 */
#include "runtime/commands/delete_command.h"

#include <string>

#include "program/program_exit.h"
#include "runtime/commands/record_access.h"
#include "runtime/data_entry.h"
#include "storage/ixfile.h"
#include "sysfiles/messages.h"

namespace dbrun {

using namespace record_access;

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

  // The flag tested above reserves nothing: another user can take the record in between, so the
  // outcome of this hold decides.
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

}  // namespace dbrun
