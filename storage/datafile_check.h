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
// counted. When the records are out of step with their line ends (a line made longer or
// shorter by an editor, or LF line ends), the first line at fault comes first, with its
// line number and byte offset: every problem after it follows from it.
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
  // The first line that is not one record (reclen bytes, then CR LF): its 1-based number,
  // its byte offset and its length with its line end; 0 / -1 / 0 when every line is one.
  int64_t bad_line = 0;
  int64_t bad_line_offset = -1;
  int64_t bad_line_length = 0;
  bool bad_line_lf_only = false;      // that line is a record ended by LF alone

  int64_t problem_count() const { return static_cast<int64_t>(findings.size()) + more_findings; }
};

// The first line of the data file at `data_path` that is not one whole record (reclen
// bytes and CR LF); a last line left open counts as one. Fills the bad_line fields of
// `result`; false when every line is a record or the file cannot be read.
bool find_bad_line(const char* data_path, int reclen, DataFileCheck& result);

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
