// run_state: everything one run of cmdrun keeps, in one program-wide instance.
//
// The block stack holds the top level (always active, index 0) and at most 24 open IF
// blocks. The output handle is -1 while no batch file is open. cmdrun_state_reset() closes
// whatever files the last run left open and puts every field back to its start value, so
// tests can run one command file after another in one process.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cmdrun/command_file.h"
#include "cmdrun/variables.h"

namespace cmdrun {

inline constexpr int kMaxOpenIfs = 24;

// A run ends (exit code 8) when its batch file would grow past the output limit: a GOTO
// loop that writes on every round would otherwise fill the disk.
inline constexpr int64_t kDefaultOutputLimit = int64_t{64} << 20;
// The setting that changes the output limit: a number of bytes, optionally followed by K, M
// or G (units of 1024).
inline constexpr const char* kOutputLimitSetting = "DBSUITE_CMDRUN_OUTPUT_LIMIT";

struct RunOptions {
  bool upper_answers = false;  // U: KEYIN answers in upper case
  bool clear_screen = false;   // C: video mode 3 and a clear screen before starting
};

struct RunState {
  CommandFile input;
  int output = -1;  // DOS handle of the batch file
  VarStore vars;
  RunOptions options;
  bool active[kMaxOpenIfs + 1] = {true};
  int open_ifs = 0;
  // GOTOs that went back to an earlier line since the last KEYIN: a loop that never asks for
  // input ends at the limit (set_jump_back_limit) instead of running for ever.
  long jumps_back = 0;
  int64_t written = 0;  // bytes written to the batch file
  int64_t output_limit = kDefaultOutputLimit;
  // The messages that end the run, kept so that a terminal run can repeat them on the
  // restored terminal after the screen is gone.
  std::string exit_note;
};

RunState& cmdrun_state();
void cmdrun_state_reset();

// True when ordinary lines are copied and statements other than IF, ELSE, XIF run.
inline bool block_active(const RunState& s) { return s.active[s.open_ifs]; }

// Appends `text` to the batch file. A failed write ends the run (CommandError); a write
// that would take the batch file past the output limit ends it with exit code 8 (RunEnd),
// the message naming the line.
void write_output(RunState& s, std::string_view text);

// Parses an output-limit setting ("65536", "64M"); -1 when it is not a size.
int64_t parse_output_limit(std::string_view text);

// Closes the input and the batch file (whatever is open); the batch file keeps what was
// written.
void close_files(RunState& s);

}  // namespace cmdrun
