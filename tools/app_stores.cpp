/*
 * Reads the three stores of an installation into memory and loads an application's text files into
 * them. The load runs in stages: parse each file, open the stores, check each format against its
 * block's dictionary, then write. Only the last stage changes a store, and each earlier one can
 * end the load with a problem. Writing deletes the old records by the keys in the lists read at
 * opening, so those lists must come from the same open files.
 */
#include "tools/app_stores.h"

#include <filesystem>
#include <map>

#include "storage/ixfile.h"
#include "sysfiles/dictionary.h"
#include "sysfiles/report_format.h"
#include "sysfiles/screen_format.h"

namespace dbtool {

namespace {

// Every record of a system file in key order, with its key (which lies in the record at
// `key_offset`).
std::vector<StoredRecord> read_all(dbs::IxFile& file, int reclen, int keylen, int key_offset) {
  std::vector<StoredRecord> out;
  RawRecord rec(reclen);
  dbs::rewind_file(file);
  while (dbs::read_next(file, rec.fields()) == 0) {
    std::string text = rec.text();
    // The key is a copy of `keylen` characters from inside the record, so a caller can later find
    // or delete the record without knowing the layout.
    out.push_back({text.substr(static_cast<size_t>(key_offset), static_cast<size_t>(keylen)),
                   text});
  }
  return out;
}

// Deletes every record whose key starts with `key_prefix`, then adds `records` (their keys at
// `key_offset`).
void replace_records(dbs::IxFile& file, const std::vector<StoredRecord>& stored,
                     const std::string& key_prefix, const std::vector<std::string>& records,
                     int reclen, int keylen, int key_offset) {
  for (const auto& r : stored) {
    // The prefix length decides how much goes: a 4-character block code takes the block's whole
    // dictionary, while block and name together, 10 characters, take one format and leave the
    // block's others alone.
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

bool open_app_stores(const std::string& root, const std::string& prefix, AppStores& s,
                     std::string& error) {
  if (!open_system_file(s.dict, root, prefix, dbs::kDictionaryFileCode, error) ||
      !open_system_file(s.screens, root, prefix, dbs::kScreenFormatCode, error) ||
      !open_system_file(s.reports, root, prefix, dbs::kReportFormatCode, error)) {
    return false;
  }
  // These lists are a picture of the stores at opening. They do not follow later writes, and the
  // load relies on that when it walks them while deleting.
  s.dict_records = read_all(s.dict, dbs::kDictRecordLength, dbs::kDictKeyLength,
                            dbs::kDictBlockOffset);
  s.screen_records = read_all(s.screens, dbs::kScreenFormatRecordLength,
                              dbs::kScreenFormatKeyLength, dbs::kSfBlockOffset);
  s.report_records = read_all(s.reports, dbs::kReportFormatRecordLength,
                              dbs::kReportFormatKeyLength, dbs::kRfBlockOffset);
  return true;
}

void close_app_stores(AppStores& s) {
  dbs::close_indexed(s.reports);
  dbs::close_indexed(s.screens);
  dbs::close_indexed(s.dict);
}

std::vector<std::string> block_records(const std::vector<StoredRecord>& all,
                                       const std::string& block) {
  std::vector<std::string> out;
  for (const auto& r : all) {
    // The whole first 4 characters are compared, so `block` must come blank padded: "AB" matches
    // nothing, "AB  " matches the records of block AB.
    if (r.key.compare(0, 4, block) == 0) out.push_back(r.text);
  }
  return out;
}

bool load_app_files(const std::string& root, const std::string& prefix,
                    const std::vector<AppFile>& files, LoadCounts& counts,
                    LoadProblem& problem) {
  counts = LoadCounts{};
  // Fills `problem` and gives false, so that a refusal is a single return statement. Once the
  // stores are open, they must be closed before it is called.
  auto refuse = [&](const std::string& file, int line, const std::string& reason) {
    problem = {file, line, reason};
    return false;
  };

  // Read and check everything before anything is written.
  std::vector<DictText> dicts;
  std::map<std::string, std::string> dict_file;  // block -> file
  std::vector<FormatText> formats;
  std::vector<std::string> format_file;
  std::map<std::string, std::string> format_seen;  // what + block + name -> file
  for (const AppFile& file : files) {
    const std::string ext = std::filesystem::path(file.name).extension().string();
    TextProblem parse;
    if (ext == ".dict") {
      DictText d;
      if (!parse_dict_text(file.text, d, parse)) return refuse(file.name, parse.line, parse.reason);
      // emplace keeps the first entry when the block is already there, so `it->second` is the
      // earlier file, which the message names.
      if (auto [it, fresh] = dict_file.emplace(d.block, file.name); !fresh) {
        return refuse(file.name, 0,
                      "the dictionary of block " + d.block + " is also in " + it->second);
      }
      dicts.push_back(std::move(d));
    } else if (ext == ".screen" || ext == ".report") {
      FormatText f;
      if (!parse_format_text(file.text, f, parse)) {
        return refuse(file.name, parse.line, parse.reason);
      }
      // Both sides are true for a screen and both false for a report; a ".screen" file headed
      // "report" makes them differ and is refused.
      if ((ext == ".screen") != (f.what == 'S')) {
        return refuse(file.name, 0, "its heading does not match its extension " + ext);
      }
      // Block and name are padded to 4 and 6 characters, so the joined text cannot mean two
      // different pairs. The leading letter lets a screen and a report share block and name.
      const std::string id = std::string(1, f.what) + f.block + f.name;
      if (auto [it, fresh] = format_seen.emplace(id, file.name); !fresh) {
        return refuse(file.name, 0,
                      std::string(f.what == 'S' ? "screen " : "report ") + f.block + " " +
                          f.name + " is also in " + it->second);
      }
      formats.push_back(std::move(f));
      // Kept in step with `formats`: entry k names the file of format k, for the check below.
      format_file.push_back(file.name);
    } else {
      return refuse(file.name, 0, "is not a .dict, .screen or .report file");
    }
  }

  std::string error;
  AppStores stores;
  if (!open_app_stores(root, prefix, stores, error)) return refuse("", 0, error);
  std::map<std::string, FieldTable> tables;
  // Finds a block's fields once and keeps them. A dictionary among the loaded files wins over the
  // stored one, since it is the one the format will meet afterwards. The reference stays good
  // because a map does not move its elements when others are added.
  auto fields_of = [&](const std::string& block) -> const FieldTable& {
    auto it = tables.find(block);
    if (it != tables.end()) return it->second;
    for (const auto& d : dicts) {
      if (d.block == block) return tables[block] = field_table(d.records);
    }
    return tables[block] = field_table(block_records(stores.dict_records, block));
  };
  for (size_t k = 0; k < formats.size(); ++k) {
    const FormatText& f = formats[k];
    TextProblem check;
    bool sound = f.what == 'S' ? check_screen_text(f, fields_of(f.block), check)
                               : check_report_text(f, fields_of(f.block), check);
    if (!sound) {
      close_app_stores(stores);
      return refuse(format_file[k], check.line, check.reason);
    }
  }

  for (const auto& d : dicts) {
    replace_records(stores.dict, stores.dict_records, d.block, d.records, dbs::kDictRecordLength,
                    dbs::kDictKeyLength, dbs::kDictBlockOffset);
    ++counts.dictionaries;
  }
  for (const auto& f : formats) {
    if (f.what == 'S') {
      replace_records(stores.screens, stores.screen_records, f.block + f.name, f.records,
                      dbs::kScreenFormatRecordLength, dbs::kScreenFormatKeyLength,
                      dbs::kSfBlockOffset);
      ++counts.screens;
    } else {
      replace_records(stores.reports, stores.report_records, f.block + f.name, f.records,
                      dbs::kReportFormatRecordLength, dbs::kReportFormatKeyLength,
                      dbs::kRfBlockOffset);
      ++counts.reports;
    }
  }
  close_app_stores(stores);
  return true;
}

}  // namespace dbtool
