/*
 * Runs one prompt-and-dispatch pass. The outer loop in command_cycle asks for a command, and the
 * inner one asks for a subcommand and, after a typed choice, for ENTER; stepping back restarts one
 * loop or the other. The choices go into the shared runtime state, where dispatch_command reads
 * them. Function keys are bound only while the prompts are up and are released before a command
 * runs or the screen is left.
 */
#include "runtime/command_cycle.h"

#include <cstring>

#include "storage/fatal.h"
#include "terminal/field_input.h"
#include "terminal/keys.h"
#include "terminal/pick_choice.h"
#include "terminal/screen.h"
#include "program/status_screens.h"
#include "runtime/commands.h"
#include "runtime/runtime_state.h"
#include "runtime/show_record.h"

namespace dbrun {

namespace {

constexpr int kF1 = 1, kF4 = 4, kF10 = 10;

const char* const kSubcommandLabels[kSubcommandCount] = {"  ",  " ! ", " = ", " ~ ",
                                                         " > ", " < ", " + ", " : "};

// Labels are copied by index from kCommandTable, so the table's order must match kCommandLetters
// and the allowed flags, which pick_choice receives alongside them.
const char* const* command_labels() {
  static const char* labels[kCommandCount];
  for (int i = 0; i < kCommandCount; ++i) labels[i] = kCommandTable[i].label;
  return labels;
}

bool pressed(int entry) { return dbs::fkey_table()[entry].pressed; }

// Decides from the previous command, so it must run before current_command is reset. After an Add
// the record stays without a restriction test. Otherwise code 0 and the user's own code pass: with
// user code 5, a record coded 7 is blanked unless the screen's restricted setting is Y.
void keep_or_blank() {
  const RuntimeState& rt = runtime_state();
  char previous = rt.current_command;
  if (dbs::status_screen_state().keep_data != 'Y' || previous == ' ' ||
      std::strchr("ACDIS", previous) == nullptr) {
    blank_record();
    return;
  }
  if (previous == 'A') return;
  int code = record_restriction();
  if (code != 0 && code != rt.user_restriction && rt.settings.restricted != 'Y') blank_record();
}

void command_prompt_line() {
  RuntimeState& rt = runtime_state();
  rt.subcommand = ' ';
  rt.current_command = ' ';
  dbs::show_text(4, 25, "      ");
  dbs::show_text(1, 1, "                 ");
  char choice[2] = {rt.file_choice, '\0'};
  dbs::show_text(1, 80, choice);
  dbs::screen_control(23, 1, 0, dbs::kOpClearBelow);
}

void bind_command_keys() {
  dbs::FkeyEntry& special = dbs::fkey_table()[dbs::kFkeySpecial];
  // Clearing the entry drops the abandon binding that an earlier round of the prompt may have
  // left; Backspace is bound to abandon only once a command has been chosen.
  special = dbs::FkeyEntry{};
  special.argument = dbs::kKeyBackspace;
  dbs::fkey_bind_abandon(kF1);
  dbs::fkey_bind_call(kF4, dbs::user_status_screen);
  dbs::fkey_bind_abandon(kF10);
}

void unbind_command_keys() {
  dbs::fkey_unbind(dbs::kFkeySpecial);
  dbs::fkey_unbind(kF1);
  dbs::fkey_unbind(kF4);
  dbs::fkey_unbind(kF10);
}

[[noreturn]] void end_run(int col) {
  dbs::show_text(4, col, " ");
  dbs::fatal(dbs::kFatalQuit);
}

}  // namespace

// The blank subcommand is offered only to C and D, whose table entries have a single-record form
// to run. Outside the lookup runtime D gives "YNYYYYYY", while L gives "NYYYYYYY". The caller's
// buffer needs kSubcommandCount + 1 characters.
void subcommand_flags(char letter, char* flags) {
  for (int i = 0; i < kSubcommandCount; ++i) flags[i] = 'Y';
  flags[kSubcommandCount] = '\0';
  flags[0] = (letter == 'C' || letter == 'D') ? 'Y' : 'N';
  flags[1] = (letter != 'D' || is_lookup()) ? 'Y' : 'N';
}

int command_cycle(const char* key_text) {
  RuntimeState& rt = runtime_state();
  keep_or_blank();
  rt.file_choice = 'T';
  rt.current_command = ' ';
  show_record();

  for (;;) {  // the command prompt
    command_prompt_line();
    bind_command_keys();
    char reply[2] = "";
    int how = dbs::pick_choice(4, 25, reply, command_labels(), kCommandLetters,
                               rt.settings.allowed);
    if (pressed(kF10)) end_run(25);
    if (pressed(kF1) || how < 0) {
      dbs::show_text(4, 25, " ");
      unbind_command_keys();
      return -1;
    }
    if (reply[0] == '\0') continue;
    rt.current_command = reply[0];
    dbs::fkey_bind_abandon(dbs::kFkeySpecial, dbs::kKeyBackspace);

    const bool asks = takes_subcommand(rt.current_command);
    bool back_to_commands = false;
    bool done = false;
    while (!done && !back_to_commands) {
      if (asks) {
        char flags[kSubcommandCount + 1];
        subcommand_flags(rt.current_command, flags);
        char sub[2] = "";
        how = dbs::pick_choice(4, 26, sub, kSubcommandLabels, kSubcommandLetters, flags);
        if (pressed(kF10)) end_run(26);
        // An empty answer returns to the command bar whichever key caused it, so F1 does not leave
        // the screen from here.
        if (sub[0] == '\0') {
          back_to_commands = true;
          break;
        }
        rt.subcommand = sub[0];
      }
      if (how == 1) {
        // The choice was typed: it takes effect with ENTER.
        char enter[2] = " ";
        dbs::field_input(0, 0, enter, dbs::kFieldSingle | dbs::kFieldNoEcho);
        if (pressed(kF10)) end_run(asks ? 26 : 25);
        if (pressed(kF1) || pressed(dbs::kFkeySpecial)) {
          if (asks) {
            dbs::show_text(4, 26, " ");
            rt.subcommand = ' ';
            // Going round the inner loop offers the subcommand bar again with the command kept; a
            // command without subcommands has only the command bar to return to.
            continue;
          }
          back_to_commands = true;
          break;
        }
      }
      done = true;
    }
    if (back_to_commands) continue;

    // The keys are released first so that the prompts inside the command do not inherit these
    // bindings.
    unbind_command_keys();
    dispatch_command(key_text);
    return 0;
  }
}

}  // namespace dbrun
