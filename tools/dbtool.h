// dbtool: the installer's and operator's tool. Lays out installations, starts the programs
// with a call block, checks and repairs file pairs, loads and dumps blocks as CSV.
//
// The subcommands are a table of entries {name, usage, summary, help, shape, handler}; each
// handler lives in a file named for what it does (cmd_init.cpp, cmd_run.cpp, ...). A shared
// step checks a command's arguments against its shape (options, positional arguments, prefix,
// block code, installation) before the handler runs; the handler gets them parsed and writes
// only to the streams it is given, so tests run it in process.
//
// Exit codes: 0 success, 1 a finding or a refusal (damage found, target exists, bad row),
// 2 bad usage (unknown option, missing argument).
#pragma once

#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace dbtool {

enum ExitCode { kExitOk = 0, kExitFinding = 1, kExitUsage = 2 };

// `dbtool run`: a program that ended with exit code 0 makes dbtool end with the code of the
// status text it handed back, so that a script can tell how the run ended. A program's own
// nonzero exit code (3 input ended, a signal as 128 + n, ...) is passed on as it is.
enum RunExitCode {
  kExitNoScreen = 10,     // "NO SCREEN OK": no screen was chosen or it could not be loaded
  kExitFileMissing = 11,  // "FILE MISSING": a file could not be opened
  kExitIoError = 12,      // "I/O ERROR   ": a read or write failed, or a file is damaged
  kExitBadLongjmp = 13,   // "BAD LONGJMP ": an unexpected failure
  kExitNotEnded = 14,     // any other text ("CALL BLOCK  "): the run did not end normally
};
// The exit code of a returned status text (kExitOk for "NORMAL TERM ").
int run_status_exit(const std::string& status);

struct ToolIo {
  std::ostream& out;
  std::ostream& err;
  // True when `out` is a terminal: what a command writes there from records is shown with
  // its control bytes escaped, so that no record text acts on the user's terminal.
  bool out_is_terminal = false;
  // True when `err` is a terminal: the long runs draw their progress bar there.
  bool err_is_terminal = false;
};

// Parsed command line of one subcommand: positional arguments and "--name value" options.
struct ParsedArgs {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;  // name without the dashes -> value

  bool has(const std::string& name) const { return options.count(name) != 0; }
  std::string get(const std::string& name, const std::string& fallback = "") const;
};

// What a subcommand takes. The shared step (run_command) checks it before the handler runs,
// in this order, so that a handler starts from sound arguments and does only its own work:
//   1. the options and the number of positional arguments (usage error, exit 2);
//   2. --prefix, when the command takes it: at most 3 letters or digits (exit 2);
//   3. the positional argument at `code_at`: a block code of 1 to 4 letters or digits (exit 2);
//   4. `check_options`, the command's own checks of its option values (exit 2);
//   5. with `installation`, that DIR holds an installation laid out with the prefix (exit 1).
// DIR is the positional argument at `dir_at`, "." when it is not given.
struct Shape {
  std::vector<std::string> options = {};  // the options that take a value, without dashes
  std::vector<std::string> flags = {};    // the options that take none ("--no-edits")
  size_t min_positional = 0;
  size_t max_positional = 0;
  int code_at = -1;                  // -1: the command takes no block code
  int dir_at = -1;                   // -1: the command finds its directory itself
  bool installation = false;
  // Empty when the option values are sound, else the usage message.
  std::string (*check_options)(const ParsedArgs& args) = nullptr;
};

// A subcommand's arguments after the shared step.
struct Invocation {
  ParsedArgs args;
  std::string root;    // DIR ("." when not given); empty when the shape has no dir_at
  std::string prefix;  // --prefix, checked; empty when not given
  std::string code;    // the block code upper-cased and blank-padded to 4; empty without one
};

using Handler = int (*)(const Invocation& in, ToolIo& io);

struct Command {
  const char* name;
  const char* usage;    // arguments after the name, e.g. "DIR [--prefix P]"
  const char* summary;  // one line for the command list
  const char* help;     // further lines for `dbtool NAME --help` (may be empty)
  Shape shape;
  Handler handler;
};

// The command table, ended by an entry with a null name.
extern const Command kCommands[];

// Entry point behind main(): argv[0] is the program name.
int dbtool_main(int argc, const char* const* argv, ToolIo& io);

// The shared step and the handler of one command: checks `args` against the command's shape
// (reporting a refusal on io.err with the exit code it means), then runs the handler.
int run_command(const Command& command, const std::vector<std::string>& args, ToolIo& io);

// Handlers (one per file).
int cmd_init(const Invocation& in, ToolIo& io);
int cmd_demo(const Invocation& in, ToolIo& io);
int cmd_run(const Invocation& in, ToolIo& io);
int cmd_create(const Invocation& in, ToolIo& io);
int cmd_check(const Invocation& in, ToolIo& io);
int cmd_rebuild(const Invocation& in, ToolIo& io);
int cmd_repair(const Invocation& in, ToolIo& io);
int cmd_load(const Invocation& in, ToolIo& io);
int cmd_dump(const Invocation& in, ToolIo& io);
int cmd_user(const Invocation& in, ToolIo& io);
int cmd_pdf(const Invocation& in, ToolIo& io);
int cmd_export_sql(const Invocation& in, ToolIo& io);
int cmd_export_app(const Invocation& in, ToolIo& io);
int cmd_import_app(const Invocation& in, ToolIo& io);

// The option checks of the commands that have their own (run by the shared step).
std::string create_options_problem(const ParsedArgs& args);

// Parses `args` against the option names that take a value (`value_options`, without the
// dashes) and those that take none (`flags`, kept in `options` with an empty value). Accepts
// "--name value" and "--name=value"; "--" ends the options. Returns false with `error` for
// an unknown option, a missing value, a value given to a flag, or a positional count outside
// [min_positional, max_positional].
bool parse_args(const std::vector<std::string>& args, const std::vector<std::string>& value_options,
                size_t min_positional, size_t max_positional, ParsedArgs& out, std::string& error,
                const std::vector<std::string>& flags = {});

// Checks a file-name prefix given on the command line: at most 3 letters or digits (it is
// put in front of 4-character codes and the location key holds 7). False with `error`.
bool valid_prefix(const std::string& prefix, std::string& error);
// Checks a block code given on the command line: 1 to 4 letters or digits (it names files).
// False with `error`.
bool valid_code(const std::string& code, std::string& error);

// Writes "dbtool NAME: MESSAGE" and the command's usage line to io.err; returns kExitUsage.
int usage_error(const char* name, const std::string& message, ToolIo& io);

}  // namespace dbtool
