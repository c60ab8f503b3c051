// dbtool run: the installation's calling program. Fills a call block from the options and
// sensible defaults, hands it to the program in shared memory ("*fd-0"), starts the program
// with the installation directory as current directory and reports what came back.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <system_error>

#include "sysfiles/call_block.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "tools/dbtool.h"
#include "tools/installation.h"
#include "sysfiles/named_file.h"
#include "platform/text.h"

namespace dbtool {

namespace {

std::string two_digits(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v % 100);
  return buf;
}

// The login name, cut to what the call block's user name holds: a long login name is a
// default, not a mistake of the caller.
std::string login_name() {
  for (const char* var : {"LOGNAME", "USER"}) {
    const char* v = std::getenv(var);
    if (v && *v) return std::string(v).substr(0, dbs::kCbUserNameLength - 1);
  }
  return "USER";
}

using plat::upper;

std::string padded(std::string s, size_t width) {
  if (s.size() > width) s.resize(width);
  s.resize(width, ' ');
  return s;
}

bool all_digits(const std::string& s, size_t min_len, size_t max_len) {
  if (s.size() < min_len || s.size() > max_len) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The program's path: an absolute path as given, any other name below the directory that
// holds dbtool (the build's bin directory). A name ending in ".EXE" is accepted for a
// program built without the ending, as run_program does.
std::string program_path(const std::string& program) {
  namespace fs = std::filesystem;
  if (!program.empty() && program[0] == '/') return program;
  return (fs::path(plat::executable_dir()) / program).string();
}

bool program_exists(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(path, ec)) return true;
  std::string up = upper(path);
  if (up.size() > 4 && (up.ends_with(".EXE") || up.ends_with(".COM"))) {
    return fs::exists(path.substr(0, path.size() - 4), ec);
  }
  return false;
}

// Restores the current directory when the run is over, whatever way it ends.
struct DirectoryGuard {
  std::filesystem::path saved;
  ~DirectoryGuard() {
    std::error_code ec;
    if (!saved.empty()) std::filesystem::current_path(saved, ec);
  }
};

// Releases the shared memory the call block travels in.
struct FarMemory {
  int fd;
  ~FarMemory() {
    if (fd >= 0) plat::far_memory_close(fd);
  }
};

}  // namespace

int cmd_run(const Invocation& in, ToolIo& io) {
  const ParsedArgs& a = in.args;
  const std::string root = a.get("root", a.get("dir", "."));
  const std::string user = a.get("user", login_name());
  const std::string block = upper(a.get("block", "A13B"));
  const std::string date = a.get("date");
  const std::string period = a.get("period");
  const std::string restrict = a.get("restrict", "0");
  const std::string attr = a.get("attr", "0");
  // The programs put file names straight after the system directory: a directory given
  // without its closing backslash gets one.
  std::string sysdir = a.get("sysdir", "SYS\\");
  if (!sysdir.empty() && sysdir.back() == '/') sysdir.back() = '\\';
  if (!sysdir.empty() && sysdir.back() != '\\') sysdir += '\\';

  if (user.empty() || user.size() > dbs::kCbUserNameLength - 1)
    return usage_error("run", "--user takes 1 to 10 characters", io);
  if (block.empty() || block.size() > dbs::kCbBlockIdLength - 1)
    return usage_error("run", "--block takes 1 to 7 characters", io);
  if (!date.empty() && !all_digits(date, 6, 6))
    return usage_error("run", "--date takes six digits MMDDYY", io);
  if (!period.empty() && !all_digits(period, 4, 4))
    return usage_error("run", "--period takes four digits YYPP", io);
  // Records carry the code as "%3d" in their prefix, so a larger one could not be stored.
  if (!all_digits(restrict, 1, 3))
    return usage_error("run", "--restrict takes a number from 0 to 999", io);
  if (!all_digits(attr, 1, dbs::kCbAttributeLength) || std::atoi(attr.c_str()) > 255)
    return usage_error("run", "--attr takes a number 0 to 255", io);
  if (sysdir.size() > dbs::kCbSystemDirLength - 1)
    return usage_error("run", "--sysdir takes at most 8 characters and a closing backslash", io);
  if (a.get("screen").size() > dbs::kCbScreenNameLength - 1)
    return usage_error("run", "--screen takes at most 6 characters", io);
  // The call block's fields are fixed-width: a longer value would be cut without a word.
  const std::string port = a.get("port", "01");
  if (port.empty() || port.size() > dbs::kCbPortLength - 1)
    return usage_error("run", "--port takes 1 to 4 characters", io);
  if (a.get("user-id").size() > dbs::kCbHistoryIdLength)
    return usage_error("run", "--user-id takes at most 4 characters", io);
  if (a.get("title").size() > dbs::kCbTitleLength - 1)
    return usage_error("run", "--title takes at most 31 characters", io);
  if (!date.empty()) {
    const int month = std::atoi(date.substr(0, 2).c_str());
    const int day = std::atoi(date.substr(2, 2).c_str());
    if (month < 1 || month > 12 || day < 1 || day > 31)
      return usage_error("run", "--date takes six digits MMDDYY (month 01-12, day 01-31)", io);
  }

  std::error_code ec;
  if (!std::filesystem::is_directory(root, ec)) {
    io.err << "dbtool run: no installation directory " << root << "\n";
    return kExitFinding;
  }
  const std::string path = program_path(a.positional[0]);
  if (!program_exists(path)) {
    io.err << "dbtool run: " << a.positional[0] << " is not there (looked for " << path
           << "); is it built?\n";
    return kExitFinding;
  }

  // Fill the call block.
  dbs::reset_call_block();
  dbs::set_cb_status(dbs::kStatusCallBlock);
  dbs::set_cb_user_name(user);
  dbs::set_cb_history_id(upper(a.get("user-id", user.substr(0, 4))));
  dbs::set_cb_restriction(restrict);
  dbs::set_cb_port(port);
  dbs::set_cb_prefix(a.get("prefix", ""));
  dbs::set_cb_system_dir(sysdir);
  dbs::set_cb_block_id(padded(block, dbs::kCbBlockIdLength - 1));
  dbs::set_cb_screen_name(padded(upper(a.get("screen", "")), dbs::kCbScreenNameLength - 1));
  std::string code = block.substr(0, 4);
  while (!code.empty() && code.back() == ' ') code.pop_back();
  dbs::set_cb_title(a.get("title", code));
  if (date.empty()) {
    plat::DosDateTime now = plat::clock_now();
    dbs::set_cb_month(two_digits(now.month));
    dbs::set_cb_day(two_digits(now.day));
    dbs::set_cb_year(two_digits(now.year));
  } else {
    dbs::set_cb_month(date.substr(0, 2));
    dbs::set_cb_day(date.substr(2, 2));
    dbs::set_cb_year(date.substr(4, 2));
  }
  dbs::set_cb_period(period);
  dbs::set_cb_attribute(attr);
  for (int r = 0; r < static_cast<int>(dbs::kCbCounterRows); ++r) {
    for (int c = 0; c < static_cast<int>(dbs::kCbCounterCols); ++c) dbs::set_cb_counter(r, c, 0);
  }

  int fd = plat::far_memory_create(dbs::kCallBlockSize);
  FarMemory region{fd};
  if (fd < 0 || !plat::far_write(fd, 0, dbs::call_block.bytes, dbs::kCallBlockSize)) {
    io.err << "dbtool run: cannot make shared memory for the call block\n";
    return kExitFinding;
  }

  int word;
  {
    DirectoryGuard guard{std::filesystem::current_path(ec)};
    std::filesystem::current_path(root, ec);
    if (ec) {
      io.err << "dbtool run: cannot enter " << root << ": " << ec.message() << "\n";
      return kExitFinding;
    }
    io.out.flush();
    io.err.flush();
    word = plat::run_program(path, dbs::far_address_text(fd, 0));
  }
  if (word == -1) {
    io.err << "dbtool run: " << a.positional[0] << " could not be started\n";
    return kExitFinding;
  }
  if (!plat::far_read(fd, 0, dbs::call_block.bytes, dbs::kCallBlockSize)) {
    io.err << "dbtool run: the call block could not be read back\n";
    return kExitFinding;
  }

  const int code_byte = word & 0xff;
  const bool signalled = (word >> 8) == 1;
  const std::string status = dbs::cb_status();
  io.out << "status: \"" << status << "\"";
  if (status == dbs::kStatusCallBlock) io.out << " (the run did not end normally)";
  io.out << "\n";
  io.out << "added " << dbs::cb_counter(0, dbs::kCounterAdded) << ", changed "
         << dbs::cb_counter(0, dbs::kCounterChanged) << ", deleted "
         << dbs::cb_counter(0, dbs::kCounterDeleted) << "\n";
  io.out << "counters:";
  for (int r = 0; r < static_cast<int>(dbs::kCbCounterRows); ++r) {
    io.out << (r ? " |" : "");
    for (int c = 0; c < static_cast<int>(dbs::kCbCounterCols); ++c) {
      io.out << " " << dbs::cb_counter_text(r, c);
    }
  }
  io.out << "\n";
  if (signalled) {
    io.out << a.positional[0] << " was ended by signal " << code_byte << "\n";
    return 128 + code_byte;
  }
  if (code_byte != 0) io.out << a.positional[0] << " ended with exit code " << code_byte << "\n";
  return code_byte;
}

}  // namespace dbtool
