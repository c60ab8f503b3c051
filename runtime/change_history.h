// change_history: the change-history file "A12B", one record per changed field of a Change.
//
// The file is opened by the first record a Change logs and closed at the end of that Change,
// so it holds no handle between commands. Each record's key is a sequence number taken from
// the counter "A12B" of the counter file (next_counter); a missing counter record means
// nothing can be logged.
//
// The record's layout is in sysfiles/history_record.h.
#pragma once

#include <string>

#include "storage/ixfile.h"
#include "sysfiles/history_record.h"
#include "sysfiles/named_file.h"

namespace dbrun {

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
