/*
 * Puts the program-wide state of the layers back to its starting values by calling each layer's
 * own reset in turn.
 */
#include "program/program_reset.h"

#include "program/exception_report.h"
#include "program/print_route.h"
#include "program/program_exit.h"
#include "program/status_screens.h"
#include "storage/ixfile.h"
#include "sysfiles/call_block.h"
#include "sysfiles/dictionary.h"
#include "sysfiles/messages.h"
#include "sysfiles/named_file.h"
#include "terminal/field_input.h"
#include "terminal/screen.h"

namespace dbs {

void reset_program_state() {
  screen_reset();
  fkey_reset();
  ixfile_reset();
  named_file_reset();
  dictionary_reset();
  set_dictionary_lookup_variant(false);
  runtime_hooks_reset();
  hook_routines() = HookRoutines{};
  exit_state_reset();
  messages_reset();
  // Closes a print file or device that is still open before its handle is overwritten with the
  // screen's.
  print_state_reset();
  process_tally_reset();
  status_screen_state_reset();
  reset_call_block();
}

}  // namespace dbs
