/*
 * Signs a user on, claims a port and runs the menus until the user ends them, starting other
 * programs on the way. menu_main checks the arguments and the installation before the console
 * starts, then carries one Session through sign_on, the port claim and run_menu. run_menu calls
 * itself for a submenu and hands other entries to start_with_call_block or start_command_file,
 * whose returned text becomes the row 24 message of the next paint. The current directory is the
 * installation from early in menu_main on, and the relative paths used later depend on that.
 */
#include "menu/menu_program.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "menu/menu_file.h"
#include "menu/port_claim.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/shutdown.h"
#include "platform/text.h"
#include "program/call_program.h"
#include "program/program_reset.h"
#include "storage/fatal.h"
#include "storage/ixfile.h"
#include "sysfiles/call_block.h"
#include "sysfiles/named_file.h"
#include "sysfiles/users.h"
#include "terminal/field_input.h"
#include "terminal/screen.h"

namespace dbmenu {

namespace {

constexpr int kUsageExit = 2;
constexpr int kRefusedExit = 1;
constexpr int kNameLength = 10;
constexpr int kPasswordLength = 30;
// With kMaxMenuEntries at 18, the entries fill rows 5 to 22 and end just above the prompt on row
// 23. Raising either number would run them into the prompt.
constexpr int kFirstEntryRow = 5;

// Sets an environment variable for the life of the object and puts the old value back.
class ScopedEnv {
 public:
  // Keeps the pointer `name`, not a copy, so the name must outlive the object. A null `value`
  // removes the variable for that time.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied because setenv may invalidate the pointer from getenv. An empty
    // optional means the variable was not set, which the destructor must tell from a variable set
    // to an empty text.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

struct Session {
  std::string prefix;
  dbs::UserRecord user;
  PortClaim port;
  // Goes up before each start, whether from an entry or a batch line, so the first child is number
  // 1. ChildConsole builds its file names from it.
  int programs_started = 0;
  std::string message;  // row 24 of the next menu screen
  std::string refused;  // why the start menu could not be used
};

std::string usage() {
  return "usage: dbmenu [--root DIR] [--prefix P] [--user NAME --password-file FILE]\n"
         "Signs a user on to the installation DIR (default: the current directory) and shows\n"
         "the menus of its screens, reports, designers and command files. Users are added with\n"
         "  dbtool user add NAME DIR\n"
         "and menus are the text files DIR/SYS/NAME.MNU (see the README). With --user and\n"
         "--password-file the user is signed on with the password on the file's first line\n"
         "instead of being asked.\n";
}

void clear_screen() { dbs::screen_control(1, 1, 0, dbs::kOpClearScreen); }

void centred(int row, const std::string& text) {
  std::string t = text.substr(0, dbs::kScreenCols);
  // On 80 columns "SIGN ON" (7 characters) starts at 1 + 73 / 2 = 37. The cut above keeps the
  // difference from going negative, so the column is never below 1.
  dbs::show_text(row, 1 + (dbs::kScreenCols - static_cast<int>(t.size())) / 2, t.c_str());
}

void show_row(int row, const std::string& text) {
  // Clears the row first, since a shorter text would leave the end of the old one standing; an
  // empty text just blanks the row.
  dbs::screen_control(row, 1, 0, dbs::kOpClearLine);
  std::string t = text.substr(0, dbs::kScreenCols);
  if (!t.empty()) dbs::show_text(row, 1, t.c_str());
}

void double_line(int row) {
  std::string line(dbs::kScreenCols, '\xCD');
  dbs::show_text(row, 1, line.c_str());
}

bool pressed(int fkey) { return dbs::fkey_table()[fkey].pressed; }

// Edits a blank field of `width` at (row, col); the typed text without the blanks after it.
// nullopt when F1 or F10 ended the input.
std::optional<std::string> ask_text(int row, int col, int width, int flags) {
  std::string buf(static_cast<size_t>(width), ' ');
  dbs::field_input(row, col, buf.data(), flags | dbs::kFieldCut);
  if (pressed(1) || pressed(10)) return std::nullopt;
  // Goes through c_str() so that the result stops at the first NUL in the buffer instead of always
  // having the full width.
  return std::string(buf.c_str());
}

void paint_sign_on(int attempt) {
  clear_screen();
  centred(1, "SIGN ON");
  double_line(2);
  dbs::show_text(10, 25, "User name:");
  dbs::show_text(12, 25, "Password:");
  if (attempt > 0) {
    // `attempt` counts from 0, so after the first failure it is 1 and the text says "Try 2".
    show_row(24, "Name or password wrong. Try " + std::to_string(attempt + 1) + " of " +
                     std::to_string(kMenuSignOnTries) + ".");
  }
}

bool check_password(const std::string& name, const std::string& password,
                    dbs::UserRecord& user) {
  // The users file is opened and closed again for every attempt, so it is not held open while the
  // user types.
  dbs::IxFile users;
  dbs::open_named_file(dbs::kUsersFileCode, users, dbs::kUserRecordLength, dbs::kUserKeyLength,
                       "TXT", "ISI");
  const bool ok = dbs::check_sign_on(users, name, password, user) == 0;
  dbs::close_indexed(users);
  return ok;
}

// The sign-on: true with session.user filled, false when the user gave up (F1, F10) or
// failed three times (the screen says so).
bool sign_on(Session& s) {
  for (int attempt = 0; attempt < kMenuSignOnTries; ++attempt) {
    paint_sign_on(attempt);
    std::optional<std::string> name;
    // An empty name is asked for again without using up one of the tries; an empty password does
    // go to the check and counts.
    do {
      name = ask_text(10, 37, kNameLength, dbs::kFieldUpper);
      if (!name) return false;
      *name = plat::trim(*name);
    } while (name->empty());
    std::optional<std::string> password = ask_text(12, 37, kPasswordLength, dbs::kFieldNoEcho);
    if (!password) return false;
    dbs::UserRecord u;
    const bool ok = check_password(*name, *password, u);
    std::fill(password->begin(), password->end(), ' ');
    if (ok) {
      s.user = std::move(u);
      return true;
    }
  }
  show_row(24, "Sign-on refused three times. Ask your administrator for help.");
  dbs::screen_control(0, 0, 0, dbs::kOpPause);
  return false;
}

bool shown_to(const MenuEntry& e, const dbs::UserRecord& u) {
  // A code equal to the entry's is enough: a user with 50 sees entries of 50 but not of 51.
  if (e.restriction > u.restriction) return false;
  return e.kind != EntryKind::Menu || dbs::may_use_menu(u, e.menu);
}

void paint_menu(const Session& s, const std::string& name, const MenuFile& menu) {
  clear_screen();
  centred(1, menu.title.empty() ? "MENU " + name : menu.title);
  double_line(2);
  show_row(3, "User " + s.user.name + "   Port " + s.port.port + "   Menu " + name);
  int row = kFirstEntryRow;
  for (const MenuEntry& e : menu.entries) {
    // Skipped entries do not advance `row`, so hidden entries leave no gap in the list.
    if (!shown_to(e, s.user)) continue;
    std::string line = std::string(1, e.key) + "  " + e.label;
    dbs::show_text(row++, 20, line.c_str());
  }
  show_row(23, "Choose an entry (F1 back, F10 end): ");
  show_row(24, s.message);
}

// The program name beside dbmenu for an entry kind.
const char* program_of(EntryKind kind) {
  switch (kind) {
    case EntryKind::Screen:
    case EntryKind::Report: return "dbrun";
    case EntryKind::Scrdef: return "scrdef";
    case EntryKind::Repdef: return "repdef";
    case EntryKind::Cmdrun: return "cmdrun";
    // run_menu handles Menu entries itself and never asks for their program.
    case EntryKind::Menu: break;
  }
  return "";
}

// The child's own key script and dump in a headless run.
struct ChildConsole {
  std::string keys, dump;
  // Must stay declared after keys and dump: members are initialised in declaration order, and
  // these two read the finished strings.
  ScopedEnv keys_env, dump_env;
  static std::string numbered(const char* env, int n) {
    const char* v = std::getenv(env);
    // With the variable set to "keys.txt", the third child gets "keys.txt.3". When it is not set
    // the result is empty, and the constructor then removes the child's variable instead of
    // setting it.
    return v ? std::string(v) + "." + std::to_string(n) : std::string();
  }
  explicit ChildConsole(int n)
      : keys(numbered(kMenuKeysEnv, n)),
        dump(numbered(kMenuScreenOutEnv, n)),
        keys_env("DBSUITE_KEYS", keys.empty() ? nullptr : keys.c_str()),
        dump_env("DBSUITE_SCREEN_OUT", dump.empty() ? nullptr : dump.c_str()) {}
};

std::string counters_text() { return dbs::returned_counters_text(); }

// Starts a program of the system with a call block for `e`; the row-24 text afterwards.
std::string start_with_call_block(Session& s, const MenuEntry& e) {
  const std::string path = dbs::program_path(program_of(e.kind));
  if (!dbs::program_exists(path)) {
    return e.label + ": " + program_of(e.kind) + " is not installed";
  }
  dbs::ensure_port_record(s.port.port);
  dbs::CallRequest r;
  r.user = s.user.name;
  r.history_id = s.user.id;
  r.restriction = std::to_string(s.user.restriction);
  r.port = s.port.port;
  r.prefix = s.prefix;
  r.system_dir = "SYS\\";
  r.block = e.block;
  r.screen = e.screen;
  r.title = e.label.substr(0, dbs::kCbTitleLength - 1);
  dbs::fill_call_block(r);
  dbs::CallResult result;
  {
    // Lives just for the call, so dbmenu's own environment is back before the result is looked at.
    ChildConsole child(++s.programs_started);
    result = dbs::call_program(path, "");
  }
  if (!result.started) return e.label + ": " + result.error;
  const std::string status = dbs::cb_status();
  // Both must hold for a quiet return: a normal status in the call block and no error text from
  // the call. Otherwise the status and the counters go to row 24.
  if (status == dbs::kStatusNormalTerm && result.error.empty()) return {};
  return e.label + ": " + status + "  " + counters_text();
}

// The lines of a batch file that start programs: DOS commands that only talk to the user
// (REM, ECHO, PAUSE, CLS) and labels are left out.
std::vector<std::string> batch_commands(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string t = plat::trim(line);
    // Drops the DOS "do not echo" mark first, so "@ECHO OFF" is seen as ECHO and left out, and
    // "@DBRUN X" is kept as "DBRUN X".
    if (!t.empty() && t[0] == '@') t = plat::trim(t.substr(1));
    if (t.empty() || t[0] == ':') continue;
    const std::string word = plat::upper(t.substr(0, t.find(' ')));
    if (word == "REM" || word == "ECHO" || word == "PAUSE" || word == "CLS") continue;
    out.push_back(t);
  }
  return out;
}

// The program a batch line names, as run_program is to start it: a program of the system
// beside dbmenu (DOS names are case-blind, so "DBRUN" is dbrun), or a file inside the
// installation. Empty for anything else: the batch file is made from answers typed at the
// terminal too, and those must not reach programs elsewhere on the machine.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string batch_program(const std::string& word) {
  if (word.find('/') == std::string::npos && word.find('\\') == std::string::npos) {
    // The word is tried as typed and then in lower case. A word with a separator skips this lookup
    // and can pass only as a name inside the installation.
    for (const std::string& name : {word, lower(word)}) {
      const std::string path = dbs::program_path(name);
      if (dbs::program_exists(path)) return path;
    }
  }
  if (inside_installation_name(word)) return word;
  return {};
}

// cmdrun on the command file, then each program its batch file names.
std::string start_command_file(Session& s, const MenuEntry& e) {
  const std::string path = dbs::program_path("cmdrun");
  if (!dbs::program_exists(path)) return e.label + ": cmdrun is not installed";
  dbs::close_all(0);
  std::error_code ec;
  // Removes the batch file of an earlier run: if cmdrun ended with 0 without writing a new one,
  // the old commands would be run again. A missing file is the normal case, so `ec` is not looked
  // at.
  std::filesystem::remove(e.batch, ec);
  int word;
  {
    ChildConsole child(++s.programs_started);
    word = plat::run_program(path, e.file + " " + e.batch);
  }
  // Tested before the code is masked, since -1 & 0xff would be reported as code 255.
  if (word == -1) return e.label + ": cmdrun could not be started";
  // 4 and 8 are an error in the command file and ABORT: the batch file is not to be run.
  if (word != 0) {
    return e.label + ": cmdrun ended with code " + std::to_string(word & 0xff);
  }
  // The whole batch file is read before the first program starts, so a program that changes it
  // does not affect this run. The first command that fails ends the run, and the ones after it are
  // not started.
  for (const std::string& command : batch_commands(e.batch)) {
    const size_t blank = command.find(' ');
    const std::string program = command.substr(0, blank);
    // "DBRUN ABC X" splits at its first blank into the program "DBRUN" and the tail "ABC X"; a
    // line without a blank has an empty tail.
    const std::string tail = blank == std::string::npos ? "" : plat::trim(command.substr(blank));
    const std::string path = batch_program(program);
    if (path.empty()) return e.label + ": " + program + " is not a program of the installation";
    int w;
    {
      ChildConsole child(++s.programs_started);
      w = plat::run_program(path, tail);
    }
    if (w == -1) return e.label + ": " + program + " could not be started";
    if (w != 0) return e.label + ": " + program + " ended with code " + std::to_string(w & 0xff);
  }
  return {};
}

// Runs menu `name` until F1 (false: back) or F10 (true: end the run).
bool run_menu(Session& s, const std::string& name, int depth) {
  MenuFile menu;
  std::string error;
  if (!load_menu(name, menu, error)) {
    s.message = error;
    // Without the start menu there is nothing to go back to, so the error is shown on an empty
    // menu and kept in s.refused for the exit code. A submenu that fails just returns, and its
    // parent shows the message on its next paint.
    if (depth == 0) {
      s.refused = error;
      paint_menu(s, name, menu);
      dbs::screen_control(0, 0, 0, dbs::kOpPause);
      return true;
    }
    return false;
  }
  for (;;) {
    paint_menu(s, name, menu);
    // Cleared once painted, so a message stays for one prompt and does not come back on the next
    // paint.
    s.message.clear();
    char buf[2] = " ";
    // The prompt text takes columns 1 to 36, so the field starts at 37; changing the prompt means
    // moving the field.
    dbs::field_input(23, 37, buf, dbs::kFieldSingle | dbs::kFieldAutoReturn | dbs::kFieldUpper);
    if (pressed(10)) return true;
    // On the start menu F1 ends the run like F10; in a submenu it returns false and the caller's
    // loop paints the parent again.
    if (pressed(1)) return depth == 0;
    const MenuEntry* chosen = nullptr;
    for (const MenuEntry& e : menu.entries) {
      // Tests shown_to again, because a user can type the key of an entry that was not painted.
      // The answer is then the same as for a key that does not exist.
      if (e.key == buf[0] && shown_to(e, s.user)) chosen = &e;
    }
    if (!chosen) {
      if (buf[0] != ' ') {
        dbs::beep();
        s.message = std::string("There is no entry ") + buf[0] + " on this menu.";
      }
      continue;
    }
    if (chosen->kind == EntryKind::Menu) {
      // True means F10 was pressed somewhere below and is handed up through every level; false
      // just repaints this menu.
      if (run_menu(s, chosen->menu, depth + 1)) return true;
      continue;
    }
    show_row(24, "Starting " + chosen->label + "...");
    s.message = chosen->kind == EntryKind::Cmdrun ? start_command_file(s, *chosen)
                                                   : start_with_call_block(s, *chosen);
  }
}

struct Arguments {
  std::string root = ".";
  std::string prefix;
  std::string user;           // with password_file: signs on without asking
  std::string password_file;
};

// 0 and `a` filled; or an exit code after a message on stderr (or the usage on stdout).
int parse_arguments(int argc, char** argv, Arguments& a) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(usage().c_str(), stdout);
      // Negative means "done, but not an error": menu_main turns it into exit code 0, while 0 here
      // means carry on.
      return -1;
    }
    if (arg == "--version") {
      std::printf("dbmenu %s\n", DBSUITE_VERSION);
      return -1;
    }
    // An option takes the next argument whatever it looks like. As the last argument it has no
    // value, so a lone "--root" ends up as an unexpected argument below.
    if (i + 1 < argc) {
      std::string* value = arg == "--root"            ? &a.root
                           : arg == "--prefix"        ? &a.prefix
                           : arg == "--user"          ? &a.user
                           : arg == "--password-file" ? &a.password_file
                                                      : nullptr;
      if (value) {
        *value = argv[++i];
        continue;
      }
    }
    std::fprintf(stderr, "dbmenu: unexpected argument '%s'\n%s", arg.c_str(), usage().c_str());
    return kUsageExit;
  }
  // True when exactly one of the two is given.
  if (a.user.empty() != a.password_file.empty()) {
    std::fprintf(stderr, "dbmenu: --user and --password-file go together\n");
    return kUsageExit;
  }
  if (a.prefix.size() > 3) {
    std::fprintf(stderr, "dbmenu: --prefix takes at most 3 letters or digits\n");
    return kUsageExit;
  }
  for (char c : a.prefix) {
    if (!std::isalnum(static_cast<unsigned char>(c))) {
      std::fprintf(stderr, "dbmenu: --prefix takes at most 3 letters or digits\n");
      return kUsageExit;
    }
  }
  return 0;
}

}  // namespace

int menu_main(int argc, char** argv) {
  Arguments args;
  if (int code = parse_arguments(argc, argv, args); code != 0) return code < 0 ? 0 : code;
  // A relative password file names a file from where dbmenu was started.
  std::string password;
  if (!args.password_file.empty()) {
    std::ifstream in(args.password_file, std::ios::binary);
    std::getline(in, password);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    // A last line without a line end still counts, as getline then sets eof but not fail. A file
    // that is missing or has no bytes at all is refused here, while an empty first line goes on as
    // an empty password.
    if (!in && password.empty()) {
      std::fprintf(stderr, "dbmenu: cannot read the password file %s\n",
                   args.password_file.c_str());
      return kRefusedExit;
    }
  }
  std::error_code ec;
  // Has to come after the password file is read and before anything under SYS is opened, because
  // those paths are relative.
  std::filesystem::current_path(args.root, ec);
  if (ec) {
    std::fprintf(stderr, "dbmenu: cannot enter %s: %s\n", args.root.c_str(),
                 ec.message().c_str());
    return kRefusedExit;
  }
  const std::string users_file = "SYS/" + args.prefix + dbs::kUsersFileCode + ".TXT";
  if (!std::filesystem::exists(users_file, ec)) {
    std::fprintf(stderr, "dbmenu: %s holds no installation with a users file (%s)\n",
                 args.root.c_str(), users_file.c_str());
    return kRefusedExit;
  }

  dbs::reset_program_state();
  dbs::set_cb_system_dir("SYS\\");
  dbs::set_cb_prefix(args.prefix);
  plat::ConsoleOptions options;
  options.program = "dbmenu";
  std::string error;
  if (!plat::console_start(options, error)) {
    std::fprintf(stderr, "dbmenu: %s\n", error.c_str());
    return kRefusedExit;
  }
  plat::add_shutdown_hook([] {
    try {
      dbs::close_all(1);
    } catch (const dbs::RestartSignal&) {
      // Ending anyway; the files were only read.
    }
  });
  dbs::screen_control(-1, 1, 0, 0);
  // ask_text and run_menu look for F1 and F10 after each input, so both keys are bound before the
  // first one.
  dbs::fkey_bind_abandon(1);
  dbs::fkey_bind_abandon(10);

  int code = 0;
  // Kept until console_stop has run and written to stderr then, instead of while the menu screen
  // is in use.
  std::string failure;
  Session s;
  s.prefix = args.prefix;
  try {
    const bool signed_on = args.user.empty()
                               ? sign_on(s)
                               : check_password(plat::upper(args.user), password, s.user);
    std::fill(password.begin(), password.end(), ' ');
    if (!signed_on && !args.user.empty()) {
      failure = "sign-on of " + plat::upper(args.user) + " refused";
      code = kRefusedExit;
    } else if (!signed_on) {
      // sign_on returns false both for giving up and for three failures; the key flags tell them
      // apart, giving 0 after F1 or F10 and 1 otherwise.
      code = pressed(1) || pressed(10) ? 0 : kRefusedExit;
    } else {
      bool have_port;
      // A user record that names a port gets that port or none; other users get one from
      // installation_ports.
      if (!s.user.port.empty()) {
        have_port = claim_port(s.port, s.prefix, s.user.port, error);
      } else {
        have_port = claim_free_port(s.port, s.prefix, installation_ports(), error);
      }
      if (!have_port) {
        show_row(24, "No port for " + s.user.name + ": " + error + ".");
        dbs::screen_control(0, 0, 0, dbs::kOpPause);
        failure = "no port: " + error;
        code = kRefusedExit;
      } else {
        dbs::ensure_port_record(s.port.port);
        run_menu(s, dbs::start_menu(s.user), 0);
        // run_menu's result is the same for a normal end and an unusable start menu, so s.refused
        // is what makes the exit code 1.
        if (!s.refused.empty()) {
          failure = s.refused;
          code = kRefusedExit;
        }
      }
    }
  } catch (const dbs::RestartSignal& sig) {
    failure = "file error " + std::to_string(sig.status);
    const std::string& path = dbs::ixfile_state().failed_path;
    if (!path.empty()) failure += " (" + path + ")";
    code = kRefusedExit;
  }
  // Has its own try because a file error can arise here as well, and console_stop must still be
  // reached.
  try {
    dbs::close_all(1);
  } catch (const dbs::RestartSignal&) {
    code = kRefusedExit;
  }
  plat::console_stop();
  if (!failure.empty()) std::fprintf(stderr, "dbmenu: %s\n", failure.c_str());
  return code;
}

}  // namespace dbmenu
