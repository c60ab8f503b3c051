#include "cmdrun/run_state.h"

#include "cmdrun/command_error.h"
#include "platform/dosfile.h"

namespace cmdrun {

RunState& cmdrun_state() {
  static RunState state;
  return state;
}

void cmdrun_state_reset() {
  RunState& s = cmdrun_state();
  close_files(s);
  s.input = CommandFile{};
  var_reset(s.vars);
  s.options = RunOptions{};
  for (bool& a : s.active) a = false;
  s.active[0] = true;
  s.open_ifs = 0;
  s.jumps_back = 0;
  s.exit_note.clear();
}

void write_output(RunState& s, std::string_view text) {
  if (text.empty()) return;
  long n = plat::dos_write(s.output, text.data(), text.size());
  if (n < 0 || static_cast<size_t>(n) != text.size()) command_error(kOutputWriteFailed);
}

void close_files(RunState& s) {
  if (s.output >= 0) plat::dos_close(s.output);
  s.output = -1;
}

}  // namespace cmdrun
