// cmdrun: command file in, batch file out.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cmdrun/cmdrun.h"
#include "cmdrun/command_error.h"
#include "cmdrun/run_state.h"
#include "platform/console.h"

namespace {

constexpr const char* kUsage =
    "usage: cmdrun INPUT OUTPUT [OPTION [OPTION]]\n"
    "Reads the command file INPUT and writes the batch file OUTPUT.\n"
    "Options (first character counts): U  KEYIN answers in upper case\n"
    "                                   C  clear the screen before starting\n"
    "Exit codes: 0 done, 4 error, 8 aborted: ABORT, Control-C at a prompt, a batch file that\n"
    "would pass its limit, or more than 1000000 GOTOs back to an earlier line without a\n"
    "KEYIN in between (an endless loop).\n"
    "Settings: DBSUITE_CMDRUN_OUTPUT_LIMIT  the batch file's limit in bytes, or with K, M or G\n"
    "                                       (default 64M)\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("cmdrun %s\n", DBSUITE_VERSION);
    return 0;
  }
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return cmdrun::kExitError;
  }

  plat::ConsoleOptions options;
  options.allow_plain = true;
  options.program = "cmdrun";
  std::string error;
  if (!plat::console_start(options, error)) {
    std::fprintf(stderr, "cmdrun: %s\n", error.c_str());
    return cmdrun::kExitError;
  }
  // An exhausted key source is handled by the run itself, so that the files are closed and
  // the error path still ends with its own exit code.
  plat::set_exhausted_throws(true);
  bool terminal = plat::console_kind() == plat::ConsoleKind::Terminal;

  int code = cmdrun::cmdrun_run(std::vector<std::string>(argv + 1, argv + argc));
  plat::console_stop();
  // The terminal's screen is gone once it is restored: repeat the closing message there.
  if (terminal && !cmdrun::cmdrun_state().exit_note.empty()) {
    std::fputs(cmdrun::cmdrun_state().exit_note.c_str(), stdout);
  }
  return code;
}
