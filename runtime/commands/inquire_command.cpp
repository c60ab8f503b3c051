#include "runtime/commands/inquire_command.h"

#include <string>

#include "runtime/commands/record_access.h"
#include "runtime/data_entry.h"
#include "storage/ixfile.h"
#include "sysfiles/messages.h"
#include "terminal/field_input.h"
#include "terminal/pick_choice.h"
#include "terminal/screen.h"

namespace dbrun {

using namespace record_access;

namespace {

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
