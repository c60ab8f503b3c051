// users: the installation's users file "A21B", one record per user who may sign on to the
// menu, and the checks of a sign-on.
//
//   users file "A21B", record length 195, key length 10
//   OFFSET  SIZE  DESCRIPTION
//   0       6     record prefix "Y  0  "
//   6       10    user name, upper case, blank-padded: the key
//   16      4     identifier copied into change-history records
//   20      3     restriction code "%3d"
//   23      4     fixed port, blank = the menu takes a free port
//   27      40    the menus the user may use: names separated by blanks; the first is the
//                 one the user starts on; "*" allows every menu
//   67      128   the password as a crypto_pwhash_str hash, blank-padded (never the password)
//
// User names are compared in upper case, so a sign-on is case-blind about them; the stored
// name is the upper-case form, and that form goes into the call blocks of the user's
// programs. Every check a record's fields must pass is in check_user(); a record that fails
// it (a damaged or hand-edited file) is refused at sign-on rather than used.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "storage/ixfile.h"

namespace dbs {

inline constexpr const char* kUsersFileCode = "A21B";
inline constexpr int kUserRecordLength = 195;
inline constexpr int kUserKeyLength = 10;
inline constexpr int kUserNameOffset = 6;
inline constexpr int kUserNameLength = 10;
inline constexpr int kUserIdOffset = 16;
inline constexpr int kUserIdLength = 4;
inline constexpr int kUserRestrictionOffset = 20;
inline constexpr int kUserRestrictionLength = 3;
inline constexpr int kUserPortOffset = 23;
inline constexpr int kUserPortLength = 4;
inline constexpr int kUserMenusOffset = 27;
inline constexpr int kUserMenusLength = 40;
inline constexpr int kUserHashOffset = 67;
inline constexpr int kUserHashLength = 128;

// The longest password: what the sign-on screen's field takes.
inline constexpr size_t kMaxPasswordLength = 30;

// The menu a user starts on when the record names none.
inline constexpr const char* kDefaultMenu = "MAIN";
// The longest menu name.
inline constexpr size_t kMenuNameLength = 8;

struct UserRecord {
  std::string name;         // upper case, 1..10 characters
  std::string id;           // 1..4 characters
  int restriction = 0;      // 0..999
  std::string port;         // empty: a free port
  std::vector<std::string> menus;  // empty: the default menu only
  std::string hash;         // crypto_pwhash_str text
};

// The key of a user name: upper case, blank-padded or cut to 10.
std::string user_key(std::string_view name);

// Empty when the record can be stored and used; otherwise what is wrong, in words. Names
// and identifiers are letters, digits, '-' and '_'; a port 1 to 4 letters or digits; menu
// names 1 to 8 of the same characters, at most 40 characters with their separators.
std::string check_user(const UserRecord& user);

// The 195-character record text, and its reading. parse_user_record returns false with
// `error` for a text that check_user refuses (or one of the wrong length).
std::string user_record_text(const UserRecord& user);
bool parse_user_record(std::string_view text, UserRecord& user, std::string& error);

// The first menu of the user's list, or the default menu.
std::string start_menu(const UserRecord& user);
// True when the user may use menu `name` (listed, or "*" listed, or it is the start menu).
bool may_use_menu(const UserRecord& user, std::string_view name);

// Record operations on an open users file (record length and key length as above). Each
// goes through the file manager, which ends a file-layer failure through fatal().
// read_user: 0 and `user` filled, or -1 when the name is not there; a record that does not
// parse is -1 too, with `error` set (empty when the name was merely absent).
int read_user(IxFile& file, std::string_view name, UserRecord& user, std::string& error);
void add_user(IxFile& file, const UserRecord& user);
// Rewrites the record of user.name. -1 when it is not there.
int rewrite_user(IxFile& file, const UserRecord& user);
// -1 when the name is not there.
int remove_user(IxFile& file, std::string_view name);
// Every user in name order; a record that does not parse is listed by its name alone, with
// the identifier "?".
std::vector<UserRecord> list_users(IxFile& file);

// Checks a sign-on: 0 with `user` filled when the name is in the file and the password is
// the one its hash was made from; -1 otherwise (the same answer for an unknown name, a wrong
// password and a damaged record, so that a sign-on screen tells a guesser nothing).
int check_sign_on(IxFile& file, std::string_view name, std::string_view password,
                  UserRecord& user);

}  // namespace dbs
