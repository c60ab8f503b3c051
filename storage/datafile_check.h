// datafile_check: verifies a data file against its index, reading both files directly (not
// through the file manager or the node cache) and never ending in fatal, whatever the bytes.
//
// Checked:
//   - the data file is a whole number of reclen + 2 byte records, optionally followed by one
//     Ctrl-Z, and every record ends in CR LF;
//   - the index is sound (index_check) and every entry points at the first byte of a live
//     record (byte 0 not NUL) inside the data file, whose key bytes, keylen of them from
//     key_offset in the record, equal the entry's key;
//   - every live record has exactly one index entry.
// The first problems are reported in words, with record positions and keys; the rest are
// counted.
//
// Used by tests and by the installation checks of the tools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dbs {

// Where the key fields begin in the records of the system's files: after the record prefix.
inline constexpr int kDefaultKeyOffset = 6;
inline constexpr int kDataCheckMaxFindings = 20;

struct DataFileCheck {
  bool ok = false;             // no problem found
  bool readable = false;       // the data file could be opened and read
  int64_t file_size = 0;
  int64_t records = 0;         // whole records in the data file
  int64_t live_records = 0;    // records whose byte 0 is not NUL
  int64_t blank_records = 0;
  bool closing_ctrl_z = false; // the file ends in one Ctrl-Z after the last record
  int64_t index_entries = 0;
  std::vector<std::string> findings;  // the first problems found, in words
  int64_t more_findings = 0;          // problems beyond those listed
};

// Checks the data file at DOS path data_path against the index at index_path. reclen is the
// record length without CR LF, keylen the index's key length (0 = the header's).
DataFileCheck check_data_file(const char* data_path, const char* index_path, int reclen,
                              int keylen, int key_offset = kDefaultKeyOffset);

// The result as text: a summary line, then one line per finding.
std::string data_file_check_report(const char* data_path, const DataFileCheck& result);

// check_data_file and its report; true when sound.
bool check_data_file(const char* data_path, const char* index_path, int reclen, int keylen,
                     std::string& report, int key_offset = kDefaultKeyOffset);

}  // namespace dbs
