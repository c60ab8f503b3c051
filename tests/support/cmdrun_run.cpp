/*
 * Runs cmdrun inside the test process and gathers its batch file, screen and console counters into
 * one RunResult. The input and output live in a TempDir that vanishes when run_cmdrun returns, so
 * the result holds copies. Console and clock belong to the whole process, so runs must follow one
 * another and not overlap.
 */
#include "tests/support/cmdrun_run.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "cmdrun/cmdrun.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/video.h"

namespace cmdrun_test {

TempDir::TempDir() {
  char pattern[] = "/tmp/cmdrun_test_XXXXXX";
  char* made = mkdtemp(pattern);
  // When mkdtemp fails, path stays empty, and the destructor then removes nothing.
  if (made) path = made;
}

TempDir::~TempDir() {
  if (path.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string compact_screen() {
  std::string text = plat::screen_text_utf8();
  std::vector<std::string> rows;
  std::istringstream lines(text);
  std::string row;
  while (std::getline(lines, row)) {
    while (!row.empty() && row.back() == ' ') row.pop_back();
    rows.push_back(row);
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  // Empty rows between filled ones stay, so line positions still match screen rows: A, an empty
  // row and B give "A\n\nB", with no newline at the end.
  std::string out;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i) out += '\n';
    out += rows[i];
  }
  return out;
}

RunResult run_cmdrun(const std::string& input, const std::string& keys,
                     const std::vector<std::string>& options) {
  RunResult result;
  TempDir dir;
  write_file(dir.file("in.cmd"), input);
  std::string error;
  if (!plat::console_start_headless(keys, error)) {
    ADD_FAILURE() << "headless console: " << error;
    return result;
  }
  plat::set_exhausted_throws(true);
  plat::DosDateTime when;
  EXPECT_TRUE(plat::parse_clock_setting("2026-03-05T09:07:04", when));
  plat::clock_set_virtual(when);

  std::vector<std::string> args = {dir.file("in.cmd"), dir.file("out.bat")};
  args.insert(args.end(), options.begin(), options.end());
  result.exit_code = cmdrun::cmdrun_run(args);
  result.output = read_file(dir.file("out.bat"));
  // Screen, bells and remaining keys are console state, so they are taken before console_stop().
  result.screen = compact_screen();
  result.bells = plat::video().bells;
  result.keys_left = plat::headless_keys_left();
  plat::console_stop();
  return result;
}

}  // namespace cmdrun_test
