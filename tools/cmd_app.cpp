// dbtool export-app and import-app: an application's dictionary, screens and reports written
// as text files (app_text.h) and loaded back. The import reads and checks every file first and
// writes only when all of them are sound, so a refused import leaves the installation as it was.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <sstream>

#include "tools/app_stores.h"
#include "tools/app_text.h"
#include "tools/dbtool.h"
#include "tools/installation.h"

namespace dbtool {

namespace {

namespace fs = std::filesystem;

// The formats of one block: name -> records in key order.
std::map<std::string, std::vector<std::string>> formats_of(const std::vector<StoredRecord>& all,
                                                           const std::string& block) {
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& r : all) {
    // A key starts with the 4-character block code and the 6-character format name, so "CUSTMAIN
    // " puts its text under "MAIN  ", blanks included. Texts are appended in the order of `all`,
    // which therefore has to be in key order already.
    if (r.key.compare(0, 4, block) == 0) out[r.key.substr(4, 6)].push_back(r.text);
  }
  return out;
}

bool write_file(const fs::path& path, const std::string& text, std::string& error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  // The stream is tested after the close, because buffered text may fail to reach the disk only
  // then.
  if (!out) error = "cannot write " + path.string();
  return static_cast<bool>(out);
}

bool read_file(const fs::path& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  // An empty file sets the fail state of `s`, not of `in`, so it counts as read and gives an empty
  // text.
  return !in.bad();
}

}  // namespace

// Positional argument 1 is the directory and those from 2 on are block codes. The first failure
// ends the command with kExitFinding, and files written before it stay in the directory.
int cmd_export_app(const Invocation& in, ToolIo& io) {
  std::string error;
  AppStores stores;
  if (!open_app_stores(in.root, in.prefix, stores, error)) {
    io.err << "dbtool export-app: " << error << "\n";
    return kExitFinding;
  }
  // The records are held in the vectors of `stores`, so the files can be closed before any text is
  // written.
  close_app_stores(stores);
  std::vector<std::string> blocks;
  for (size_t k = 2; k < in.args.positional.size(); ++k) {
    std::string code = block_code(in.args.positional[k]);
    // A code given twice is taken once, in the order of first mention, so its files are neither
    // written nor counted again.
    if (std::find(blocks.begin(), blocks.end(), code) == blocks.end()) blocks.push_back(code);
  }
  if (blocks.empty()) {
    // With no blocks named, the codes come from all three stores, so a block that has only a
    // screen or a report is exported too. The set drops repeats and sorts the codes.
    std::set<std::string> all;
    for (const auto* list : {&stores.dict_records, &stores.screen_records, &stores.report_records}) {
      for (const auto& r : *list) all.insert(r.key.substr(0, 4));
    }
    blocks.assign(all.begin(), all.end());
  }
  const fs::path dir = in.args.positional[1];
  std::error_code ec;
  fs::create_directories(dir, ec);
  // Success is judged by whether the directory exists now, not by `ec`, so one that was there
  // before is fine.
  if (!fs::is_directory(dir)) {
    io.err << "dbtool export-app: cannot make the directory " << dir.string() << "\n";
    return kExitFinding;
  }
  int files = 0;
  for (const auto& block : blocks) {
    std::vector<std::string> dict = block_records(stores.dict_records, block);
    auto screens = formats_of(stores.screen_records, block);
    auto reports = formats_of(stores.report_records, block);
    // A block may lack any one or two of the three parts; only one with none of them, such as a
    // mistyped code, is refused.
    if (dict.empty() && screens.empty() && reports.empty()) {
      io.err << "dbtool export-app: block " << block << " has no dictionary, screen or report\n";
      return kExitFinding;
    }
    // The screen and report texts are rendered with the block's field table, which is built even
    // when the dictionary part is empty.
    FieldTable fields = field_table(dict);
    if (!dict.empty()) {
      if (!write_file(dir / dict_file_name(block), render_dict_text(block, dict), error)) break;
      ++files;
    }
    for (const auto& [name, records] : screens) {
      if (!write_file(dir / format_file_name('S', block, name),
                      render_screen_text(block, name, records, fields), error)) {
        break;
      }
      ++files;
    }
    for (const auto& [name, records] : reports) {
      if (!write_file(dir / format_file_name('R', block, name),
                      render_report_text(block, name, records, fields), error)) {
        break;
      }
      ++files;
    }
    // The breaks in the screen and report loops leave only those inner loops; the error text is
    // what carries a failure out to here and ends the loop over the blocks.
    if (!error.empty()) break;
  }
  if (!error.empty()) {
    io.err << "dbtool export-app: " << error << "\n";
    return kExitFinding;
  }
  io.out << files << (files == 1 ? " file" : " files") << " written to " << dir.string() << "\n";
  return kExitOk;
}

int cmd_import_app(const Invocation& in, ToolIo& io) {
  const fs::path dir = in.args.positional[1];
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    io.err << "dbtool import-app: " << dir.string() << " is not a directory\n";
    return kExitFinding;
  }
  std::vector<fs::path> paths;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    // The extension is compared as written, so "CUST.DICT" is passed over where "CUST.dict" is
    // taken. Subdirectories are not entered.
    const std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() && (ext == ".dict" || ext == ".screen" || ext == ".report")) {
      paths.push_back(entry.path());
    }
  }
  // Directory iteration has no specified order; sorting hands the files to load_app_files in the
  // same order on each run.
  std::sort(paths.begin(), paths.end());
  if (paths.empty()) {
    io.err << "dbtool import-app: " << dir.string()
           << " holds no .dict, .screen or .report file\n";
    return kExitFinding;
  }

  std::vector<AppFile> files;
  for (const auto& path : paths) {
    // Only the file name is kept, without its directory, and messages about the file use it.
    AppFile f{path.filename().string(), ""};
    if (!read_file(path, f.text)) {
      io.err << "dbtool import-app: " << f.name << ": cannot be read; nothing imported\n";
      return kExitFinding;
    }
    files.push_back(std::move(f));
  }
  LoadCounts n;
  LoadProblem problem;
  if (!load_app_files(in.root, in.prefix, files, n, problem)) {
    io.err << "dbtool import-app: ";
    // A problem without a file name concerns the load as a whole, so just its reason is shown.
    // Otherwise the line number is added when it is above 0, as in "CUST.dict:12: reason; nothing
    // imported".
    if (problem.file.empty()) {
      io.err << problem.reason << "\n";
    } else {
      io.err << problem.file;
      if (problem.line > 0) io.err << ":" << problem.line;
      io.err << ": " << problem.reason << "; nothing imported\n";
    }
    return kExitFinding;
  }
  io.out << "Imported " << n.dictionaries
         << (n.dictionaries == 1 ? " dictionary, " : " dictionaries, ") << n.screens
         << (n.screens == 1 ? " screen, " : " screens, ") << n.reports
         << (n.reports == 1 ? " report" : " reports") << " from " << dir.string() << "\n";
  return kExitOk;
}

}  // namespace dbtool
