/*
 * Shows the records that run_query selects, one call of the action for each, counting them in the
 * shared seek state and telling the scan through the return value whether to go on.
 */
#include "runtime/commands/show_command.h"

#include "program/status_screens.h"
#include "runtime/data_entry.h"
#include "runtime/runtime_state.h"
#include "runtime/show_record.h"
#include "terminal/field_input.h"
#include "terminal/screen.h"

namespace dbrun {

ScanStep show_record_action(const char* /*key_text*/) {
  SeekState& s = seek_state();
  const bool keep = is_lookup() || dbs::status_screen_state().keep_data == 'Y';
  if (keep) show_record();
  ++s.selected_count;
  // Under N the first record is shown without a prompt. When the second is found the count is 2,
  // so the prompt comes while the first is still displayed, and S then leaves the second
  // undisplayed.
  if (s.selected_count > 1 || keep) {
    if (!is_lookup()) {
      dbs::fkey_bind_call(1, abandon_command_key);
      dbs::fkey_bind_call(2, abandon_command_key);
    }
    dbs::show_text(24, 17, kShowNextPrompt);
    char reply[2] = " ";
    dbs::field_input(0, 0, reply, dbs::kFieldSingle | dbs::kFieldUpper);
    if (!is_lookup()) {
      dbs::fkey_unbind(1);
      dbs::fkey_unbind(2);
    }
    dbs::screen_control(24, 1, 0, dbs::kOpClearLine);
    if (reply[0] == 'S') {
      s.stop_flag = true;
    } else {
      dbs::show_text(24, 21, kShowSeekingLine);
    }
  }
  if (!s.stop_flag && !keep) {
    show_record();
    dbs::show_text(24, 21, kShowSeekingLine);
  }
  return s.stop_flag ? ScanStep::kStop : ScanStep::kContinue;
}

void show_command(const char* key_text) {
  SeekCommand guard;
  run_query(key_text, show_record_action);
}

}  // namespace dbrun
