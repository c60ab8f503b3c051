/*
 * Adds a record, or shows the existing one when the key is already in use. key_entry decides
 * between the two paths, and the viewing path returns without writing anything. On the adding path
 * the prefix and the key are set only after the confirmation, just before the write.
 */
#include "runtime/commands/add_command.h"

#include "program/program_exit.h"
#include "runtime/commands/record_access.h"
#include "runtime/data_entry.h"
#include "runtime/runtime_state.h"
#include "storage/ixfile.h"
#include "sysfiles/dictionary.h"
#include "sysfiles/messages.h"
#include "terminal/screen.h"

namespace dbrun {

using namespace record_access;

namespace {

int new_record_restriction() {
  return runtime_state().settings.new_restrict == 'N' ? 0 : runtime_state().user_restriction;
}

}  // namespace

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
  // Entry starts behind the key fields, which key_entry has dealt with: with two key fields it
  // starts at field 3.
  enter_fields(dbs::dictionary().key_field_count + 1, screen_field_items(), 'N');
  if (confirm(kAddQuestion) != 'Y') return;
  set_prefix(new_record_restriction());
  build_key();
  dbs::add_record(data_file(), record_fields(), key_of(key_text));
  // Counted only once add_record has returned.
  ++dbs::exit_state().added;
  success_line(kAddedLine);
}

}  // namespace dbrun
