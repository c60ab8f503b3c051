/*
 * Each run goes out as a shell command: the inputs are written to files under the temporary root,
 * a child process works in the demo installation, and its output files are read back into a
 * RunResult. SetUp() must have made root_ and inst_ before any of the run or add methods is
 * called. Building and reading back call blocks both go through the program-wide dbs::call_block,
 * so each use overwrites what the last one left there.
 */
#include "tests/support/scenario.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "storage/btree.h"
#include "sysfiles/call_block.h"
#include "storage/ixfile.h"

namespace dbrun_test {

namespace {

// A file that can't be opened reads as an empty string; run() relies on this when the child wrote
// no dump.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// One UTF-8 line as 80 narrow characters.
std::string narrow(const std::string& line) {
  std::string out;
  for (size_t i = 0; i < line.size();) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // The lead byte gives the length of the sequence, so a whole character becomes one column: the
    // three bytes of U+2550 add one '=', and column positions in a row match the screen.
    size_t len = (c >= 0xF0) ? 4 : (c >= 0xE0) ? 3 : 2;
    out += line.compare(i, len, "\u2550") == 0 ? '=' : '#';
    i += len;
  }
  return out;
}

std::vector<Snapshot> parse_dump(const std::string& dump) {
  std::vector<Snapshot> snaps;
  Snapshot cur;
  std::istringstream in(dump);
  std::string line;
  while (std::getline(in, line)) {
    // A snapshot is stored only when its closing "----" arrives; rows after the last separator are
    // dropped, and an empty dump gives no snapshots.
    if (line == "----") {
      snaps.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(narrow(line));
    }
  }
  return snaps;
}

std::string shell_quoted(const std::string& s) { return "'" + s + "'"; }

}  // namespace

const std::string& RunResult::row(int s, int r) const {
  // Static, because the function returns a reference that must outlive the call.
  static const std::string none;
  int n = static_cast<int>(snaps.size());
  // With three snapshots, -1 becomes index 2, the last one; -4 becomes -1 and yields the empty
  // row.
  int i = s < 0 ? n + s : s;
  if (i < 0 || i >= n || r < 1 || r > static_cast<int>(snaps[i].size())) return none;
  return snaps[i][r - 1];
}

bool RunResult::any_row_has(int r, const std::string& text) const {
  for (const Snapshot& s : snaps) {
    if (r >= 1 && r <= static_cast<int>(s.size()) && s[r - 1].find(text) != std::string::npos)
      return true;
  }
  return false;
}

std::string call_block_bytes(const CallBlockFields& cb) {
  dbs::reset_call_block();
  dbs::set_cb_status(dbs::kStatusCallBlock);
  dbs::set_cb_user_name(cb.user);
  dbs::set_cb_history_id(cb.user.substr(0, 4));
  dbs::set_cb_restriction(cb.restriction);
  dbs::set_cb_port(cb.port);
  dbs::set_cb_prefix("");
  dbs::set_cb_system_dir("SYS\\");
  std::string block = cb.block;
  // Cut or padded with blanks to the full field width, one less than the length constant.
  block.resize(dbs::kCbBlockIdLength - 1, ' ');
  dbs::set_cb_block_id(block);
  std::string screen = cb.screen;
  screen.resize(dbs::kCbScreenNameLength - 1, ' ');
  dbs::set_cb_screen_name(screen);
  dbs::set_cb_title(cb.title);
  // The date must be six characters MMDDYY: "030426" gives month 03, day 04, year 26.
  dbs::set_cb_month(cb.date.substr(0, 2));
  dbs::set_cb_day(cb.date.substr(2, 2));
  dbs::set_cb_year(cb.date.substr(4, 2));
  dbs::set_cb_attribute("0");
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) dbs::set_cb_counter(r, c, 0);
  }
  // The explicit size keeps zero bytes, which would otherwise end the string early.
  return std::string(reinterpret_cast<const char*>(dbs::call_block.bytes), dbs::kCallBlockSize);
}

bool programs_built() {
  namespace fs = std::filesystem;
  for (const char* p : {"dbrun", "QVLKUP", "dbtool"}) {
    if (!fs::exists(std::string(DBSUITE_BIN_DIR) + "/" + p)) return false;
  }
  return true;
}

void RuntimeScenario::SetUp() {
  // The skip leaves root_ empty, so TearDown() has nothing to remove.
  if (!programs_built()) GTEST_SKIP() << "dbrun, QVLKUP and dbtool must be built first";
  char tmpl[] = "/tmp/dbs_runtime_XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  // Set before dbtool runs, so the directory is removed even when making the demo fails.
  root_ = tmpl;
  inst_ = root_ + "/inst";
  std::string cmd = shell_quoted(std::string(DBSUITE_BIN_DIR) + "/dbtool") + " demo " + shell_quoted(inst_) +
                    " >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

void RuntimeScenario::TearDown() {
  if (!root_.empty()) std::filesystem::remove_all(root_);
}

RunResult RuntimeScenario::run(const std::string& command, const std::string& keys) {
  const std::string keys_path = root_ + "/keys.txt";
  const std::string dump_path = root_ + "/dump.txt";
  const std::string out_path = root_ + "/out.txt";
  const std::string err_path = root_ + "/err.txt";
  write_file(keys_path, keys);
  // Without this, a child that writes no dump would appear to show the previous run's screens.
  std::filesystem::remove(dump_path);
  // Unsetting both variables keeps the caller's environment out of the run. The clock's date
  // matches the default date in CallBlockFields. The command stays unquoted so that the shell
  // splits its arguments.
  std::string cmd = "unset DBSUITE_PRN DBSUITE_AUX; cd " + shell_quoted(inst_) +
                    " && DBSUITE_CONSOLE=headless DBSUITE_KEYS=" + shell_quoted(keys_path) +
                    " DBSUITE_SCREEN_OUT=" + shell_quoted(dump_path) +
                    " DBSUITE_CLOCK=2026-03-04T14:05:09 " + std::string(DBSUITE_BIN_DIR) + "/" +
                    command + " >" + shell_quoted(out_path) + " 2>" + shell_quoted(err_path);
  RunResult r;
  int status = std::system(cmd.c_str());
  // Stays -1 when the shell did not exit normally, for example when a signal ended it.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = read_file(out_path);
  r.err = read_file(err_path);
  r.dump = read_file(dump_path);
  r.snaps = parse_dump(r.dump);
  return r;
}

RunResult RuntimeScenario::run_with_call_block(const std::string& program,
                                               const CallBlockFields& cb,
                                               const std::string& keys,
                                               const std::string& more) {
  const std::string cb_path = inst_ + "/CB.DAT";
  write_file(cb_path, call_block_bytes(cb));
  // The bare name works because run() changes into inst_ first; `more` follows it as further
  // arguments.
  RunResult r = run(program + " CB.DAT" + (more.empty() ? "" : " " + more), keys);
  std::string back = read_file(cb_path);
  dbs::reset_call_block();
  // A file of any other size is not copied, which leaves dbs::call_block in its reset state.
  if (back.size() == dbs::kCallBlockSize) {
    std::memcpy(dbs::call_block.bytes, back.data(), dbs::kCallBlockSize);
  }
  return r;
}

void RuntimeScenario::add_screen(const dbs::ScreenFormat& format) {
  // The file layer's state is shared by the whole test process, so it is reset before and after.
  // The pair is closed here, ahead of the next child run that opens it.
  dbs::ixfile_reset();
  dbs::IxFile file;
  std::string path = inst_ + "/SYS/A19B";
  ASSERT_EQ(dbs::register_indexed(file, path, dbs::kScreenFormatRecordLength,
                                  dbs::kScreenFormatKeyLength, "TXT", "ISI"),
            0);
  std::string error;
  ASSERT_TRUE(dbs::write_screen_format(file, format, error)) << error;
  dbs::close_indexed(file);
  dbs::ixfile_reset();
}

}  // namespace dbrun_test
