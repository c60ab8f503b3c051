// dbtool init: lays out an empty installation.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <ostream>
#include <system_error>

#include "platform/password_hash.h"
#include "platform/process.h"
#include "platform/text.h"
#include "program/call_program.h"
#include "sysfiles/dictionary.h"
#include "sysfiles/history_record.h"
#include "sysfiles/messages.h"
#include "sysfiles/named_file.h"
#include "sysfiles/screen_format.h"
#include "sysfiles/subset_control.h"
#include "tools/dbtool.h"
#include "tools/installation.h"
#include "tools/self_description.h"
#include "tools/users_admin.h"

namespace dbtool {

namespace {

// A05B record: prefix, counter name (the key), counter "%6ld", the rest blank.
std::string counter_record(const char* name, long value) {
  // The record starts out all blank, and each replace below swaps a range for text of the same
  // width, so the length stays kCounterRecordLength and the bytes no field covers remain blank.
  std::string rec(static_cast<size_t>(dbs::kCounterRecordLength), ' ');
  rec.replace(0, dbs::kRecordPrefixWidth, dbs::kNewRecordPrefix);
  char buf[32];
  // The width pads a short name with blanks and the precision cuts a long one, so exactly
  // kCounterNameLength characters come out and the fields after the name keep their offsets.
  std::snprintf(buf, sizeof buf, "%-*.*s", dbs::kCounterNameLength, dbs::kCounterNameLength,
                name);
  rec.replace(dbs::kCounterNameOffset, dbs::kCounterNameLength, buf);
  // Right-aligned: with a width of 6, the value 1 becomes five blanks and a 1. The width pads but
  // does not cut, so the value must have no more digits than the field.
  std::snprintf(buf, sizeof buf, "%*ld", dbs::kCounterValueLength, value);
  rec.replace(dbs::kCounterValueOffset, dbs::kCounterValueLength, buf);
  return rec;
}

// The message catalogue of an installed suite (share/dbsuite/messages.txt beside the bin
// directory dbtool runs from), so that a site's edited catalogue reaches every installation
// laid out with it; the catalogue built into dbtool when there is none. `source` names it.
std::string message_catalogue(std::string& source) {
  const std::filesystem::path installed =
      std::filesystem::path(plat::executable_dir()).parent_path() / "share" / "dbsuite" /
      "messages.txt";
  // Binary mode hands the parser the file's bytes unchanged, line ends included.
  std::ifstream in(installed, std::ios::binary);
  // Only a file that cannot be opened leads to the built-in catalogue; one that opens is used
  // whatever it holds, and errors in it surface when it is parsed.
  if (in) {
    std::stringstream text;
    text << in.rdbuf();
    source = installed.string();
    return text.str();
  }
  source = "the built-in catalogue";
  return std::string(dbs::builtin_message_catalogue());
}

}  // namespace

// Creates the directories, then every system file as an empty pair, then fills the message,
// counter, subset control, dictionary and screen files one after the other. An empty error in the
// result means success. A step that fails returns at once and leaves on disk what the steps before
// it made.
InitResult init_installation(const std::string& root, const std::string& prefix, int ports) {
  InitResult result;
  // Tested before anything is created, so a refusal changes nothing on disk.
  if (holds_installation(root, prefix)) {
    result.refused = true;
    result.error = root + " already holds an installation";
    return result;
  }
  std::error_code ec;
  if (std::filesystem::exists(root, ec) && !std::filesystem::is_directory(root, ec)) {
    result.error = root + " is a file, not a directory";
    return result;
  }
  std::filesystem::create_directories(sys_dir(root), ec);
  // Runs only when the first call succeeded: a successful second call would clear ec and hide the
  // first failure.
  if (!ec) std::filesystem::create_directories(data_dir(root), ec);
  if (ec) {
    result.error = "cannot create " + sys_dir(root) + ": " + ec.message();
    return result;
  }
  // All pairs must exist before the filling below, which opens them by their codes.
  for (const auto& f : kSystemFiles) {
    if (!create_file_pair(system_file_path(root, prefix, f.code), f.keylen, result.error)) {
      return result;
    }
  }

  std::vector<dbs::MessageEntry> entries;
  std::string source;
  if (!dbs::parse_message_catalogue(message_catalogue(source), entries, result.error)) {
    // The parser's own text is kept and the catalogue's origin put before it, so the user knows
    // which catalogue to correct.
    result.error = "message catalogue " + source + ": " + result.error;
    return result;
  }
  ScopedFile messages, counters, subsets, dict, screens;
  if (!open_system_file(messages, root, prefix, dbs::kMessageFileCode, result.error)) {
    return result;
  }
  dbs::load_message_catalogue(messages, entries);
  dbs::close_indexed(messages);
  result.messages = static_cast<int>(entries.size());

  if (!open_system_file(counters, root, prefix, dbs::kCounterFileCode, result.error)) {
    return result;
  }
  RawRecord counter(dbs::kCounterRecordLength);
  // The counter's name is both the start of the record's content and its key; counting begins at
  // 1.
  add_raw(counters, counter, counter_record(dbs::kHistoryCounter, 1), dbs::kHistoryCounter);
  dbs::close_indexed(counters);

  if (!open_system_file(subsets, root, prefix, dbs::kSubsetControlCode, result.error)) {
    return result;
  }
  RawRecord port(dbs::kSubsetControlRecordLength);
  for (int p = 1; p <= ports; ++p) {
    char id[16];
    // Two digits with a leading zero, port 1 giving "01" and port 16 "16", so the ids sort as text
    // in number order up to 99, the limit cmd_init sets.
    std::snprintf(id, sizeof id, "%02d", p);
    add_raw(subsets, port, dbs::free_port_record(id), id);
  }
  dbs::close_indexed(subsets);

  if (!open_system_file(dict, root, prefix, dbs::kDictionaryFileCode, result.error)) {
    return result;
  }
  RawRecord field(dbs::kDictRecordLength);
  // The dictionary's own fields are entered as records under kDictionaryBlock, each keyed by that
  // block and its field number.
  for (const auto& desc : dictionary_self_description()) {
    add_raw(dict, field, dict_record_text(kDictionaryBlock, desc),
            dict_key(kDictionaryBlock, desc.number));
  }
  dbs::close_indexed(dict);

  if (!open_system_file(screens, root, prefix, dbs::kScreenFormatCode, result.error)) {
    return result;
  }
  // The outcome is held until the file is closed, so that both success and failure pass through
  // the close.
  bool stored = dbs::write_screen_format(screens, dictionary_screen(), result.error);
  dbs::close_indexed(screens);
  if (!stored) {
    result.error = "screen DICT: " + result.error;
    return result;
  }
  return result;
}

// The first user may use every menu entry.
constexpr int kAdminRestriction = 999;

// Checks the options, the first user's fields and the password before it touches the disk, then
// lays out the installation and adds the user last, since the user needs the system files. Bad
// options end in usage_error, later failures in kExitFinding.
int cmd_init(const Invocation& in, ToolIo& io) {
  const ParsedArgs& a = in.args;
  const std::string& prefix = in.prefix;
  int ports = 16;
  if (a.has("ports")) {
    const std::string p = a.get("ports");
    char* end = nullptr;
    long v = std::strtol(p.c_str(), &end, 10);
    // An empty text must be tested by itself, because strtol then stops at the terminator just as
    // after a good number. "12x" stops at the x and is refused; a number too large for long comes
    // back as the largest long and fails the upper limit.
    if (p.empty() || *end != '\0' || v < 1 || v > 99) {
      return usage_error("init", "--ports takes a number 1 to 99", io);
    }
    ports = static_cast<int>(v);
  }
  const std::string& root = in.root;
  dbs::UserRecord admin;
  admin.name = plat::upper(a.get("admin", "ADMIN"));
  admin.id = admin.name.substr(0, dbs::kUserIdLength);
  admin.restriction = kAdminRestriction;
  admin.menus = {"*"};
  admin.hash = "$";  // stands for the hash while the other fields are checked
  if (std::string why = dbs::check_user(admin); !why.empty()) return usage_error("init", why, io);
  // The password is settled first: a mistake in it leaves no half-made installation behind.
  // Without a password file and without a terminal to ask at, the installation starts with
  // no user; dbtool user add makes one later.
  std::string password, error;
  // A password file takes precedence: when one is named, nothing is asked at the terminal.
  const std::string password_file = a.get("admin-password-file");
  if (!password_file.empty()) {
    if (!read_password_file(password_file, password, error)) {
      io.err << "dbtool init: " << error << "\n";
      return kExitFinding;
    }
  } else if (plat::can_ask_password()) {
    if (!ask_new_password(admin.name, password, error)) {
      io.err << "dbtool init: " << error << "\n";
      return kExitFinding;
    }
  }
  // An empty password skips this check and means that no first user is made.
  if (!password.empty() && !(error = password_problem(password)).empty()) {
    io.err << "dbtool init: " << error << "\n";
    return kExitFinding;
  }
  InitResult r = init_installation(root, prefix, ports);
  // A refused installation also carries an error text, so this one test covers it.
  if (!r.error.empty()) {
    io.err << "dbtool init: " << r.error << "\n";
    return kExitFinding;
  }
  std::string user_note = "no user yet (add one with dbtool user add NAME " + root + ")";
  if (!password.empty()) {
    // The installation is complete by now and stays in place when adding the user fails.
    if (!add_installation_user(root, prefix, admin, password, error)) {
      io.err << "dbtool init: first user: " << error << "\n";
      return kExitFinding;
    }
    user_note = "the first user " + admin.name;
  }
  io.out << "Installation laid out in " << root << ": system files in " << sys_dir(root) << " ("
         << r.messages << " messages, " << ports << " ports, the dictionary and its screen "
         << kDictionaryScreen << ", " << user_note << "), blocks go to " << data_dir(root)
         << ".\n";
  return kExitOk;
}

}  // namespace dbtool
