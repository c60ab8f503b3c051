// change_history: the change-history file "A12B", one record per changed field of a Change.
//
// The file is opened by the first record a Change logs and closed at the end of that Change,
// so it holds no handle between commands. Each record's key is a sequence number taken from
// the counter "A12B" of the counter file (next_counter); a missing counter record means
// nothing can be logged.
//
// Change-history record (195 characters, then CR LF; key = sequence number, 6 characters):
//
//   OFFSET  SIZE  DESCRIPTION
//        0     6  record prefix: the changed record's prefix at the time of the change
//        6     6  sequence number, the key ("%6ld" from the counter)
//       12     6  port ID from the call block, "%-6.6s"
//       18     4  user identification (call block offset 56), "%-4.4s"
//       22     8  time of day "%2d:%02d:%02d" (a leading zero of the hours is a blank)
//       30     6  date YYMMDD from the call block's date parts
//       36    20  data file path from the call block, "%-20.20s"
//       56     8  field name from the history list, "%-8.8s"
//       64     1  command letter ('C')
//       65    30  the record's key text, "%-30.30s"
//       95    50  old value, "%-50.50s"
//      145    50  new value, "%-50.50s"
#pragma once

#include <string>

#include "storage/ixfile.h"
#include "sysfiles/named_file.h"

namespace dbrun {

inline constexpr const char* kHistoryFileCode = "A12B";
inline constexpr const char* kHistoryCounter = "A12B";
inline constexpr int kHistoryRecordLength = 195;
inline constexpr int kHistoryKeyLength = 6;

inline constexpr int kHistPrefixOffset = 0, kHistPrefixSize = 6;
inline constexpr int kHistSequenceOffset = 6, kHistSequenceSize = 6;
inline constexpr int kHistPortOffset = 12, kHistPortSize = 6;
inline constexpr int kHistUserOffset = 18, kHistUserSize = 4;
inline constexpr int kHistTimeOffset = 22, kHistTimeSize = 8;
inline constexpr int kHistDateOffset = 30, kHistDateSize = 6;
inline constexpr int kHistDataFileOffset = 36, kHistDataFileSize = 20;
inline constexpr int kHistFieldNameOffset = 56, kHistFieldNameSize = 8;
inline constexpr int kHistCommandOffset = 64, kHistCommandSize = 1;
inline constexpr int kHistKeyOffset = 65, kHistKeySize = 30;
inline constexpr int kHistOldOffset = 95, kHistOldSize = 50;
inline constexpr int kHistNewOffset = 145, kHistNewSize = 50;

// What one logged change carries besides what the call block gives.
struct HistoryEntry {
  std::string prefix;      // the record prefix
  std::string field_name;  // from the history list
  char command = 'C';
  std::string key;
  std::string old_value;
  std::string new_value;
};

struct ChangeHistoryState {
  dbs::IxFile file;
  bool open = false;
  std::string time;  // time and date of the Change being logged; all its records share them
  std::string date;
};

ChangeHistoryState& change_history_state();
void change_history_reset();

// Takes the time of day and the date that every record of this Change carries.
void history_begin();

// Adds one record: opens "A12B" if needed and takes the next sequence number. Returns false
// (nothing written) when the counter "A12B" is missing or exhausted. File failures end
// through fatal as every file operation does.
bool history_add(const HistoryEntry& entry);

// Closes "A12B" when this Change opened it.
void history_end();

// The 195-character record text of an entry with sequence `sequence` (6 characters).
std::string history_record(const HistoryEntry& entry, const std::string& sequence);

}  // namespace dbrun
