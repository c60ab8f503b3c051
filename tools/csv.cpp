#include "tools/csv.h"

namespace dbtool {

namespace {

// Where an unquoted field at `i` ends: at ',', LF or CR LF, or the end of the text.
size_t unquoted_end(std::string_view text, size_t i) {
  const size_t n = text.size();
  while (i < n) {
    const char c = text[i];
    // Stopping at a quote lets csv_next tell a misplaced quote from a normal end of the field.
    if (c == ',' || c == '\n' || c == '"') return i;
    // A CR without LF is data and stays in the field.
    if (c == '\r' && i + 1 < n && text[i + 1] == '\n') return i;
    ++i;
  }
  return i;
}

}  // namespace

CsvStep csv_next(std::string_view text, size_t& pos, int& line, CsvRecord& record,
                 CsvError& error) {
  const size_t n = text.size();
  // Scanning moves a copy. After an error pos still stands where the call began, though line may
  // have moved on.
  size_t i = pos;
  // Skip empty lines between records.
  for (;;) {
    if (i < n && text[i] == '\n') { ++line; ++i; continue; }
    if (i + 1 < n && text[i] == '\r' && text[i + 1] == '\n') { ++line; i += 2; continue; }
    break;
  }
  if (i >= n) {
    pos = i;
    return CsvStep::kEnd;
  }
  record.line = line;
  record.start = i;
  record.count = 0;
  for (;;) {
    if (record.count == record.fields.size()) record.fields.emplace_back();
    std::string& field = record.fields[record.count];
    field.clear();
    if (i < n && text[i] == '"') {
      ++i;
      for (;;) {
        if (i >= n) {
          error = {record.line, "quoted field is not closed"};
          return CsvStep::kError;
        }
        const char c = text[i];
        if (c == '"') {
          // A doubled quote is one quote of data: "a""b" in the text gives a"b.
          if (i + 1 < n && text[i + 1] == '"') { field += '"'; i += 2; continue; }
          ++i;
          break;
        }
        if (c == '\n') ++line;
        field += c;
        ++i;
      }
      if (i < n && text[i] != ',' && text[i] != '\n' &&
          !(text[i] == '\r' && i + 1 < n && text[i + 1] == '\n')) {
        error = {line, "text after a closing quote"};
        return CsvStep::kError;
      }
    } else {
      const size_t end = unquoted_end(text, i);
      if (end < n && text[end] == '"') {
        error = {line, "quote inside an unquoted field"};
        return CsvStep::kError;
      }
      field.assign(text.data() + i, end - i);
      i = end;
    }
    ++record.count;
    // A comma promises another field, even at the end of the text: "a," gives a and an empty
    // field.
    if (i < n && text[i] == ',') { ++i; continue; }
    break;
  }
  // End of record: consume the line break, if any.
  if (i < n && text[i] == '\r') ++i;
  if (i < n && text[i] == '\n') { ++i; ++line; }
  pos = i;
  return CsvStep::kRecord;
}

bool csv_parse(std::string_view text, std::vector<CsvRow>& rows, CsvError& error) {
  rows.clear();
  size_t pos = 0;
  int line = 1;
  CsvRecord record;
  for (;;) {
    switch (csv_next(text, pos, line, record, error)) {
      case CsvStep::kEnd:
        return true;
      case CsvStep::kError:
        return false;
      case CsvStep::kRecord: {
        CsvRow row;
        row.line = record.line;
        // Strings past count are left over from longer records and must not be copied.
        row.fields.assign(record.fields.begin(),
                          record.fields.begin() + static_cast<std::ptrdiff_t>(record.count));
        rows.push_back(std::move(row));
        break;
      }
    }
  }
}
std::string csv_field(std::string_view value) {
  bool quote = !value.empty() && (value.front() == ' ' || value.back() == ' ');
  for (char c : value) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for control bytes
    // without this cast.
    const unsigned char b = static_cast<unsigned char>(c);
    if (c == ',' || c == '"' || b < 0x20 || b == 0x7F) quote = true;
  }
  if (!quote) return std::string(value);
  std::string out = "\"";
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string csv_line(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t k = 0; k < fields.size(); ++k) {
    if (k) out += ',';
    out += csv_field(fields[k]);
  }
  out += "\r\n";
  return out;
}

}  // namespace dbtool
