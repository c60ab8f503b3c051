/*
 * Turns a command file into a batch file: it reads the input piece by piece, substitutes variables
 * and writes the resulting text to the output, or to the screen for Show lines. cmdrun_run
 * prepares the shared RunState, opens both files and hands over to process_file, which sends each
 * piece through process_line until the input ends or a statement stops the run. Errors and early
 * ends travel up as exceptions and become exit codes in cmdrun_run, which then closes the files.
 */
#include "cmdrun/cmdrun.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cmdrun/command_error.h"
#include "cmdrun/command_file.h"
#include "cmdrun/console_text.h"
#include "cmdrun/run_state.h"
#include "cmdrun/statements.h"
#include "platform/clock.h"
#include "platform/dosfile.h"
#include "platform/keyboard.h"
#include "platform/shutdown.h"
#include "platform/video.h"
#include "platform/text.h"

namespace cmdrun {

namespace {

constexpr std::string_view kRemPrefix = "Rem   ";
constexpr std::string_view kPausePrefix = "Pause ";

// Kept outside RunState so that it survives the reset at the start of each run; cmdrun_run copies
// it in afterwards, so a new limit must be set before that call.
int g_var_allocation_limit = -1;

// Writes a message that ends the run, remembering it for the restored terminal.
void end_message(RunState& s, const std::string& text) {
  // The note holds the text without the bell, which goes to the screen alone.
  s.exit_note += text;
  screen_write("\a" + text);
}

void cannot_open(RunState& s, const std::string& name) {
  end_message(s, name + " couldn't be opened\n");
}

void report_error(RunState& s, const std::string& text) {
  char count[32];
  std::snprintf(count, sizeof count, "%d", s.input.line_number);
  end_message(s, "\n" + text + " at line " + count + "\n\nCommand file creation terminated\n");
  // An exception thrown here would escape cmdrun_run, because the handlers beside the calling one
  // do not cover it, and the files would not be closed there.
  try {
    plat::BiosKey key = plat::bios_wait_key();
    if (key.ascii >= 32 && key.ascii != plat::ascii::kDelete) {
      char c = static_cast<char>(key.ascii);
      screen_write(std::string_view(&c, 1));
    }
  } catch (const plat::KeyInputExhausted&) {
    // Nobody is there to press the key; the run ends all the same.
  }
}

void report_open_blocks(RunState& s) {
  const char* plural = s.open_ifs == 1 ? "" : "'s";
  char text[96];
  std::snprintf(text, sizeof text, "\n\n%d IF%s w/o matching XIF%s found\n", s.open_ifs, plural,
                plural);
  end_message(s, text);
}

using plat::upper;

// Handles one piece of the command file; Stop ends the loop at once.
Flow process_line(RunState& s, std::string_view line) {
  switch (line_kind(line)) {
    case LineKind::Ordinary:
      if (block_active(s)) write_output(s, substitute(s.vars, line));
      return Flow::Continue;
    case LineKind::Comment:
      return Flow::Continue;
    case LineKind::Show:
      if (block_active(s)) screen_write(substitute(s.vars, control_text(line)));
      return Flow::Continue;
    case LineKind::Remark:
      if (block_active(s)) {
        write_output(s, std::string(kRemPrefix) + substitute(s.vars, control_text(line)));
      }
      return Flow::Continue;
    case LineKind::Pause:
      if (block_active(s)) {
        write_output(s, std::string(kPausePrefix) + substitute(s.vars, control_text(line)));
      }
      return Flow::Continue;
    // Unlike the text kinds, statements are passed on without a block_active test, so
    // execute_statement also sees those inside a skipped block.
    case LineKind::Statement:
      return execute_statement(s, line);
    case LineKind::Invalid:
      break;
  }
  // An invalid line is an error even in a skipped block. command_error must not return, as there
  // is no Flow value to give after it.
  command_error(kInvalidControlLine);
}

int process_file(RunState& s) {
  set_date_time_variables(s.vars, plat::clock_now());
  std::string piece;
  while (next_piece(s.input, piece)) {
    // A stop skips the check for open IFs below, so stopping inside an IF block still ends
    // normally.
    if (process_line(s, piece) == Flow::Stop) return kExitNormal;
  }
  if (s.open_ifs > 0) {
    report_open_blocks(s);
    return kExitError;
  }
  return kExitNormal;
}

}  // namespace

void set_var_allocation_limit(int limit) { g_var_allocation_limit = limit; }

int cmdrun_run(const std::vector<std::string>& args) {
  cmdrun_state_reset();
  RunState& s = cmdrun_state();
  s.vars.allocations_left = g_var_allocation_limit;
  if (args.empty()) return kExitError;
  if (const char* limit = std::getenv(kOutputLimitSetting); limit != nullptr && *limit != '\0') {
    s.output_limit = parse_output_limit(limit);
    if (s.output_limit < 0) {
      end_message(s, std::string(kOutputLimitSetting) + " is not a size (bytes, or a number and K, M or G)\n");
      return kExitError;
    }
  }

  if (!command_file_open(s.input, args[0])) {
    cannot_open(s, args[0]);
    return kExitError;
  }
  if (args.size() < 2) {
    cannot_open(s, args[0]);
    close_files(s);
    return kExitError;
  }
  // The batch file must not be the command file itself: creating it would empty the input.
  s.output = plat::dos_same_file(args[0], args[1]) ? -1 : plat::dos_create(args[1]);
  // A refused same-file output and a failed create both arrive here as a negative handle.
  if (s.output < 0) {
    cannot_open(s, args[1]);
    close_files(s);
    return kExitError;
  }
  for (size_t i = 2; i < args.size() && i < 4; ++i) {
    if (args[i].empty()) continue;
    char option = upper(args[i][0]);
    if (option == 'U') s.options.upper_answers = true;
    if (option == 'C') s.options.clear_screen = true;
  }
  if (s.options.clear_screen) plat::bios_set_mode(plat::kDefaultVideoMode);

  int hook = plat::add_shutdown_hook([] { close_files(cmdrun_state()); });
  int code = kExitNormal;
  try {
    code = process_file(s);
  } catch (const CommandError& e) {
    report_error(s, e.text);
    code = kExitError;
  } catch (const RunEnd& e) {
    s.exit_note += e.note;
    code = e.exit_code;
  } catch (const plat::KeyInputExhausted&) {
    std::fputs("cmdrun: key input exhausted\n", stderr);
    code = kExitKeysExhausted;
  }
  // The normal end and the handled exceptions meet here; the hook goes first, since the files are
  // now closed directly.
  plat::remove_shutdown_hook(hook);
  close_files(s);
  return code;
}

}  // namespace cmdrun
