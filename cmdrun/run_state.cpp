/*
 * Owns the one run state and guards the writing of the batch file. write_output tests the limit
 * before each write and counts the bytes only after a full one, so `written` matches what was
 * accepted. Passing the limit ends the run through RunEnd, a failed write through CommandError.
 */
#include "cmdrun/run_state.h"

#include <string>

#include "cmdrun/command_error.h"
#include "cmdrun/console_text.h"
#include "platform/dosfile.h"

namespace cmdrun {

RunState& cmdrun_state() {
  static RunState state;
  return state;
}

void cmdrun_state_reset() {
  RunState& s = cmdrun_state();
  // Runs first, while the state still holds the handle of the last run.
  close_files(s);
  s.input = CommandFile{};
  var_reset(s.vars);
  s.options = RunOptions{};
  for (bool& a : s.active) a = false;
  // The top level must be active, or block_active would be false for the lines outside any IF.
  s.active[0] = true;
  s.open_ifs = 0;
  s.jumps_back = 0;
  s.exit_note.clear();
  s.written = 0;
  s.output_limit = kDefaultOutputLimit;
}

namespace {

// Shows why the run stops and ends it with exit code 8.
[[noreturn]] void stop_run(RunState& s, const std::string& why) {
  const std::string text = "\n" + why + " at line " + std::to_string(s.input.line_number) +
                           "\n\nCommand file creation terminated\n";
  // The bell goes only to the screen; the note kept for repeating has none.
  screen_write("\a" + text);
  throw RunEnd{kExitAbort, text};
}

}  // namespace

int64_t parse_output_limit(std::string_view text) {
  if (text.empty()) return -1;
  int64_t value = 0;
  size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (value > (int64_t{1} << 40)) return -1;
    value = value * 10 + (text[i] - '0');
  }
  if (i == 0) return -1;
  // Exactly one character may follow the digits: "64M" gives 64 << 20 = 67108864, while "64MB" is
  // refused.
  if (i + 1 == text.size()) {
    const char unit = text[i];
    const int shift = unit == 'K' || unit == 'k' ? 10 : unit == 'M' || unit == 'm' ? 20
                      : unit == 'G' || unit == 'g' ? 30 : -1;
    if (shift < 0) return -1;
    value <<= shift;
  } else if (i != text.size()) {
    return -1;
  }
  return value;
}

void write_output(RunState& s, std::string_view text) {
  if (text.empty()) return;
  // A text that just reaches the limit is still written; one that would pass it is refused whole,
  // not cut.
  if (s.written + static_cast<int64_t>(text.size()) > s.output_limit) {
    stop_run(s, "The batch file would pass its limit of " + std::to_string(s.output_limit) +
                    " bytes (" + kOutputLimitSetting + ")");
  }
  long n = plat::dos_write(s.output, text.data(), text.size());
  if (n < 0 || static_cast<size_t>(n) != text.size()) command_error(kOutputWriteFailed);
  s.written += n;
}

void close_files(RunState& s) {
  // Only the output has a handle here, as the input was closed once read. Setting it to -1 makes a
  // second call do nothing.
  if (s.output >= 0) plat::dos_close(s.output);
  s.output = -1;
}

}  // namespace cmdrun
