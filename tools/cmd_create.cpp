// dbtool create: the empty file pair of a block the dictionary describes.
#include <cctype>
#include <filesystem>
#include <ostream>
#include <system_error>

#include "platform/dosfile.h"
#include "tools/dbtool.h"
#include "tools/installation.h"
#include "sysfiles/named_file.h"

namespace dbtool {

// Returns the message to show, or an empty string when the option is acceptable. A missing --dir
// is judged as its default, DATA.
std::string create_options_problem(const ParsedArgs& args) {
  // One directory below the installation, named as DOS names directories.
  const std::string dir = args.get("dir", "DATA");
  bool dir_ok = !dir.empty() && dir.size() <= 7;
  for (char c : dir) {
    // Dots and slashes fail this test, so a value such as "../X" cannot lead out of the
    // installation or name a nested directory.
    dir_ok = dir_ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-');
  }
  return dir_ok ? "" : "--dir takes a directory name of 1 to 7 letters or digits";
}

int cmd_create(const Invocation& in, ToolIo& io) {
  const std::string& code = in.code;
  const std::string& root = in.root;
  const std::string& prefix = in.prefix;
  const std::string dir = in.args.get("dir", "DATA");
  std::string error;
  if (find_system_file(code)) {
    io.err << "dbtool create: " << code << " is a system file; init makes it\n";
    return kExitFinding;
  }
  BlockLayout layout;
  if (!block_layout_of(root, prefix, code, layout, error)) {
    io.err << "dbtool create: " << error << "\n";
    return kExitFinding;
  }

  ScopedFile locations;
  if (!open_system_file(locations, root, prefix, dbs::kLocationFileCode, error)) {
    io.err << "dbtool create: " << error << "\n";
    return kExitFinding;
  }
  BlockLocation loc = locate_block(locations, root, prefix, code);
  // A location record already on file decides the path; --dir counts only for a block that has
  // none. With an empty prefix, CUST in DATA becomes root/DATA/CUST, to which the extensions are
  // added.
  std::string path = loc.found ? loc.path : root + "/" + dir + "/" + prefix + code;
  // Either half of the pair is enough to refuse, so a data file that lost its index is not
  // replaced by an empty one.
  if (plat::dos_exists(path + ".TXT") || plat::dos_exists(path + ".ISI")) {
    io.err << "dbtool create: the files of " << code << " exist already (" << path << ")\n";
    return kExitFinding;
  }
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(plat::host_path(path)).parent_path(),
                                      ec);
  // The pair is made before the location file is changed, so a failure here leaves no new record
  // pointing at files that were not made.
  if (!create_file_pair(path, layout.key_length, error)) {
    io.err << "dbtool create: " << error << "\n";
    return kExitFinding;
  }
  if (!loc.found) {
    RawRecord rec(dbs::kLocationRecordLength);
    add_raw(locations, rec, location_record(prefix, code, dir, 0), location_key(prefix, code));
  } else if (loc.count != 0) {
    // The new data file is empty: its record count starts again at 0.
    store_location_count(locations, prefix, code, 0);
  }
  dbs::close_indexed(locations);
  io.out << code << ": empty file pair " << path << ".TXT/.ISI made (record length "
         << layout.record_length << ", key length " << layout.key_length << ")\n";
  return kExitOk;
}

}  // namespace dbtool
