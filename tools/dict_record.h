// dict_record: building file dictionary records ("A13B", 297 characters) from a compact
// description, for the installations dbtool lays out.
//
// A DictFieldSpec names what a field needs; everything not given is blank. The edit
// parameter goes into the third usage-note line, whose last blank-delimited word the
// dictionary load takes as the parameter, so it must not contain blanks.
#pragma once

#include <string>
#include <string_view>

namespace dbtool {

struct DictFieldSpec {
  int number = 0;            // 1..998, or 999 for the composite-key record
  const char* name = "";     // up to 8 characters
  const char* prompt = "";   // up to 22 characters
  int integer_width = 0;     // WW of the width text "%2d.%1d"
  int decimals = 0;          // D
  char kind = 'K';           // I K D (stored), L U (not stored), ...
  int edit = 0;              // edit number; in the 999 record the number of key fields
  const char* param = "";    // edit parameter (no blanks)
  char data_type = 'A';      // 'N' numeric, anything else alphanumeric
  const char* default_value = "";
  char history = 'N';
  char override_flag = ' ';  // 'Y' edit cannot be overridden, 'N' no edits, else overridable
  const char* legal = "";    // help texts
  const char* sample = "";
  const char* note1 = "";
  const char* note2 = "";
};

// Stored width of the field (WW, or WW + 1 + D).
int dict_stored_width(const DictFieldSpec& desc);

// The 297-character record for field `desc` of `block` with restriction code 0. Throws
// std::logic_error when a text of the field is wider than its place in the record.
std::string dict_record_text(std::string_view block, const DictFieldSpec& desc);

// The 7-character key of a dictionary record: block code and "%3d" field number.
std::string dict_key(std::string_view block, int number);

}  // namespace dbtool
