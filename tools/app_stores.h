// app_stores: the three stores an application lives in (the dictionary A13B, the screen
// formats A19B, the report formats A18B), read whole, and an application's text files
// (app_text.h) loaded into them.
//
// Invariant of the load: every file is parsed and checked against the dictionary it will
// meet (the files' own dictionaries first, the installation's for blocks without one) before
// the first record is written, so a refused load leaves the stores as they were. A loaded
// block's dictionary and each loaded format replace every stored record of the same block
// (or block and name); records are added in the order the files are given, dictionaries
// before formats, each file's records in key order, so the same files in the same order lay
// out the same bytes.
#pragma once

#include <string>
#include <vector>

#include "tools/app_text.h"
#include "tools/installation.h"

namespace dbtool {

// A stored record with its key (the text at the store's key offset).
struct StoredRecord {
  std::string key;
  std::string text;
};

struct AppStores {
  ScopedFile dict, screens, reports;
  std::vector<StoredRecord> dict_records, screen_records, report_records;  // in key order
};

// Opens the three stores of the installation and reads their records. False with `error`
// when one cannot be opened.
bool open_app_stores(const std::string& root, const std::string& prefix, AppStores& stores,
                     std::string& error);
void close_app_stores(AppStores& stores);

// The texts of the records whose key starts with the 4-character block code, in key order.
std::vector<std::string> block_records(const std::vector<StoredRecord>& all,
                                       const std::string& block);

// One text file of an application: its file name (the extension .dict, .screen or .report
// says what it holds; others are not given here) and its contents.
struct AppFile {
  std::string name;
  std::string text;
};

// Why a load was refused: the file and line (0 for the file as a whole) and what is wrong,
// or, with `file` empty, the installation's stores that could not be opened.
struct LoadProblem {
  std::string file;
  int line = 0;
  std::string reason;
};

struct LoadCounts {
  int dictionaries = 0, screens = 0, reports = 0;
};

// Loads the files into the installation. False with `problem`, nothing written, when a file
// does not parse, its heading contradicts its extension, a dictionary or format comes twice,
// or a format names fields its block's dictionary lacks.
bool load_app_files(const std::string& root, const std::string& prefix,
                    const std::vector<AppFile>& files, LoadCounts& counts, LoadProblem& problem);

}  // namespace dbtool
