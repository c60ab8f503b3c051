// dbtool user: adds, lists and removes the users who may sign on to the menu, and sets
// their passwords. Passwords are kept only as hashes (sysfiles/users.h).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>

#include "platform/password_hash.h"
#include "platform/text.h"
#include "tools/dbtool.h"
#include "tools/installation.h"
#include "tools/users_admin.h"

namespace dbtool {

// Takes the first line alone; later lines in the file are ignored. On a false return error holds
// the message for the user, without the command name, which the caller puts in front.
bool read_password_file(const std::string& path, std::string& password, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read the password file " + path;
    return false;
  }
  std::getline(in, password);
  // The file is opened in binary, so a CR LF line end leaves its CR behind: "secret" CR LF arrives
  // as seven characters and would hash to a password nobody can type. One CR is dropped; blanks
  // stay part of the password.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (password.empty()) {
    error = "the password file " + path + " holds no password on its first line";
    return false;
  }
  return true;
}

// Both prompts come before the checks. If the first one fails, the second is not shown, and either
// failure counts as having no terminal. password may already be filled when this returns false, so
// callers must go by the result.
bool ask_new_password(const std::string& who, std::string& password, std::string& error) {
  std::string again;
  const std::string prompt = "Password for " + who + ": ";
  if (!plat::ask_password(prompt.c_str(), password) ||
      !plat::ask_password("The same password again: ", again)) {
    error = "no terminal to ask for the password of " + who + " (give --password-file FILE)";
    return false;
  }
  if (password.empty()) {
    error = "an empty password is not accepted";
    return false;
  }
  if (password != again) {
    error = "the two passwords differ";
    return false;
  }
  return true;
}

// An empty file name means the option was not given, and the terminal is asked instead. The length
// is not checked here; callers follow up with password_problem.
bool obtain_password(const std::string& file, const std::string& who, std::string& password,
                     std::string& error) {
  if (!file.empty()) return read_password_file(file, password, error);
  return ask_new_password(who, password, error);
}

// Returns the reason for a refusal, or an empty string when the password may be used. A password
// of exactly kMaxPasswordLength passes.
std::string password_problem(const std::string& password) {
  if (password.empty()) return "an empty password is not accepted";
  if (password.size() > dbs::kMaxPasswordLength)
    return "a password takes at most " + std::to_string(dbs::kMaxPasswordLength) +
           " characters (what the sign-on screen can take)";
  return {};
}

// user is a copy, so the upper-casing, the default identifier and the hash do not reach the
// caller's record. Whatever can be refused without the users file is refused before it is opened.
bool add_installation_user(const std::string& root, const std::string& prefix,
                           dbs::UserRecord user, const std::string& password, std::string& error) {
  error = password_problem(password);
  if (!error.empty()) return false;
  user.name = plat::upper(user.name);
  // The name is in upper case by now, so a default identifier is too: with a length of 4, miller
  // gives MILL.
  if (user.id.empty()) user.id = user.name.substr(0, dbs::kUserIdLength);
  user.id = plat::upper(user.id);
  if (!plat::password_hash(password, user.hash)) {
    error = "the password could not be hashed (no memory)";
    return false;
  }
  error = dbs::check_user(user);
  if (!error.empty()) return false;
  ScopedFile users;
  if (!open_system_file(users, root, prefix, dbs::kUsersFileCode, error)) return false;
  dbs::UserRecord existing;
  std::string damaged;
  // A result of 0 means the name was found. A damaged record under that name also blocks the add,
  // so the name never gets a second record; it has to be removed first, as the listing tells the
  // user.
  if (dbs::read_user(users, user.name, existing, damaged) == 0 || !damaged.empty()) {
    error = "there is a user " + user.name + " already";
    return false;
  }
  dbs::add_user(users, user);
  // Closed here so that the index changes are written before the caller reports the user as added.
  dbs::close_indexed(users);
  return true;
}

namespace {

// The length is tested before atoi, so the number cannot overflow: 007 gives 7 and 1000 is
// refused. out is untouched on a false return.
bool parse_restriction(const std::string& text, int& out) {
  if (text.empty() || text.size() > 3) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  out = std::atoi(text.c_str());
  return true;
}

// "A B C" or "A,B,C" into names, upper case.
std::vector<std::string> menu_list(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  // The added blank closes the last name, which otherwise would never be pushed: "main,ord" yields
  // MAIN at the comma and ORD at the blank. Empty pieces are skipped, so "A, B" gives two names.
  for (char c : text + " ") {
    if (c == ' ' || c == ',') {
      if (!cur.empty()) out.push_back(plat::upper(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  return out;
}

int user_list(const std::string& root, const std::string& prefix, ToolIo& io) {
  ScopedFile users;
  std::string error;
  if (!open_system_file(users, root, prefix, dbs::kUsersFileCode, error)) {
    io.err << "dbtool user: " << error << "\n";
    return kExitFinding;
  }
  io.out << "NAME        ID    CODE  PORT  MENUS\n";
  for (const auto& u : dbs::list_users(users)) {
    std::string menus;
    for (const auto& m : u.menus) menus += (menus.empty() ? "" : " ") + m;
    // An identifier of "?" marks a record that could not be read; its other columns are not
    // printed.
    if (u.id == "?") {
      io.out << u.name << "  (damaged record: remove it and add it again)\n";
      continue;
    }
    char line[96];
    std::snprintf(line, sizeof line, "%-10s  %-4s  %4d  %-4s  %s\n", u.name.c_str(),
                  u.id.c_str(), u.restriction, u.port.empty() ? "-" : u.port.c_str(),
                  menus.empty() ? dbs::kDefaultMenu : menus.c_str());
    io.out << line;
  }
  return kExitOk;
}

}  // namespace

// Works out the directory and checks the installation itself, because the place of DIR depends on
// the verb. add hands the work to add_installation_user, which opens the users file on its own;
// remove and passwd share the file opened further down.
int cmd_user(const Invocation& in, ToolIo& io) {
  const ParsedArgs& a = in.args;
  std::string error;
  const std::string verb = a.positional[0];
  const std::string& prefix = in.prefix;
  const bool is_list = verb == "list";
  if (!is_list && verb != "add" && verb != "passwd" && verb != "remove")
    return usage_error("user", "the first argument is add, passwd, remove or list", io);
  if (!is_list && a.positional.size() < 2) return usage_error("user", "missing the user name", io);
  // The command table allows three positionals for the sake of add, so a surplus word after list
  // has to be caught here.
  if (is_list && a.positional.size() > 2)
    return usage_error("user", "unexpected argument '" + a.positional[2] + "'", io);
  // list has no user name, so its DIR is one place earlier: "list X" and "add JOE X" both give X.
  const std::string root = a.positional.size() > (is_list ? 1u : 2u)
                               ? a.positional[is_list ? 1 : 2]
                               : std::string(".");
  if (std::string why = installation_problem(root, prefix); !why.empty()) {
    io.err << "dbtool user: " << why << "\n";
    return kExitFinding;
  }
  if (is_list) return user_list(root, prefix, io);

  const std::string name = plat::upper(a.positional[1]);
  if (verb == "add") {
    dbs::UserRecord u;
    u.name = name;
    u.id = a.get("id");
    if (!parse_restriction(a.get("restrict", "0"), u.restriction))
      return usage_error("user", "--restrict takes a number from 0 to 999", io);
    u.port = plat::upper(a.get("port"));
    u.menus = menu_list(a.get("menus"));
    // Checked before the password is asked for, so a mistake costs no typing.
    u.hash = "$";
    if (u.id.empty()) u.id = name.substr(0, dbs::kUserIdLength);
    u.id = plat::upper(u.id);
    if (std::string why = dbs::check_user(u); !why.empty()) return usage_error("user", why, io);
    std::string password;
    if (!obtain_password(a.get("password-file"), name, password, error) ||
        !add_installation_user(root, prefix, u, password, error)) {
      io.err << "dbtool user: " << error << "\n";
      return kExitFinding;
    }
    io.out << "User " << name << " added.\n";
    return kExitOk;
  }

  ScopedFile users;
  if (!open_system_file(users, root, prefix, dbs::kUsersFileCode, error)) {
    io.err << "dbtool user: " << error << "\n";
    return kExitFinding;
  }
  if (verb == "remove") {
    if (dbs::remove_user(users, name) != 0) {
      io.err << "dbtool user: there is no user " << name << "\n";
      return kExitFinding;
    }
    io.out << "User " << name << " removed.\n";
    return kExitOk;
  }
  // passwd
  dbs::UserRecord u;
  // The whole record is read, so that the rewrite keeps the identifier, restriction, port and
  // menus. Doing it before the password is asked for means an unknown name costs no typing. An
  // empty error tells a missing user from a damaged record.
  if (dbs::read_user(users, name, u, error) != 0) {
    io.err << "dbtool user: " << (error.empty() ? "there is no user " + name : error) << "\n";
    return kExitFinding;
  }
  std::string password;
  if (!obtain_password(a.get("password-file"), name, password, error) ||
      !(error = password_problem(password)).empty()) {
    io.err << "dbtool user: " << error << "\n";
    return kExitFinding;
  }
  if (!plat::password_hash(password, u.hash)) {
    io.err << "dbtool user: the password could not be hashed (no memory)\n";
    return kExitFinding;
  }
  dbs::rewrite_user(users, u);
  io.out << "Password of " << name << " changed.\n";
  return kExitOk;
}

}  // namespace dbtool
