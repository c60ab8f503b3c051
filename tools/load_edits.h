// load_edits: the field edits of data entry run over records that come from outside (dbtool
// load), so that a loaded record holds what a user could have typed on a screen, in the form
// data entry stores.
//
// A session loads the block's dictionary tables as the runtime does and opens its lookup
// blocks. edit_record then works on one record text as an Add on a screen would: field by
// field in field-number order, each field given by the caller is set to the caller's value
// when it is reached (a lookup copy made by an earlier field is typed over, as a user who
// types the field afterwards does), and its edit runs; the edit may rewrite it into its stored
// form and its lookup copies may fill later fields. Fields the caller did not give are left
// as they are and run no edit. A refusal stands unless the field's override flag is N (data
// entry then accepts the value silently); nobody is there to override it with Y.
//
// A stored date (YYMMDD, as "%2d%2d%2d") read again by the date edit is taken as MMDDYY
// when its year is below 80. So that a dump loads back unchanged, a date value that the edit
// refuses but that is exactly the stored form of a valid date is kept as it stands, and so is
// one in which a pair is blank-filled the way only the stored form writes it (" 3" and not
// "03" in a month or day); data entry likewise leaves a stored date alone when a Change keeps it.
//
// The session uses the program-wide state of the layers below (call block, dictionary, open
// files); the current directory must be the installation's while it is open.
#pragma once

#include <string>
#include <vector>

#include "tools/block_layout.h"

namespace dbtool {

struct EditRefusal {
  int field = 0;         // the refusing field's number
  std::string value;     // its text before the edit, without leading and trailing blanks
  std::string code;      // message code, "E007"
  std::string argument;  // the message's argument, may be empty
};

// Loads the tables of block `code` and opens its lookup blocks, with the installation in
// the current directory laid out with `prefix`. False with `error` in words when the
// dictionary cannot be loaded or a lookup block cannot be opened.
bool open_load_edits(const std::string& prefix, const std::string& code, std::string& error);

// Runs the edits over `record` (the block's record length, as load placed it). `given`
// holds, by field number, whether the caller gave that field. True with the edited record,
// or false with `refusal` (record unchanged).
bool edit_record(const BlockLayout& layout, const std::vector<bool>& given, std::string& record,
                 EditRefusal& refusal);

// Frees the tables and closes the lookup blocks.
void close_load_edits();

}  // namespace dbtool
