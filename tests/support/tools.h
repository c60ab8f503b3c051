// Helpers shared by the dbtool tests: temporary directories, running dbtool in process,
// reading files.
#pragma once

#include <string>
#include <vector>

namespace dbtool {

// A fresh directory under /tmp, removed with everything in it at the end of the scope.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string path;
};

struct ToolResult {
  int code = 0;
  std::string out;
  std::string err;
};

// Runs dbtool's entry point in process with these arguments (without the program name),
// starting from the state a program starts with (reset_program_state).
ToolResult run_dbtool(std::vector<const char*> args);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

}  // namespace dbtool
