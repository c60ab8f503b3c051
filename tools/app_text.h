// app_text: an application (dictionary, screens, reports) as readable text files that can be
// kept under version control and loaded into any installation.
//
// One file per block dictionary (CODE.dict), per screen format (CODE.NAME.screen) and per
// report format (CODE.NAME.report). Every file starts with its heading line
//
//   dictionary CODE | screen CODE NAME | report CODE NAME
//
// followed by comment lines ('#'), picture lines ('|', what the screen or report looks like;
// shown for the reader, never read back) and table lines, one per stored record. A table line
// is the record's fields in a fixed order, separated by " | ". A cell is the field's text
// with its trailing blanks left off (the store pads them back) and its leading blanks kept;
// '|' and '\' are written "\|" and "\\", any byte below 32 or above 126 "\xHH". The column
// order of each kind of file is named in its comment line "# columns: ...", written by the
// export and ignored by the import.
//
// Invariant: render then parse gives back exactly the record texts rendered, so export then
// import reproduces the stored records byte for byte. The parse refuses, with the line number
// and the reason, a heading that does not match, a line with the wrong number of cells, a cell
// longer than its field, a malformed escape, a number that is not one, a duplicate field
// number or name (dictionary), a duplicate sequence number or header (formats); the checks
// against the dictionary (fields that exist, fields that fit on the screen) are
// check_screen_text's and check_report_text's.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace dbtool {

// A refusal: the line (1-based; 0 for the file as a whole) and what is wrong.
struct TextProblem {
  int line = 0;
  std::string reason;
};

struct DictText {
  std::string block;                 // 4 characters, blank padded
  std::vector<std::string> records;  // 297-character A13B records in key order
  std::vector<int> lines;            // the text line of each record
};

struct FormatText {
  char what = 'S';                   // 'S' screen (A19B), 'R' report (A18B)
  std::string block;                 // 4 characters
  std::string name;                  // 6 characters
  std::vector<std::string> records;  // stored records (75 or 66 characters), in key order
  std::vector<int> lines;
};

// What the pictures and the checks need to know of a block's fields.
struct FieldInfo {
  int width = 0;        // positions shown on the screen (the width's WW)
  std::string prompt;   // the dictionary's prompt, trailing blanks left off
};
using FieldTable = std::map<int, FieldInfo>;
// The fields described by a block's dictionary records (field numbers 1 to 998).
FieldTable field_table(const std::vector<std::string>& dict_records);

// The file names of a block's dictionary and of a format: the code and name with their
// trailing blanks left off, every character but a letter, a digit, '-' and '_' as %HH.
std::string dict_file_name(std::string_view block);
std::string format_file_name(char what, std::string_view block, std::string_view name);

std::string render_dict_text(std::string_view block, const std::vector<std::string>& records);
std::string render_screen_text(std::string_view block, std::string_view name,
                               const std::vector<std::string>& records, const FieldTable& fields);
std::string render_report_text(std::string_view block, std::string_view name,
                               const std::vector<std::string>& records, const FieldTable& fields);

// The kind of a file from its heading line: 'D', 'S', 'R', or 0 when it has none.
char text_kind(std::string_view text);

bool parse_dict_text(std::string_view text, DictText& out, TextProblem& problem);
bool parse_format_text(std::string_view text, FormatText& out, TextProblem& problem);

// A screen's items against its block's fields: every entry and display field exists, and no
// field or prompt passes column 80. A report's fields, totals and breaks exist. False with
// the first problem.
bool check_screen_text(const FormatText& screen, const FieldTable& fields, TextProblem& problem);
bool check_report_text(const FormatText& report, const FieldTable& fields, TextProblem& problem);

}  // namespace dbtool
