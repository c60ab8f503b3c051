// dbtool run: the installation's calling program. Fills a call block from the options and
// sensible defaults, hands it to the program in shared memory ("*fd-0"), starts the program
// with the installation directory as current directory and reports what came back.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <system_error>

#include "platform/text.h"
#include "program/call_program.h"
#include "sysfiles/call_block.h"
#include "sysfiles/subset_control.h"
#include "tools/dbtool.h"
#include "tools/installation.h"

namespace dbtool {

namespace {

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

bool all_digits(const std::string& s, size_t min_len, size_t max_len) {
  if (s.size() < min_len || s.size() > max_len) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

int run_status_exit(const std::string& status) {
  struct Mapping {
    const char* status;
    int code;
  };
  static const Mapping kMappings[] = {
      {dbs::kStatusNormalTerm, kExitOk},
      {dbs::kStatusNoScreenOk, kExitNoScreen},
      {dbs::kStatusFileMissing, kExitFileMissing},
      {dbs::kStatusIoError, kExitIoError},
      {dbs::kStatusBadLongjmp, kExitBadLongjmp},
  };
  for (const Mapping& m : kMappings) {
    if (status == m.status) return m.code;
  }
  return kExitNotEnded;
}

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
  // The port names the user's spool files: a path in it would lead them out of the system
  // directory.
  for (char c : port) {
    if (!std::isalnum(static_cast<unsigned char>(c)))
      return usage_error("run", "--port takes letters and digits only", io);
  }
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
  const std::string path = dbs::program_path(a.positional[0]);
  if (!dbs::program_exists(path)) {
    io.err << "dbtool run: " << a.positional[0] << " is not there (looked for " << path
           << "); is it built?\n";
    return kExitFinding;
  }

  dbs::CallRequest request;
  request.user = user;
  request.history_id = a.get("user-id", "");
  request.restriction = restrict;
  request.port = port;
  request.prefix = a.get("prefix", "");
  request.system_dir = sysdir;
  request.block = block;
  request.screen = a.get("screen", "");
  std::string code = block.substr(0, 4);
  while (!code.empty() && code.back() == ' ') code.pop_back();
  request.title = a.get("title", code);
  request.date = date;
  request.period = period;
  request.attribute = attr;
  dbs::fill_call_block(request);

  // The started program reserves the port's subsets through its A08B record: a port that
  // has none gets it before the start. A directory without the file is left alone.
  {
    std::string a08b = sysdir + request.prefix + dbs::kSubsetControlCode;
    for (char& c : a08b) {
      if (c == '\\') c = '/';
    }
    std::error_code ec;
    const std::filesystem::path back = std::filesystem::current_path(ec);
    if (!ec && std::filesystem::exists(std::filesystem::path(root) / (a08b + ".TXT"), ec)) {
      std::filesystem::current_path(root, ec);
      if (!ec) {
        dbs::ensure_port_record(port);
        std::filesystem::current_path(back, ec);
      }
    }
  }

  io.out.flush();
  io.err.flush();
  const dbs::CallResult result = dbs::call_program(path, root);
  if (!result.error.empty()) {
    io.err << "dbtool run: " << a.positional[0] << ": " << result.error << "\n";
    return kExitFinding;
  }
  const int code_byte = result.exit_code;
  const bool signalled = result.signalled;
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
  if (code_byte != 0) {
    io.out << a.positional[0] << " ended with exit code " << code_byte << "\n";
    return code_byte;
  }
  return run_status_exit(status);
}

}  // namespace dbtool
