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

#include "storage/ixfile.h"
#include "sysfiles/dictionary.h"
#include "sysfiles/report_format.h"
#include "sysfiles/screen_format.h"
#include "tools/app_text.h"
#include "tools/dbtool.h"
#include "tools/installation.h"

namespace dbtool {

namespace {

namespace fs = std::filesystem;

// Every record of a system file in key order, with its key (which lies in the record at
// `key_offset`).
struct StoredRecord {
  std::string key;
  std::string text;
};

std::vector<StoredRecord> read_all(dbs::IxFile& file, int reclen, int keylen, int key_offset) {
  std::vector<StoredRecord> out;
  RawRecord rec(reclen);
  dbs::rewind_file(file);
  while (dbs::read_next(file, rec.fields()) == 0) {
    std::string text = rec.text();
    out.push_back({text.substr(static_cast<size_t>(key_offset), static_cast<size_t>(keylen)),
                   text});
  }
  return out;
}

struct SystemStores {
  ScopedFile dict, screens, reports;
  std::vector<StoredRecord> dict_records, screen_records, report_records;
};

bool open_stores(const std::string& root, const std::string& prefix, SystemStores& s,
                 std::string& error) {
  if (!open_system_file(s.dict, root, prefix, dbs::kDictionaryFileCode, error) ||
      !open_system_file(s.screens, root, prefix, dbs::kScreenFormatCode, error) ||
      !open_system_file(s.reports, root, prefix, dbs::kReportFormatCode, error)) {
    return false;
  }
  s.dict_records = read_all(s.dict, dbs::kDictRecordLength, dbs::kDictKeyLength,
                            dbs::kDictBlockOffset);
  s.screen_records = read_all(s.screens, dbs::kScreenFormatRecordLength,
                              dbs::kScreenFormatKeyLength, dbs::kSfBlockOffset);
  s.report_records = read_all(s.reports, dbs::kReportFormatRecordLength,
                              dbs::kReportFormatKeyLength, dbs::kRfBlockOffset);
  return true;
}

void close_stores(SystemStores& s) {
  dbs::close_indexed(s.reports);
  dbs::close_indexed(s.screens);
  dbs::close_indexed(s.dict);
}

std::vector<std::string> block_records(const std::vector<StoredRecord>& all,
                                       const std::string& block) {
  std::vector<std::string> out;
  for (const auto& r : all) {
    if (r.key.compare(0, 4, block) == 0) out.push_back(r.text);
  }
  return out;
}

// The formats of one block: name -> records in key order.
std::map<std::string, std::vector<std::string>> formats_of(const std::vector<StoredRecord>& all,
                                                           const std::string& block) {
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& r : all) {
    if (r.key.compare(0, 4, block) == 0) out[r.key.substr(4, 6)].push_back(r.text);
  }
  return out;
}

bool write_file(const fs::path& path, const std::string& text, std::string& error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) error = "cannot write " + path.string();
  return static_cast<bool>(out);
}

bool read_file(const fs::path& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  return !in.bad();
}

// Deletes every record whose key starts with `key_prefix`, then adds `records` (their keys at
// `key_offset`).
void replace_records(dbs::IxFile& file, const std::vector<StoredRecord>& stored,
                     const std::string& key_prefix, const std::vector<std::string>& records,
                     int reclen, int keylen, int key_offset) {
  for (const auto& r : stored) {
    if (r.key.compare(0, key_prefix.size(), key_prefix) == 0) {
      dbs::delete_by_key(file, r.key.c_str());
    }
  }
  RawRecord rec(reclen);
  for (const auto& text : records) {
    add_raw(file, rec, text,
            std::string_view(text).substr(static_cast<size_t>(key_offset),
                                          static_cast<size_t>(keylen)));
  }
}

}  // namespace

int cmd_export_app(const Invocation& in, ToolIo& io) {
  std::string error;
  SystemStores stores;
  if (!open_stores(in.root, in.prefix, stores, error)) {
    io.err << "dbtool export-app: " << error << "\n";
    return kExitFinding;
  }
  close_stores(stores);
  std::vector<std::string> blocks;
  for (size_t k = 2; k < in.args.positional.size(); ++k) {
    std::string code = block_code(in.args.positional[k]);
    if (std::find(blocks.begin(), blocks.end(), code) == blocks.end()) blocks.push_back(code);
  }
  if (blocks.empty()) {
    std::set<std::string> all;
    for (const auto* list : {&stores.dict_records, &stores.screen_records, &stores.report_records}) {
      for (const auto& r : *list) all.insert(r.key.substr(0, 4));
    }
    blocks.assign(all.begin(), all.end());
  }
  const fs::path dir = in.args.positional[1];
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!fs::is_directory(dir)) {
    io.err << "dbtool export-app: cannot make the directory " << dir.string() << "\n";
    return kExitFinding;
  }
  int files = 0;
  for (const auto& block : blocks) {
    std::vector<std::string> dict = block_records(stores.dict_records, block);
    auto screens = formats_of(stores.screen_records, block);
    auto reports = formats_of(stores.report_records, block);
    if (dict.empty() && screens.empty() && reports.empty()) {
      io.err << "dbtool export-app: block " << block << " has no dictionary, screen or report\n";
      return kExitFinding;
    }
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
    const std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() && (ext == ".dict" || ext == ".screen" || ext == ".report")) {
      paths.push_back(entry.path());
    }
  }
  std::sort(paths.begin(), paths.end());
  if (paths.empty()) {
    io.err << "dbtool import-app: " << dir.string()
           << " holds no .dict, .screen or .report file\n";
    return kExitFinding;
  }

  // Read and check everything before anything is written.
  std::map<std::string, DictText> dicts;
  std::map<std::string, std::string> dict_file;
  std::vector<FormatText> formats;
  std::vector<std::string> format_file;
  std::map<std::string, std::string> format_seen;  // what + block + name -> file
  auto refuse = [&](const std::string& file, int line, const std::string& reason) {
    io.err << "dbtool import-app: " << file;
    if (line > 0) io.err << ":" << line;
    io.err << ": " << reason << "; nothing imported\n";
    return kExitFinding;
  };
  for (const auto& path : paths) {
    const std::string file = path.filename().string();
    std::string text;
    if (!read_file(path, text)) return refuse(file, 0, "cannot be read");
    TextProblem problem;
    const std::string ext = path.extension().string();
    if (ext == ".dict") {
      DictText d;
      if (!parse_dict_text(text, d, problem)) return refuse(file, problem.line, problem.reason);
      if (dicts.count(d.block)) {
        return refuse(file, 0, "the dictionary of block " + d.block + " is also in " +
                                   dict_file[d.block]);
      }
      dict_file[d.block] = file;
      dicts[d.block] = std::move(d);
    } else {
      FormatText f;
      if (!parse_format_text(text, f, problem)) return refuse(file, problem.line, problem.reason);
      if ((ext == ".screen") != (f.what == 'S')) {
        return refuse(file, 0, "its heading does not match its extension " + ext);
      }
      const std::string id = std::string(1, f.what) + f.block + f.name;
      if (auto [it, fresh] = format_seen.emplace(id, file); !fresh) {
        return refuse(file, 0,
                      std::string(f.what == 'S' ? "screen " : "report ") + f.block + " " +
                          f.name + " is also in " + it->second);
      }
      formats.push_back(std::move(f));
      format_file.push_back(file);
    }
  }

  std::string error;
  SystemStores stores;
  if (!open_stores(in.root, in.prefix, stores, error)) {
    io.err << "dbtool import-app: " << error << "\n";
    return kExitFinding;
  }
  std::map<std::string, FieldTable> tables;
  auto fields_of = [&](const std::string& block) -> const FieldTable& {
    auto it = tables.find(block);
    if (it != tables.end()) return it->second;
    auto d = dicts.find(block);
    return tables[block] = field_table(d != dicts.end() ? d->second.records
                                                        : block_records(stores.dict_records, block));
  };
  for (size_t k = 0; k < formats.size(); ++k) {
    const FormatText& f = formats[k];
    TextProblem problem;
    bool sound = f.what == 'S' ? check_screen_text(f, fields_of(f.block), problem)
                               : check_report_text(f, fields_of(f.block), problem);
    if (!sound) {
      close_stores(stores);
      return refuse(format_file[k], problem.line, problem.reason);
    }
  }

  for (const auto& [block, d] : dicts) {
    replace_records(stores.dict, stores.dict_records, block, d.records, dbs::kDictRecordLength,
                    dbs::kDictKeyLength, dbs::kDictBlockOffset);
  }
  int screens = 0, reports = 0;
  for (const auto& f : formats) {
    if (f.what == 'S') {
      replace_records(stores.screens, stores.screen_records, f.block + f.name, f.records,
                      dbs::kScreenFormatRecordLength, dbs::kScreenFormatKeyLength,
                      dbs::kSfBlockOffset);
      ++screens;
    } else {
      replace_records(stores.reports, stores.report_records, f.block + f.name, f.records,
                      dbs::kReportFormatRecordLength, dbs::kReportFormatKeyLength,
                      dbs::kRfBlockOffset);
      ++reports;
    }
  }
  close_stores(stores);
  io.out << "Imported " << dicts.size() << (dicts.size() == 1 ? " dictionary, " : " dictionaries, ")
         << screens << (screens == 1 ? " screen, " : " screens, ") << reports
         << (reports == 1 ? " report" : " reports") << " from " << dir.string() << "\n";
  return kExitOk;
}

}  // namespace dbtool
