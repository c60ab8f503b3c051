// named_file: opening a system or application file by its four-character code. The name is
// the call block's file-name prefix followed by the code; the files of the system directory
// are found there, every other file in the directory that its record in the location file
// "A03B" names. The counter file "A05B" deals out numbers under one exclusive lock.
//
//   location file "A03B", record length 30, key length 7
//   OFFSET  SIZE  DESCRIPTION
//   0       6     record prefix
//   6       7     file name, the key: prefix + code, cut or blank-padded to 7
//   13      7     directory; its first blank-delimited word is used, followed by "\"
//   20      6     record count "%6ld" (kept up to date at program exit)
//   26      3     not used here
//   29      1     drive letter, blank = none
//
//   counter file "A05B", record length 506, key length 7
//   OFFSET  SIZE  DESCRIPTION
//   0       6     record prefix
//   6       7     counter name, the key
//   13      6     counter "%6ld"
//   19      487   not used here
//
// Fatal numbers (see storage/fatal.h):
//    4  open_named_file: the data or index file could not be opened (failed_path kept)
// 1003  open_named_file: a file name the location file does not know (after message A020)
//
// Program-wide state: the location and counter files this module opens on demand, in
// NamedFileState; named_file_reset() forgets them (after ixfile_reset closed their slots).
#pragma once

#include <string>

#include "storage/ixfile.h"

namespace dbs {

inline constexpr const char* kLocationFileCode = "A03B";
inline constexpr int kLocationRecordLength = 30;
inline constexpr int kLocationKeyLength = 7;
inline constexpr int kLocationNameOffset = 6;
inline constexpr int kLocationNameLength = 7;
inline constexpr int kLocationDirOffset = 13;
inline constexpr int kLocationDirLength = 7;
inline constexpr int kLocationCountOffset = 20;
inline constexpr int kLocationCountLength = 6;
inline constexpr int kLocationDriveOffset = 29;
inline constexpr const char* kCounterFileCode = "A05B";
inline constexpr int kCounterRecordLength = 506;
inline constexpr int kCounterKeyLength = 7;
inline constexpr int kCounterNameOffset = 6;
inline constexpr int kCounterNameLength = 7;
inline constexpr int kCounterValueOffset = 13;
inline constexpr int kCounterValueLength = 6;

struct NamedFileState {
  IxFile location_file;  // "A03B", opened on demand by locate_file_dir
  IxFile counter_file;   // "A05B", opened on demand by next_counter
};

NamedFileState& named_file_state();
void named_file_reset();

// The file-name prefix and the system directory of the call block, which name every file
// open_named_file opens.
std::string file_name_prefix();
std::string system_directory();

// True when code is 'A' followed by a two-digit number 0..22 other than 2, 4, 10, 11, 14,
// 15, 16, 17: the files that live in the system directory.
bool in_system_dir(const char* code);

// The directory of a location record (kLocationRecordLength characters): the first
// blank-delimited word of its directory field, cut at a NUL; empty when the field is blank.
std::string location_dir_word(const char* record);

// Looks the name (padded or cut to 7) up in the location file "A03B" and sets dir to the
// drive ("X:") and the first word of the directory plus "\" as present. Returns 0, or -1
// when the name is not in the file. Opens the location file in the system dir when needed.
int locate_file_dir(const char* name, std::string& dir);

// Opens the file given by a 4-character code: name = prefix + code in the system directory
// or the directory the location file gives. Unknown name: message A020 with the name, then
// fatal 1003. Registration failure: failed_path kept, fatal 4.
void open_named_file(const char* code, IxFile& file, int reclen, int keylen, const char* dext,
                     const char* iext);

// Counter record `key` of "A05B": copies its 6-character counter to out (7 bytes with NUL)
// and stores counter + 1 ("%6ld"). -1 when the record is absent or the counter would no
// longer fit in 6 digits (the record is then left unchanged).
int next_counter(const char* key, char* out);

}  // namespace dbs
