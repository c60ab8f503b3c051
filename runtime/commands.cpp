/*
 * Maps each command letter to its label, subcommand rule and two routines, and runs the one that
 * fits the runtime state. dispatch_command takes the single-record routine for a blank subcommand
 * and hands everything else to run_query_command. Both look the letter up through find_command, as
 * takes_subcommand does, so the table is the one place where a command is defined.
 */
#include "runtime/commands.h"

#include <string>

#include "terminal/field_input.h"
#include "terminal/screen.h"
#include "runtime/commands/add_command.h"
#include "runtime/commands/analysis_command.h"
#include "runtime/commands/change_command.h"
#include "runtime/commands/delete_command.h"
#include "runtime/commands/extract_command.h"
#include "runtime/commands/inquire_command.h"
#include "runtime/commands/mass_change_command.h"
#include "runtime/commands/mass_delete_command.h"
#include "runtime/commands/process_command.h"
#include "runtime/commands/report_command.h"
#include "runtime/commands/show_command.h"
#include "runtime/commands/total_command.h"
#include "runtime/runtime_state.h"

namespace dbrun {

namespace {

// The query path names the command it would run.
void query_pending(const char*) {
  const CommandEntry* e = find_command(runtime_state().current_command);
  // find_command returns null for an unknown letter, hence the neutral wording as a fallback.
  std::string what = e != nullptr ? e->label : "This command";
  what += " with a subcommand";
  not_there_yet(what.c_str());
}

}  // namespace

// A null single routine makes a blank subcommand do nothing. The command bar reads the rows by
// index, so a new row must also keep step with the letter list.
const CommandEntry kCommandTable[] = {
    {'A', "Add", SubcommandRule::kNever, add_command, query_pending},
    {'C', "Change", SubcommandRule::kRestrictedOnly, change_command, mass_change_command},
    {'D', "Delete", SubcommandRule::kRestrictedOnly, delete_command, mass_delete_command},
    {'I', "Inquire", SubcommandRule::kNever, inquire_command, query_pending},
    {'L', "Limits", SubcommandRule::kAlways, nullptr, limits_command},
    {'M', "Measure", SubcommandRule::kAlways, nullptr, measure_command},
    {'P', "Process", SubcommandRule::kAlways, nullptr, process_command},
    {'R', "Report", SubcommandRule::kAlways, nullptr, report_command},
    {'S', "Show", SubcommandRule::kAlways, nullptr, show_command},
    {'T', "Total", SubcommandRule::kAlways, nullptr, total_command},
    {'X', "eXtract", SubcommandRule::kAlways, nullptr, extract_command},
};
const int kCommandTableSize = static_cast<int>(sizeof kCommandTable / sizeof kCommandTable[0]);

const CommandEntry* find_command(char letter) {
  for (const CommandEntry& e : kCommandTable) {
    if (e.letter == letter) return &e;
  }
  return nullptr;
}

// For C and D the answer depends on the current screen's restricted setting, so it is worked out
// at each call and can change from one screen to the next. An unknown letter takes no subcommand.
bool takes_subcommand(char letter) {
  const CommandEntry* e = find_command(letter);
  if (e == nullptr) return false;
  switch (e->subcommand) {
    case SubcommandRule::kNever:
      return false;
    case SubcommandRule::kRestrictedOnly:
      return runtime_state().settings.restricted == 'Y';
    case SubcommandRule::kAlways:
      return true;
  }
  return false;
}

// With C current, a blank subcommand runs change_command and '=' runs mass_change_command. The
// subcommand must therefore be reset to blank before each new choice, as the command prompt does.
void dispatch_command(const char* key_text) {
  const RuntimeState& rt = runtime_state();
  if (rt.subcommand != ' ') {
    run_query_command(key_text);
    return;
  }
  const CommandEntry* e = find_command(rt.current_command);
  if (e != nullptr && e->single != nullptr) e->single(key_text);
}

// Does not look at the subcommand itself; a letter without an entry or a query routine is ignored.
void run_query_command(const char* key_text) {
  const CommandEntry* e = find_command(runtime_state().current_command);
  if (e != nullptr && e->query != nullptr) e->query(key_text);
}

void not_there_yet(const char* what) {
  dbs::screen_control(24, 1, 0, dbs::kOpClearLine);
  std::string text = std::string(what) + " is not there yet in this version; press a key";
  dbs::show_text(24, 2, text.c_str());
  char reply[2] = " ";
  // The reply is discarded; the call only holds the note on screen until a key arrives, after
  // which the row is cleared.
  dbs::field_input(0, 0, reply, dbs::kFieldSingle | dbs::kFieldNoEcho);
  dbs::screen_control(24, 1, 0, dbs::kOpClearLine);
}

}  // namespace dbrun
