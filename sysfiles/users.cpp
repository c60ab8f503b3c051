/*
 * Turns user records into fixed-width record text and back, and stores, finds, lists and signs on
 * users through that text. The path in is user_record_text into a UserBuffer and on to the file
 * manager; the path out is parse_user_record, which runs check_user on what it read. Writing does
 * no such check and cuts long values to their fields, so a record has to pass check_user before
 * add_user or rewrite_user. Keyed access goes through user_key, which makes lookups independent of
 * letter case.
 */
#include "sysfiles/users.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/password_hash.h"
#include "platform/text.h"

namespace dbs {

namespace {

// The cast matters: std::isalnum is undefined for negative values, which a plain char above 127
// can have.
bool name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
}

// True for an empty text too, so callers that need a value test for empty separately.
bool all_name_chars(std::string_view s) {
  for (char c : s) {
    if (!name_char(c)) return false;
  }
  return true;
}

std::string trimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return std::string(s.substr(b, e - b));
}

std::string field(std::string_view text, int offset, int length) {
  return trimmed(text.substr(static_cast<size_t>(offset), static_cast<size_t>(length)));
}

// Cuts or pads to exactly `length`, so the record keeps its size and later offsets stay right:
// "AB" in a field of 4 is stored as "AB  ".
void put(std::string& rec, int offset, int length, std::string_view value) {
  std::string v(value.substr(0, static_cast<size_t>(length)));
  v.resize(static_cast<size_t>(length), ' ');
  rec.replace(static_cast<size_t>(offset), static_cast<size_t>(length), v);
}

std::string menus_text(const std::vector<std::string>& menus) {
  std::string s;
  for (const auto& m : menus) {
    if (!s.empty()) s += ' ';
    s += m;
  }
  return s;
}

// One buffer over the whole record: the file manager moves it as a single stored field.
struct UserBuffer {
  char text[kUserRecordLength + 1] = {};
  // `desc` points into this object's own `text`, so a copied UserBuffer would still describe the
  // buffer of the original.
  FieldDesc desc[2] = {{text, static_cast<uint8_t>(kUserRecordLength), 'I'}, {nullptr, 0, 0}};
  FieldList fields() const { return desc; }
  // `record` must hold at least kUserRecordLength characters, as the result of user_record_text
  // does.
  void set(const std::string& record) {
    std::memcpy(text, record.data(), kUserRecordLength);
    text[kUserRecordLength] = '\0';
  }
};

static_assert(kUserRecordLength <= 255, "one FieldDesc holds the whole record");
// With check_user's limit on the hash, this guarantees that put never cuts one; a cut hash would
// verify no password.
static_assert(kUserHashLength > static_cast<int>(plat::kPasswordHashMax));

}  // namespace

std::string user_key(std::string_view name) {
  std::string k = plat::upper(std::string(name.substr(0, kUserKeyLength)));
  k.resize(kUserKeyLength, ' ');
  return k;
}

// Returns the message of the first rule broken, or an empty text when the record may be stored.
std::string check_user(const UserRecord& u) {
  if (u.name.empty() || u.name.size() > static_cast<size_t>(kUserNameLength) ||
      !all_name_chars(u.name))
    return "a user name is 1 to 10 letters, digits, '-' or '_'";
  // user_key folds to upper case, so the stored name has to be in that form to agree with its key.
  if (u.name != plat::upper(u.name)) return "a user name is kept in upper case";
  if (u.id.empty() || u.id.size() > static_cast<size_t>(kUserIdLength) || !all_name_chars(u.id))
    return "an identifier is 1 to 4 letters, digits, '-' or '_'";
  if (u.restriction < 0 || u.restriction > 999) return "a restriction code is 0 to 999";
  if (u.port.size() > static_cast<size_t>(kUserPortLength))
    return "a port is 1 to 4 letters or digits";
  for (char c : u.port) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return "a port is 1 to 4 letters or digits";
  }
  for (const auto& m : u.menus) {
    if (m == "*") continue;
    if (m.empty() || m.size() > kMenuNameLength || !all_name_chars(m))
      return "a menu name is 1 to 8 letters, digits, '-' or '_' (or * for every menu)";
  }
  // The joining blanks count: five names of 8 letters need 44 characters and are refused, though
  // each name is valid alone.
  if (menus_text(u.menus).size() > static_cast<size_t>(kUserMenusLength))
    return "the menu list takes at most 40 characters";
  // The order of the tests matters: hash[0] is looked at only once the hash is known not to be
  // empty.
  if (u.hash.empty() || u.hash.size() > plat::kPasswordHashMax ||
      u.hash.find(' ') != std::string::npos || u.hash[0] != '$')
    return "the password hash is not one of the hashing library's";
  return {};
}

std::string user_record_text(const UserRecord& u) {
  std::string rec(kUserRecordLength, ' ');
  put(rec, 0, 6, "Y  0  ");
  put(rec, kUserNameOffset, kUserNameLength, u.name);
  put(rec, kUserIdOffset, kUserIdLength, u.id);
  char code[8];
  std::snprintf(code, sizeof code, "%3d", u.restriction);
  put(rec, kUserRestrictionOffset, kUserRestrictionLength, code);
  put(rec, kUserPortOffset, kUserPortLength, u.port);
  put(rec, kUserMenusOffset, kUserMenusLength, menus_text(u.menus));
  put(rec, kUserHashOffset, kUserHashLength, u.hash);
  return rec;
}

bool parse_user_record(std::string_view text, UserRecord& u, std::string& error) {
  if (text.size() != static_cast<size_t>(kUserRecordLength)) {
    error = "a users record has 195 characters";
    return false;
  }
  UserRecord r;
  r.name = field(text, kUserNameOffset, kUserNameLength);
  r.id = field(text, kUserIdOffset, kUserIdLength);
  std::string code = field(text, kUserRestrictionOffset, kUserRestrictionLength);
  // Starts false for a blank field, and a sign is no digit, so atoi below sees digits only.
  bool digits = !code.empty();
  for (char c : code) digits = digits && c >= '0' && c <= '9';
  if (!digits) {
    error = "the restriction code is not a number";
    return false;
  }
  r.restriction = std::atoi(code.c_str());
  r.port = field(text, kUserPortOffset, kUserPortLength);
  std::string menus = field(text, kUserMenusOffset, kUserMenusLength);
  size_t pos = 0;
  // Runs of blanks yield no empty names: in "MAIN  *" the second pass finds end == pos == 5, adds
  // nothing and goes on to "*" at 6.
  while (pos < menus.size()) {
    size_t end = menus.find(' ', pos);
    if (end == std::string::npos) end = menus.size();
    if (end > pos) r.menus.push_back(menus.substr(pos, end - pos));
    pos = end + 1;
  }
  r.hash = field(text, kUserHashOffset, kUserHashLength);
  error = check_user(r);
  if (!error.empty()) return false;
  // `u` is assigned only here, so a failed parse leaves the caller's record as it was.
  u = std::move(r);
  return true;
}

// "*" grants menus but names none, so a list that is empty or holds only "*" starts at
// kDefaultMenu.
std::string start_menu(const UserRecord& u) {
  for (const auto& m : u.menus) {
    if (m != "*") return m;
  }
  return kDefaultMenu;
}

// The start menu is allowed even when unlisted; otherwise a user with an empty list could not use
// the menu they start in.
bool may_use_menu(const UserRecord& u, std::string_view name) {
  const std::string n = plat::upper(std::string(name));
  if (n == plat::upper(start_menu(u))) return true;
  for (const auto& m : u.menus) {
    if (m == "*" || plat::upper(m) == n) return true;
  }
  return false;
}

// Both failures return -1; `error` tells them apart, staying empty when the read by key failed and
// filled when the record is damaged.
int read_user(IxFile& file, std::string_view name, UserRecord& u, std::string& error) {
  error.clear();
  UserBuffer buf;
  if (read_by_key(file, buf.fields(), user_key(name).c_str()) != 0) return -1;
  if (!parse_user_record(std::string_view(buf.text, kUserRecordLength), u, error)) {
    error = "the record of " + plat::upper(std::string(name)) + " is damaged: " + error;
    return -1;
  }
  return 0;
}

void add_user(IxFile& file, const UserRecord& u) {
  UserBuffer buf;
  buf.set(user_record_text(u));
  add_record(file, buf.fields(), user_key(u.name).c_str());
}

int rewrite_user(IxFile& file, const UserRecord& u) {
  UserBuffer buf;
  // The read makes the user's record the current one for rewrite_current; its contents are then
  // replaced whole from `u`.
  if (read_by_key(file, buf.fields(), user_key(u.name).c_str()) != 0) return -1;
  buf.set(user_record_text(u));
  rewrite_current(file, buf.fields());
  return 0;
}

int remove_user(IxFile& file, std::string_view name) {
  return delete_by_key(file, user_key(name).c_str()) < 0 ? -1 : 0;
}

std::vector<UserRecord> list_users(IxFile& file) {
  std::vector<UserRecord> out;
  UserBuffer buf;
  // Without the rewind the listing would begin wherever earlier reads left the file.
  rewind_file(file);
  while (read_next(file, buf.fields()) == 0) {
    UserRecord u;
    std::string error;
    if (parse_user_record(std::string_view(buf.text, kUserRecordLength), u, error)) {
      out.push_back(std::move(u));
    } else {
      // Listed by its name alone (id "?"), so that it can still be removed.
      u.name = field(std::string_view(buf.text, kUserRecordLength), kUserNameOffset,
                     kUserNameLength);
      // check_user refuses "?" in an identifier, so this mark cannot collide with a valid user.
      u.id = "?";
      out.push_back(std::move(u));
    }
  }
  return out;
}

// An unknown name, a damaged record and a wrong password all give -1, and `user` is set only on
// success.
int check_sign_on(IxFile& file, std::string_view name, std::string_view password,
                  UserRecord& user) {
  UserRecord u;
  std::string error;
  if (read_user(file, name, u, error) != 0) {
    // The same work as a wrong password, so that the time taken does not tell a guesser
    // which names exist.
    static std::string decoy;
    if (decoy.empty()) plat::password_hash("decoy", decoy);
    // The result is ignored on purpose: even a password matching the decoy must not sign on.
    plat::password_verify(decoy, password);
    return -1;
  }
  if (!plat::password_verify(u.hash, password)) return -1;
  user = std::move(u);
  return 0;
}

}  // namespace dbs
