// Test support: runs cmdrun in process on the headless console and collects what it did.
#pragma once

#include <string>
#include <vector>

namespace cmdrun_test {

// A directory under /tmp made with mkdtemp, removed with its contents at the end.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string path;
  std::string file(const std::string& name) const { return path + "/" + name; }
};

void write_file(const std::string& path, const std::string& bytes);
// The file's bytes; "<missing>" when it cannot be read.
std::string read_file(const std::string& path);

struct RunResult {
  int exit_code = -1;
  std::string output;  // bytes of the batch file
  std::string screen;  // rows with trailing blanks removed, trailing empty rows dropped
  int bells = 0;
  int keys_left = 0;
};

// Writes `input` to a command file, starts the headless console with `keys` and the virtual
// clock at 5 March 2026 09:07:04, and runs cmdrun on it with the given options.
RunResult run_cmdrun(const std::string& input, const std::string& keys,
                     const std::vector<std::string>& options = {});

// The video cells as the compact screen text described above.
std::string compact_screen();

}  // namespace cmdrun_test
