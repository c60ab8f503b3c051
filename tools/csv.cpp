#include "tools/csv.h"

namespace dbtool {

bool csv_parse(std::string_view text, std::vector<CsvRow>& rows, CsvError& error) {
  rows.clear();
  size_t i = 0;
  const size_t n = text.size();
  int line = 1;
  while (i < n) {
    // Skip empty lines between records.
    if (text[i] == '\n') { ++line; ++i; continue; }
    if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') { ++line; i += 2; continue; }

    CsvRow row;
    row.line = line;
    for (;;) {
      std::string field;
      if (i < n && text[i] == '"') {
        ++i;
        for (;;) {
          if (i >= n) {
            error = {row.line, "quoted field is not closed"};
            return false;
          }
          char c = text[i];
          if (c == '"') {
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
          return false;
        }
      } else {
        while (i < n && text[i] != ',' && text[i] != '\n' &&
               !(text[i] == '\r' && i + 1 < n && text[i + 1] == '\n')) {
          if (text[i] == '"') {
            error = {line, "quote inside an unquoted field"};
            return false;
          }
          field += text[i];
          ++i;
        }
      }
      row.fields.push_back(std::move(field));
      if (i < n && text[i] == ',') { ++i; continue; }
      break;
    }
    // End of record: consume the line break, if any.
    if (i < n && text[i] == '\r') ++i;
    if (i < n && text[i] == '\n') { ++i; ++line; }
    rows.push_back(std::move(row));
  }
  return true;
}

std::string csv_field(std::string_view value) {
  bool quote = !value.empty() && (value.front() == ' ' || value.back() == ' ');
  for (char c : value) {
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
