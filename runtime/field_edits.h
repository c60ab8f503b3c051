// field_edits: the validation and normalisation rules that run on a field after the user
// typed it, when lookup copies are refreshed and in mass change. An edit either accepts the
// field (often rewriting it into its stored form) or leaves a message code and argument for
// the data-entry loop to show; nothing is shown here.
//
// apply_edit works on the runtime's block as the dictionary load built it: the field's text
// in the record FieldList (blank-padded to its width, NUL at the width) and its EditSpec.
// The caller passes what depends on the runtime's own state (field number, command letter,
// which runtime is running) in an EditRequest; the user name and the open period come from
// the call block.
//
// Edit numbers and their stored forms:
//   234 time of day        blank or 0..2400 with minutes <= 60      "%4d", blank -> "   0"
//   235 minutes            0..60                                     unchanged
//   236 accounting period  YYPP, period 1..13, not before the open   "%4d"
//                          period (lookup runtime: YYMM, or YY00,
//                          years 80..99, no open-period test)
//   237 month and day      MMDD or "M D", February has 29 days       "%2d%2d"
//   238 date               MMDDYY, or YYMMDD when the first pair     "%2d%2d%2d" as YYMMDD
//                          is 80 or more (lookup runtime: MMDDYY
//                          only); blank accepted
//   240 decimal number     fits the positions and decimals           right-aligned, decimals
//   241 optional decimal   as 240, blank stays blank (no edit in     as 240
//                          the lookup runtime)
//   255 yes or no          first character Y or N                    unchanged
//   601, 603 letter list   first character in the list               unchanged
//   602 range              as 240, integer part in low..high         as 240
//   636 lookup             the field is a key of the lookup block    unchanged
//   637 lookup, copies     as 636, then the copy pairs               unchanged
//   638 text list          the field's whole text occurs in the      unchanged
//                          list and holds no separator '|'
//   639 numeric lookup     as 240 when not blank, then as 637        as 240
//   646 composite lookup   the key of the listed fields exists       unchanged
//   647 composite, copies  as 646, then the copy pairs               unchanged
//   649 numeric composite  as 240 when not blank, then as 647        as 240
// Any other number is no edit: the field is accepted unchanged.
//
// Lookup copies: each copy pair with a nonzero target copies at most the target's width of
// characters from the found lookup record at the pair's source offset into the target's
// text. In the full runtime a target of kind D is written only while adding a record (the
// command letter A); the lookup runtime copies into every target whatever the command.
#pragma once

#include <string>

#include "sysfiles/dictionary.h"

namespace dbs {

inline constexpr const char* kEditAccepted = "    ";

// Every edit number apply_edit acts on (the table above); any other number is no edit.
inline constexpr int kEditNumbers[] = {234, 235, 236, 237, 238, 240, 241, 255, 601, 602,
                                       603, 636, 637, 638, 639, 646, 647, 649};

// What apply_edit needs from the runtime's state.
struct EditRequest {
  int field = 0;               // the current field number
  char command = ' ';          // the current command letter
  bool lookup_variant = false; // true in the lookup runtime
};

// What an edit leaves for the data-entry loop: code "    " = accepted.
struct EditOutcome {
  char code[5] = {' ', ' ', ' ', ' ', '\0'};
  std::string argument;        // shown after the message text; empty unless the edit gives one

  bool accepted() const { return code[0] == ' '; }
};

// Runs the edit of field `request.field` of the runtime's block (dictionary()). May rewrite
// the field's text and, for lookup edits with copy pairs, the copy targets' texts; changes
// nothing else. A field number outside the block is accepted untouched. A lookup read that
// fails on the disk ends through fatal (7, 13), as every record read does.
EditOutcome apply_edit(const EditRequest& request);

// True when text[0..len) (or up to a NUL before len) is a number text: optional leading
// blanks, an optional sign, digits with at most one '.', then only blanks, and at least one
// digit. A leading '+' is replaced by a blank in place.
bool is_number_text(char* text, int len);

// Checks the number in `text` (NUL-terminated) against `positions` integer positions (the
// dictionary's WW + 1) and the stored `width`, and formats it right-aligned in `width`
// characters with D = width - positions decimals (0 for a field without decimals) into
// `work`. An empty or all-blank text is 0. Returns 0, or -1 with outcome.code set: "E013"
// (argument: the user name) when the text is not a number text, "E027" (no argument) when
// the number needs more than `width` characters or the user typed more decimals than D
// (trailing zeros of the decimals do not count). A leading '+' of text becomes a blank.
// The number is formatted from its digits, so no rounding ever takes place.
int format_decimal(char* text, int positions, int width, std::string& work,
                   EditOutcome& outcome);

// Exact lookup of `key` in the lookup block's index (cut or blank-padded to the index's key
// length), under the index's shared lock like every record read, so that changes other
// programs made to the lookup block are seen; reads the found record's first record-length characters (the needed record
// length the lookup file was opened with) into the shared record buffer without unpacking
// and NUL-terminates them there. Returns 0 with `result` pointing at the record buffer, or 1
// when the key is absent or its record is deleted (blank). Opens the file when closed; a
// file that cannot be opened or read is fatal 7, a record cut short by the end of the file
// fatal 13.
int read_raw_by_key(LookupFile& lookup, const char*& result, const char* key);

}  // namespace dbs
