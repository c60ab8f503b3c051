// dbtool demo: an installation with the demo application and its generated records.
#include <filesystem>
#include <fstream>
#include <ostream>

#include "sysfiles/named_file.h"
#include "sysfiles/screen_format.h"
#include "tools/app_text.h"
#include "tools/dbtool.h"
#include "tools/demo_app.h"
#include "tools/installation.h"
#include "tools/users_admin.h"

namespace dbtool {

namespace {

// A user account of the demo: the sign-on name and the restriction code stored in its user record.
struct DemoUser {
  const char* name;
  int restriction;
};
constexpr DemoUser kDemoUsers[] = {{"DEMO", 0}, {"CHIEF", 5}};

// For a text of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the result
// is empty. "MAIN  " has its last character at 3 and keeps 4.
std::string trimmed(const std::string& s) { return s.substr(0, s.find_last_not_of(' ') + 1); }

// The demo's screens and reports as their files hold them (the files have loaded, so they
// parse).
std::vector<FormatText> demo_formats() {
  std::vector<FormatText> out;
  for (const auto& file : demo_app_files()) {
    FormatText f;
    TextProblem problem;
    // Dictionary texts (kind 'D') describe no format and are skipped. A text that does not parse
    // is left out without a message.
    if (text_kind(file.text) != 'D' && parse_format_text(file.text, f, problem)) {
      out.push_back(std::move(f));
    }
  }
  return out;
}

bool write_text_file(const std::string& path, const std::string& text, std::string& error) {
  // Binary mode keeps the line ends of `text` exactly as given.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) error = "cannot write " + path;
  return static_cast<bool>(out);
}

}  // namespace

// Runs in a fixed order: input and generated records, the bare installation, the application's
// texts, the data files with their locations, the menu files, then the users. The first failure
// returns kExitFinding and does not remove what earlier steps wrote.
int cmd_demo(const Invocation& in, ToolIo& io) {
  const std::string& root = in.root;
  // The demo uses an empty prefix, so its data files are named by the block code alone.
  const std::string prefix;
  std::string error;

  // The password is read first: a file that does not do lays out nothing.
  std::string password;
  if (in.args.has("password-file") &&
      !read_password_file(in.args.get("password-file"), password, error)) {
    io.err << "dbtool demo: " << error << "\n";
    return kExitFinding;
  }
  // The records are generated before init_installation runs, so a failure here comes before
  // anything is laid out.
  std::vector<DemoData> data;
  if (!demo_data(data, error)) {
    io.err << "dbtool demo: " << error << "\n";
    return kExitFinding;
  }
  InitResult init = init_installation(root, prefix, 16);
  if (!init.error.empty()) {
    io.err << "dbtool demo: " << init.error << "\n";
    return kExitFinding;
  }

  LoadCounts loaded;
  LoadProblem problem;
  if (!load_app_files(root, prefix, demo_app_files(), loaded, problem)) {
    io.err << "dbtool demo: ";
    if (!problem.file.empty()) {
      io.err << "the demo's " << problem.file;
      if (problem.line > 0) io.err << ":" << problem.line;
      io.err << ": ";
    }
    io.err << problem.reason << "\n";
    return kExitFinding;
  }
  ScopedFile locations;
  if (!open_system_file(locations, root, prefix, dbs::kLocationFileCode, error)) {
    io.err << "dbtool demo: " << error << "\n";
    return kExitFinding;
  }
  RawRecord location(dbs::kLocationRecordLength);
  for (const auto& d : data) {
    const std::string path = data_dir(root) + "/" + prefix + d.code;
    if (!create_file_pair(path, d.layout.key_length, error)) {
      io.err << "dbtool demo: " << error << "\n";
      return kExitFinding;
    }
    // Opened anew for each block, so one block's pair is closed before the next is made.
    ScopedFile file;
    if (!open_pair(file, path, d.layout.record_length, d.layout.key_length, error)) {
      io.err << "dbtool demo: " << error << "\n";
      return kExitFinding;
    }
    RawRecord rec(d.layout.record_length);
    // The key is cut from the record's own text by the layout, which keeps the index entry and the
    // stored key fields in agreement.
    for (const auto& text : d.records) add_raw(file, rec, text, d.layout.key_of(text));
    dbs::close_indexed(file);
    // Added only after the pair is filled and closed, with the number of records as its count;
    // dbtool check compares that count with the live records. "DATA" has to name the same
    // directory as data_dir(root) above, because commands such as create find the pair through
    // this record.
    add_raw(locations, location,
            location_record(prefix, d.code, "DATA", static_cast<long>(d.records.size())),
            location_key(prefix, d.code));
  }
  dbs::close_indexed(locations);

  // The menu goes into SYS, the command file into the root, where the menu's entry runs it.
  for (const AppFile& f : demo_setup_files()) {
    const std::string dir = f.name == "MAIN.MNU" ? sys_dir(root) : root;
    if (!write_text_file(dir + "/" + f.name, f.text, error)) {
      io.err << "dbtool demo: " << error << "\n";
      return kExitFinding;
    }
  }
  std::string users_note = "No users yet: add them with dbtool user add NAME " + root + ".\n";
  // Accounts are made only when there is a password to give them; otherwise the closing text tells
  // how to add users.
  if (!password.empty()) {
    users_note = "Users:";
    for (const DemoUser& u : kDemoUsers) {
      dbs::UserRecord user;
      user.name = u.name;
      user.restriction = u.restriction;
      // MAIN is the menu written to the SYS directory just above, so the users are added after it
      // exists.
      user.menus = {"MAIN"};
      if (!add_installation_user(root, prefix, user, password, error)) {
        io.err << "dbtool demo: user " << u.name << ": " << error << "\n";
        return kExitFinding;
      }
      users_note += std::string(" ") + u.name + " (restriction code " +
                    std::to_string(u.restriction) + ")";
    }
    users_note += ", both with the password of the password file.\n";
  }

  io.out << "Demo installation laid out in " << root << ":\n";
  // Matched to `data` by position, so this list must keep the order and the length of what
  // demo_data delivers; another block needs another entry here, or what[k] reads past the end.
  const char* what[] = {"customers", "parts", "order lines"};
  const std::vector<FormatText> formats = demo_formats();
  std::string notes, reports;
  for (size_t k = 0; k < data.size(); ++k) {
    std::string screens;
    int count = 0;
    for (const auto& f : formats) {
      if (f.what != 'S' || f.block != data[k].code) continue;
      screens += " " + trimmed(f.name);
      ++count;
      // The first record of a format is its header, which holds the screen's password and its
      // restricted flag at fixed offsets.
      const std::string& header = f.records.front();
      // This is the screen's own password and hides the users' password of the outer scope. A
      // screen without one is listed but gets no note.
      std::string password = trimmed(header.substr(dbs::kSfPasswordOffset, dbs::kSfPasswordWidth));
      if (password.empty()) continue;
      notes += "Screen " + trimmed(f.name) + " of " + f.block +
               (header[dbs::kSfRestrictedOffset] == 'Y' ? " shows every record; its" : ": its") +
               " password is " + password + ".\n";
    }
    io.out << "  " << data[k].code << "  " << data[k].records.size() << " " << what[k]
           << (count == 1 ? ", screen" : ", screens") << screens << "\n";
  }
  for (const auto& f : formats) {
    // Reports are gathered over all blocks into one line, so the block code goes before each name,
    // with commas between the entries.
    if (f.what == 'R') reports += (reports.empty() ? "" : ", ") + f.block + " " + trimmed(f.name);
  }
  io.out << "  A13B  the dictionary itself, screen DICT\n"
         << notes << "Reports: " << reports << " (command R).\n"
         << "Menu MAIN is " << sys_dir(root) << "/MAIN.MNU. " << users_note
         << "Start it with: dbmenu --root " << root
         << " (or a single program: dbtool run dbrun --root " << root << " --block CUST)\n";
  return kExitOk;
}

}  // namespace dbtool
