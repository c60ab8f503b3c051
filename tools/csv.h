// csv: comma-separated values as RFC 4180 describes them, for dbtool's load and dump.
//
// Reading: fields are separated by ',' and records by CR LF (a bare LF is accepted too). A
// field that begins with '"' is quoted: it runs to the next lone '"', may hold commas, line
// breaks and doubled quotes ("" stands for one '"'), and must be followed by ',' or the end
// of the record. A '"' inside an unquoted field, text after a closing quote and a quote left
// open at the end of the input are errors reported with the line number where the record
// began. Empty lines are skipped; a final line break is optional.
//
// Writing: a field is quoted when it holds ',', '"' or a control byte (CR, LF, ESC, ...), or
// begins or ends with a blank (so that leading and trailing blanks survive spreadsheet round trips); records end in
// CR LF.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dbtool {

struct CsvRow {
  int line = 0;                     // 1-based line on which the record begins
  std::vector<std::string> fields;
};

struct CsvError {
  int line = 0;
  std::string text;
};

// One record read by csv_next. Its strings are kept from record to record, so that a reader
// of many records allocates only while a field grows past any before it.
struct CsvRecord {
  int line = 0;                     // 1-based line on which the record begins
  size_t start = 0;                 // offset of its first byte in the text
  std::vector<std::string> fields;  // fields[0..count) are the record's
  size_t count = 0;
};

enum class CsvStep { kRecord, kEnd, kError };

// Reads the record at `pos` of `text` (empty lines before it skipped) into `record`, and
// moves `pos` past its line break and `line` on by the lines it took. kEnd at the end of the
// text; kError with `error` on a malformed record. The line of a record is always 1 plus the
// line feeds before it, so a reader that starts again at record.start may count them.
CsvStep csv_next(std::string_view text, size_t& pos, int& line, CsvRecord& record,
                 CsvError& error);

// Parses all of `text`. Returns false and fills `error` on the first malformed record;
// `rows` then holds the records before it.
bool csv_parse(std::string_view text, std::vector<CsvRow>& rows, CsvError& error);

// One field as it is written, quoted when needed.
std::string csv_field(std::string_view value);
// A whole record: the fields joined by ',' and ended by CR LF.
std::string csv_line(const std::vector<std::string>& fields);

}  // namespace dbtool
