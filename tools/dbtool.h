// dbtool: the installer's and operator's tool. Lays out installations, starts the programs
// with a call block, checks and repairs file pairs, loads and dumps blocks as CSV.
//
// The subcommands are a table of entries {name, usage, summary, handler}; each handler lives
// in a file named for what it does (cmd_init.cpp, cmd_run.cpp, ...). A handler gets its
// arguments after the subcommand name and writes only to the streams it is given, so tests
// run it in process.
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

struct ToolIo {
  std::ostream& out;
  std::ostream& err;
};

using Handler = int (*)(const std::vector<std::string>& args, ToolIo& io);

struct Command {
  const char* name;
  const char* usage;    // arguments after the name, e.g. "DIR [--prefix P]"
  const char* summary;  // one line for the command list
  const char* help;     // further lines for `dbtool NAME --help` (may be empty)
  Handler handler;
};

// The command table, ended by an entry with a null name.
extern const Command kCommands[];

// Entry point behind main(): argv[0] is the program name.
int dbtool_main(int argc, const char* const* argv, ToolIo& io);

// Handlers (one per file).
int cmd_init(const std::vector<std::string>& args, ToolIo& io);
int cmd_demo(const std::vector<std::string>& args, ToolIo& io);
int cmd_run(const std::vector<std::string>& args, ToolIo& io);
int cmd_create(const std::vector<std::string>& args, ToolIo& io);
int cmd_check(const std::vector<std::string>& args, ToolIo& io);
int cmd_rebuild(const std::vector<std::string>& args, ToolIo& io);
int cmd_load(const std::vector<std::string>& args, ToolIo& io);
int cmd_dump(const std::vector<std::string>& args, ToolIo& io);

// Parsed command line of one subcommand: positional arguments and "--name value" options.
struct ParsedArgs {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;  // name without the dashes -> value

  bool has(const std::string& name) const { return options.count(name) != 0; }
  std::string get(const std::string& name, const std::string& fallback = "") const;
};

// Parses `args` against the option names that take a value (`value_options`, without the
// dashes). Accepts "--name value" and "--name=value"; "--" ends the options. Returns false
// with `error` for an unknown option, a missing value, or a positional count outside
// [min_positional, max_positional].
bool parse_args(const std::vector<std::string>& args, const std::vector<std::string>& value_options,
                size_t min_positional, size_t max_positional, ParsedArgs& out, std::string& error);

// Writes "dbtool NAME: MESSAGE" and the command's usage line to io.err; returns kExitUsage.
int usage_error(const char* name, const std::string& message, ToolIo& io);

}  // namespace dbtool
