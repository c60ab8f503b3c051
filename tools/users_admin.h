// users_admin: dbtool's side of the users file: passwords taken from a file or asked at the
// terminal, and the users file opened by host path. Used by `dbtool user`, `dbtool init`
// (the first user) and `dbtool demo` (the demo's users).
#pragma once

#include <string>

#include "sysfiles/users.h"

namespace dbtool {

// The first line of `path`, without its line end, is the password. False with `error` when
// the file cannot be read or the line is empty.
bool read_password_file(const std::string& path, std::string& password, std::string& error);

// A new password asked twice at the terminal (the two must match, and it is not empty).
// False with `error` when there is no terminal or the answers do not do.
bool ask_new_password(const std::string& who, std::string& password, std::string& error);

// The password from `file` when it is not empty, else asked as ask_new_password does.
bool obtain_password(const std::string& file, const std::string& who, std::string& password,
                     std::string& error);

// Empty when `password` may be kept, else why not (empty, or longer than a sign-on takes).
std::string password_problem(const std::string& password);

// Adds `user` (its hash made from `password`) to the installation's users file. False with
// `error` when the record is refused, the name is there already or the file cannot be opened.
bool add_installation_user(const std::string& root, const std::string& prefix,
                           dbs::UserRecord user, const std::string& password, std::string& error);

}  // namespace dbtool
