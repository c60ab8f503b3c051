// record_access: what the single-record commands (add_command.h, change_command.h,
// delete_command.h, inquire_command.h) share: the key entry, the access rules, the
// confirmation and result lines, and the hold of a record being changed or deleted.
//
// Key entry: the user types the key fields (items 1..key field count, data_entry.h), the
// composite-key builder runs when the block has one, and the record is read by key from the
// block's data file into the record FieldList.
//
// Access: a record is restricted for this user when its restriction code is nonzero, differs
// from the user's code and the screen's restricted-records flag is not 'Y'; restricted
// records are refused (A010) and skipped while browsing. A record whose hold flag is not 'Y'
// is being changed or deleted by another user.
//
// Holds: Change and Delete mark their record held ('N' at its first byte in the file) from
// the read until the command ends, and release it on every way out: the answer to the
// confirmation, every refusal after the hold, an abandon (F2, F1 at the first field), any
// other way through the restart point, and an orderly end of the program (hang-up, SIGTERM,
// exhausted key script) while the hold is taken. RecordHold is that guard.
//
// Counters of added, changed and deleted records are exit_state()'s (program/program_exit.h).
#pragma once

#include <string>

#include "storage/ixfile.h"

namespace dbrun {

// True when the current record (record prefix of the FieldList) is restricted for this user
// on the loaded screen.
bool record_is_restricted();

namespace record_access {

dbs::IxFile& data_file();
dbs::FieldList record_fields();
// The record prefix of the FieldList (hold flag, restriction code).
char* record_prefix();
char hold_flag();

// The key text the command works with: the caller's, or the block's own.
const char* key_of(const char* key_text);

std::string user_name();

// Runs the block's composite-key builder, when it has one.
void build_key();

// Key entry: the key fields typed, the composite key built, the record read by key.
// True when a record has that key.
bool key_entry(const char* key_text);

// Asks `question` on row 23 until the answer is Y or N; returns it.
char confirm(const char* question);

// The result line of a command done (row 24, paused, then cleared).
void success_line(const char* text);

// The line of a command not done, followed by the user's name (row 24, paused).
void refusal_line(const char* text);

void wait_for_enter();

// Clears the hold of the current record; a failure of the file layer is left to the way out
// that is already under way.
void release_hold();

// The hold of a Change or Delete: taken on the current record, released when the command
// leaves by any way, the orderly end of the program included.
// Taking the hold fails when another program took it since the record was read.
class RecordHold {
 public:
  RecordHold();
  ~RecordHold();
  RecordHold(const RecordHold&) = delete;
  RecordHold& operator=(const RecordHold&) = delete;

  bool taken() const { return taken_; }

 private:
  bool taken_ = false;
  int hook_ = -1;
};

// Writes the record prefix: free hold flag and `restriction` as "%3d".
void set_prefix(int restriction);

}  // namespace record_access
}  // namespace dbrun
