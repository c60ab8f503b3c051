// command_output: runs a shell command for a test and takes what it writes on its standard
// output, with its exit code.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace dbs_test {

struct CommandRun {
  int code = -1;  // the exit code; -1 when the command did not run or ended by a signal
  std::string out;
};

inline CommandRun run_command(const std::string& command) {
  CommandRun r;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int status = ::pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// What the command wrote on its standard output (empty when it did not run).
inline std::string command_output(const std::string& command) { return run_command(command).out; }

}  // namespace dbs_test
