// A whole cmdrun run over any command file, with the answers of a key script: every
// statement carried out, the batch file written, and EXEC replaced by a stand-in that starts
// nothing. A run ends: its exit code is one cmdrun has. A loop ends after 1000 jumps back
// instead of the million a real run allows, so that it ends within the second.
//
// Input: two parts: the command file and the key script for KEYIN and the key waits.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cmdrun/cmdrun.h"
#include "cmdrun/statements.h"
#include "tests/fuzz/command_files.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

int no_program(std::string_view, std::string_view) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parts = fuzz::split_parts(data, size, 2);
  const std::string dir = fuzz::scratch_dir();
  fuzz::write_file(dir + "/CMD.TXT", parts[0]);
  fuzz::FdCheck fds;
  fuzz::start_console(parts[1]);
  cmdrun::set_exec_runner(no_program);
  cmdrun::set_jump_back_limit(1000);
  int code = -1;
  fuzz::run_guarded([&] { code = cmdrun::cmdrun_run({dir + "/CMD.TXT", dir + "/OUT.BAT"}); });
  cmdrun::set_exec_runner(nullptr);
  cmdrun::set_jump_back_limit(-1);
  fuzz::stop_console();
  if (code != 0 && code != 3 && code != 4 && code != 8) {
    std::fprintf(stderr, "==fuzz== cmdrun ended with exit code %d\n", code);
    std::abort();
  }
  return 0;
}

namespace fuzz {

std::vector<std::string> fuzz_seeds() {
  std::vector<std::string> seeds;
  for (const std::string& file : sample_command_files()) {
    seeds.push_back(join_parts({file, "abc{ENTER}{ENTER}x{ENTER}"}));
  }
  return seeds;
}

}  // namespace fuzz
