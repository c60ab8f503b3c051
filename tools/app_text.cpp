/*
 * Turns the records of dictionaries, screens and reports into text that can be edited, and such
 * text back into records. One column table per kind of record drives both directions, so a cell is
 * written from and read into the same bytes. Rendering adds a picture above the table for screens
 * and reports, which parsing passes over. Parsing checks what a file can show by itself; the check
 * functions then need a FieldTable of the block's dictionary and take the parsed records with
 * their line numbers, so they run after a parse that succeeded.
 */
#include "tools/app_text.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "sysfiles/dictionary.h"
#include "sysfiles/report_format.h"
#include "sysfiles/screen_format.h"

namespace dbtool {

namespace {

// One column of a table line: the record field it holds. A numeric column accepts a number
// written short (right-aligned into its width); a text column is blank padded.
struct Column {
  const char* name;
  // Counted from 0 at the start of the record. A cell is cut out at `offset` for `size` characters
  // and put back at the same place.
  int offset;
  int size;
  bool numeric;
};

// The dictionary's columns: every byte of the record but the block code, which the heading
// gives.
constexpr Column kDictColumns[] = {
    {"number", dbs::kDictFieldNoOffset, dbs::kDictFieldNoSize, true},
    {"name", dbs::kDictNameOffset, dbs::kDictNameSize, false},
    {"width", dbs::kDictWidthOffset, dbs::kDictWidthSize, false},
    {"kind", dbs::kDictKindOffset, 1, false},
    {"edit", dbs::kDictEditOffset, dbs::kDictEditSize, true},
    {"prompt", dbs::kDictPromptOffset, dbs::kDictPromptSize, false},
    {"history", dbs::kDictHistoryOffset, 1, false},
    {"default", dbs::kDictDefaultOffset, dbs::kDictDefaultSize, false},
    {"type", dbs::kDictTypeOffset, 1, false},
    {"override", dbs::kDictOverrideOffset, 1, false},
    {"entry", dbs::kDictEntryOptionOffset, dbs::kDictEntryOptionSize, true},
    {"legal", dbs::kDictLegalOffset, dbs::kDictLegalSize, false},
    {"sample", dbs::kDictSampleOffset, dbs::kDictSampleSize, false},
    {"note1", dbs::kDictNote1Offset, dbs::kDictNote1Size, false},
    {"note2", dbs::kDictNote2Offset, dbs::kDictNote2Size, false},
    {"note3", dbs::kDictNote3Offset, dbs::kDictNote3Size, false},
    {"reserved", dbs::kDictReservedOffset, 1, false},
    {"prefix", dbs::kDictPrefixOffset, dbs::kDictPrefixSize, false},
};

// Block and name have no column here, since the heading gives them and parse_format_text puts them
// into each record. The order of the entries is the order of the cells in a line, so changing it
// changes how existing files are read.
constexpr Column kScreenColumns[] = {
    {"seq", dbs::kSfSequenceOffset, dbs::kSfSequenceWidth, true},
    {"kind", dbs::kSfKindOffset, dbs::kSfKindWidth, false},
    {"frow", dbs::kSfFieldRowOffset, dbs::kSfFieldRowWidth, true},
    {"fcol", dbs::kSfFieldColOffset, dbs::kSfFieldColWidth, true},
    {"prow", dbs::kSfPromptRowOffset, dbs::kSfPromptRowWidth, true},
    {"pcol", dbs::kSfPromptColOffset, dbs::kSfPromptColWidth, true},
    {"field", dbs::kSfFieldNumberOffset, dbs::kSfFieldNumberWidth, true},
    {"text", dbs::kSfTextOffset, dbs::kSfTextWidth, false},
    {"password", dbs::kSfPasswordOffset, dbs::kSfPasswordWidth, false},
    {"commands", dbs::kSfAllowedOffset, dbs::kSfAllowedWidth, false},
    {"newonly", dbs::kSfNewRestrictOffset, dbs::kSfNewRestrictWidth, false},
    {"restricted", dbs::kSfRestrictedOffset, dbs::kSfRestrictedWidth, false},
    {"dest", dbs::kSfDestinationOffset, dbs::kSfDestinationWidth, false},
    {"prefix", dbs::kSfPrefixOffset, dbs::kSfPrefixWidth, false},
};

// Like the screen columns, these leave block and name to the heading. Bytes no column covers come
// back as blanks when a file is read.
constexpr Column kReportColumns[] = {
    {"seq", dbs::kRfSequenceOffset, dbs::kRfSequenceWidth, true},
    {"kind", dbs::kRfKindOffset, dbs::kRfKindWidth, false},
    {"section", dbs::kRfSectionOffset, dbs::kRfSectionWidth, false},
    {"line", dbs::kRfLineOffset, dbs::kRfLineWidth, true},
    {"column", dbs::kRfColumnOffset, dbs::kRfColumnWidth, true},
    {"number", dbs::kRfNumberOffset, dbs::kRfNumberWidth, true},
    {"level", dbs::kRfLevelOffset, dbs::kRfLevelWidth, true},
    {"slot", dbs::kRfFormSlotOffset, dbs::kRfFormSlotWidth, false},
    {"text", dbs::kRfTextOffset, dbs::kRfTextWidth, false},
    {"password", dbs::kRfPasswordOffset, dbs::kRfPasswordWidth, false},
    {"pagelen", dbs::kRfPageLengthOffset, dbs::kRfPageLengthWidth, true},
    {"headlines", dbs::kRfHeaderLinesOffset, dbs::kRfHeaderLinesWidth, true},
    {"detlines", dbs::kRfDetailLinesOffset, dbs::kRfDetailLinesWidth, true},
    {"breaks", dbs::kRfBreakCountOffset, dbs::kRfBreakCountWidth, true},
    {"prefix", dbs::kRfPrefixOffset, dbs::kRfPrefixWidth, false},
};

// Builds the line that names the cells, such as "# columns: number | name | width" and so on. Its
// leading '#' makes the parsers pass over it, so the names are for the reader and the order is
// fixed by the table.
template <size_t N>
std::string columns_comment(const Column (&columns)[N]) {
  std::string s = "# columns:";
  for (size_t k = 0; k < N; ++k) s += std::string(k ? " | " : " ") + columns[k].name;
  return s + "\n";
}

std::string rtrim_blanks(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return std::string(s.substr(0, n));
}

// Makes a field fit in a cell: "A|B" becomes "A\|B", and a carriage return becomes "\x0D" from its
// high and low four bits. The byte is taken as unsigned, because a negative char would give a
// wrong index into the digits. Trailing blanks go first, as fill_record restores them by padding.
std::string escape_cell(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (char ch : rtrim_blanks(s)) {
    auto c = static_cast<unsigned char>(ch);
    if (ch == '|' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 32 || c > 126) {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

// The record must be as long as its store's layout, because substr throws when an offset lies past
// the end. Stripping the end of the line costs no cell: "A" and two empty cells give "A |  |",
// whose two bars still split into three.
template <size_t N>
std::string table_line(std::string_view record, const Column (&columns)[N]) {
  std::string line;
  for (size_t k = 0; k < N; ++k) {
    const Column& c = columns[k];
    if (k) line += " | ";
    line += escape_cell(record.substr(static_cast<size_t>(c.offset), static_cast<size_t>(c.size)));
  }
  // A line never ends in a blank, so that an editor that strips them changes nothing.
  return rtrim_blanks(line) + "\n";
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Splits a table line into its cells, undoing the escapes: cells after the first lose the one
// blank the separator puts in front of them, every cell its trailing blanks.
bool split_cells(std::string_view line, std::vector<std::string>& cells, std::string& error) {
  // There is one cell before any bar is seen, so a line with n unescaped bars gives n + 1 cells.
  cells.assign(1, "");
  for (size_t k = 0; k < line.size(); ++k) {
    char ch = line[k];
    if (ch == '|') {
      cells.emplace_back();
    } else if (ch == '\\') {
      if (k + 1 >= line.size()) {
        error = "a '\\' ends the line";
        return false;
      }
      // Steps over the escaped character, so that an escaped bar is not seen as a separator on the
      // next turn.
      char next = line[++k];
      if (next == '|' || next == '\\') {
        cells.back() += next;
      } else if (next == 'x' && k + 2 < line.size() && hex_digit(line[k + 1]) >= 0 &&
                 hex_digit(line[k + 2]) >= 0) {
        // Two hex digits make one byte: "\x1B" gives 1 * 16 + 11 = 27. The condition above has
        // made sure that both digits are there before they are read.
        cells.back() += static_cast<char>(hex_digit(line[k + 1]) * 16 + hex_digit(line[k + 2]));
        k += 2;
      } else {
        error = std::string("unknown escape '\\") + next + "'";
        return false;
      }
    } else {
      cells.back() += ch;
    }
  }
  // Only one leading blank belongs to the separator: "7 |  x" gives "7" and " x", so a field that
  // begins with a blank keeps it. The escapes are already undone here, so a blank written as
  // "\x20" is trimmed like any other.
  for (size_t k = 0; k < cells.size(); ++k) {
    std::string& c = cells[k];
    if (k > 0 && !c.empty() && c[0] == ' ') c.erase(0, 1);
    c = rtrim_blanks(c);
  }
  return true;
}

// Accepts blanks around one run of digits with an optional minus sign, such as " -12 ". Empty
// text, "-", "1 2", "+3" and "1.5" are refused.
bool is_number(std::string_view s) {
  size_t k = s.find_first_not_of(' ');
  if (k == std::string_view::npos) return false;
  if (s[k] == '-') ++k;
  size_t digits = 0;
  while (k < s.size() && s[k] >= '0' && s[k] <= '9') ++k, ++digits;
  while (k < s.size() && s[k] == ' ') ++k;
  return digits > 0 && k == s.size();
}

// The result alone does not tell a bad number from a real one, so the parsers ask is_number first
// and use -1 when it says no.
int to_number(std::string_view s) { return dbs::rf_number(s, 0); }

// Places the cells of a table line into a record of `reclen` characters (blank elsewhere).
template <size_t N>
bool fill_record(std::string_view line, const Column (&columns)[N], int reclen,
                 std::string& record, std::string& error) {
  std::vector<std::string> cells;
  if (!split_cells(line, cells, error)) return false;
  // The count must match exactly, since cells are known only by their position: a missing bar
  // would shift all later values into the wrong fields.
  if (cells.size() != N) {
    error = std::to_string(cells.size()) + " cells where " + std::to_string(N) + " belong";
    return false;
  }
  record.assign(static_cast<size_t>(reclen), ' ');
  for (size_t k = 0; k < N; ++k) {
    const Column& c = columns[k];
    std::string v = cells[k];
    // Must come before the padding and the replace below: a longer value would make the
    // subtraction wrap round and would overwrite the fields behind this one.
    if (static_cast<int>(v.size()) > c.size) {
      error = std::string(c.name) + " '" + v + "' is longer than " + std::to_string(c.size) +
              " characters";
      return false;
    }
    // An empty numeric cell leaves its field blank and is not turned into 0. A short number moves
    // to the right edge: "7" in a field of three becomes "  7".
    if (c.numeric && !v.empty()) {
      if (!is_number(v)) {
        error = std::string(c.name) + " '" + v + "' is not a number";
        return false;
      }
      v = std::string(static_cast<size_t>(c.size) - v.size(), ' ') + v;
    }
    // Replaces as many characters as it puts in, so the record keeps its length and the later
    // offsets stay right.
    record.replace(static_cast<size_t>(c.offset), v.size(), v);
  }
  return true;
}

// Gives exactly `n` characters, cutting longer text and filling shorter text with blanks, as keys
// of fixed width need.
std::string pad(std::string_view s, size_t n) {
  std::string r(s.substr(0, std::min(n, s.size())));
  r.resize(n, ' ');
  return r;
}

// Makes a code usable in a file name: "A/B" becomes "A%2FB". The percent sign and the dot are
// encoded as well, so two different codes cannot give the same text, and the dots in a format's
// file name are only those put between its parts.
std::string name_part(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (char ch : rtrim_blanks(s)) {
    auto c = static_cast<unsigned char>(ch);
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
        ch == '-' || ch == '_') {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// A picture cell: printable ASCII as it is, anything else as '?', so that no stored byte acts
// on the terminal of whoever reads the file.
char picture_char(char ch) {
  auto c = static_cast<unsigned char>(ch);
  return c < 32 || c > 126 ? '?' : ch;
}

// Columns count from 1, and text is cut at the right edge: "ABC" at column 79 of an 80-column row
// leaves "AB". A column below 1 draws nothing; the test comes before the index is used, since the
// cast would turn a negative position into a huge one.
void put(std::string& row, int column, std::string_view text) {
  for (size_t k = 0; k < text.size(); ++k) {
    size_t at = static_cast<size_t>(column - 1) + k;
    if (column < 1 || at >= row.size()) break;
    row[at] = picture_char(text[k]);
  }
}

// The bar in front marks a picture row, and `skipped` relies on it to keep the picture out of the
// table. It also keeps the blanks at the start of a row visible.
std::string picture_lines(const std::vector<std::string>& rows) {
  std::string out;
  for (const auto& r : rows) out += rtrim_blanks("|" + r) + "\n";
  return out;
}

// The views point into the text given to split_lines, so that text must outlive them.
struct Lines {
  std::vector<std::string_view> text;
};

// Empty lines are kept, so that an index plus 1 is the line number an editor shows. "a\r\nb\n"
// gives "a" and "b": the carriage return is dropped, and the last newline opens no further line.
Lines split_lines(std::string_view text) {
  Lines l;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    l.text.push_back(line);
    at = end + 1;
  }
  return l;
}

std::vector<std::string> words(std::string_view line) {
  std::vector<std::string> w;
  size_t k = 0;
  while (k < line.size()) {
    while (k < line.size() && line[k] == ' ') ++k;
    size_t start = k;
    while (k < line.size() && line[k] != ' ') ++k;
    if (k > start) w.emplace_back(line.substr(start, k - start));
  }
  return w;
}

// The test for blanks comes first, so `line[0]` is not read on an empty line. A table line whose
// first cell is empty begins with the blank of its separator, not with '|', and so is not taken
// for a picture row.
bool skipped(std::string_view line) {
  return line.find_first_not_of(' ') == std::string_view::npos || line[0] == '#' ||
         line[0] == '|';
}

// The first line that is not blank or a comment: the heading. Its index in `lines`, or -1.
int heading_index(const Lines& lines) {
  for (size_t k = 0; k < lines.text.size(); ++k) {
    std::string_view l = lines.text[k];
    // A picture row is not passed over here, unlike in `skipped`: one that stands before the
    // heading is taken as the heading, and the parsers refuse it.
    if (l.find_first_not_of(' ') == std::string_view::npos || l[0] == '#') continue;
    return static_cast<int>(k);
  }
  return -1;
}

// Accepts 1 to `max` printable ASCII characters other than the bar. Shorter words are right; the
// parsers pad them to the key's width.
bool code_word(const std::string& w, size_t max) {
  if (w.empty() || w.size() > max) return false;
  for (char c : w) {
    if (static_cast<unsigned char>(c) < 33 || static_cast<unsigned char>(c) > 126 || c == '|') {
      return false;
    }
  }
  return true;
}

}  // namespace

// Indexes a block's records by field number for the pictures and checks. Records that are too
// short or carry no number from 1 to kMaxFieldNo are left out, so a format naming such a field is
// treated as naming one that does not exist. When a number comes twice, the later record stands.
FieldTable field_table(const std::vector<std::string>& dict_records) {
  FieldTable t;
  for (const auto& r : dict_records) {
    if (r.size() < static_cast<size_t>(dbs::kDictRecordLength)) continue;
    std::string_view rec(r);
    std::string_view no = rec.substr(dbs::kDictFieldNoOffset, dbs::kDictFieldNoSize);
    if (!is_number(no)) continue;
    int n = to_number(no);
    if (n < 1 || n > dbs::kMaxFieldNo) continue;
    FieldInfo f;
    // Starts at 0, so `width` is defined even if the call leaves it alone. The pictures draw a
    // field of width 0 as one position.
    int positions = 0;
    dbs::field_width_of(rec.substr(dbs::kDictWidthOffset, dbs::kDictWidthSize), &positions);
    f.width = positions;
    f.prompt = rtrim_blanks(rec.substr(dbs::kDictPromptOffset, dbs::kDictPromptSize));
    t[n] = f;
  }
  return t;
}

std::string dict_file_name(std::string_view block) { return name_part(block) + ".dict"; }

// Block NOTE and name "LIST  " with 'R' give "NOTE.LIST.report"; the padding is left out of the
// name. A letter other than 'S' gives a report's extension.
std::string format_file_name(char what, std::string_view block, std::string_view name) {
  return name_part(block) + "." + name_part(name) + (what == 'S' ? ".screen" : ".report");
}

std::string render_dict_text(std::string_view block, const std::vector<std::string>& records) {
  std::string out = "dictionary " + rtrim_blanks(block) + "\n";
  out += "# One line per dictionary record of the block. Trailing blanks are left off; '|' and\n"
         "# '\\' are written \\| and \\\\, other bytes outside ASCII \\xHH.\n";
  out += columns_comment(kDictColumns);
  for (const auto& r : records) out += table_line(r, kDictColumns);
  return out;
}

std::string render_screen_text(std::string_view block, std::string_view name,
                               const std::vector<std::string>& records,
                               const FieldTable& fields) {
  std::string out = "screen " + rtrim_blanks(block) + " " + rtrim_blanks(name) + "\n";
  out += "# The screen as it paints, rows 3 to 22 (entry fields '_', display fields '.');\n"
         "# the picture is not read back: the table below is the screen.\n";
  // Screen row 3 is index 0 and row 22 is index 19. The pointer is null for rows outside the item
  // area, and an item there is missing from the picture but still has its line in the table.
  std::vector<std::string> rows(20, std::string(dbs::kSfScreenColumns, ' '));
  auto row_of = [&](int r) -> std::string* {
    return r >= 3 && r <= dbs::kSfLastItemRow ? &rows[static_cast<size_t>(r - 3)] : nullptr;
  };
  for (const auto& r : records) {
    std::string_view rec(r);
    char kind = rec[dbs::kSfKindOffset];
    int frow = to_number(rec.substr(dbs::kSfFieldRowOffset, dbs::kSfFieldRowWidth));
    int fcol = to_number(rec.substr(dbs::kSfFieldColOffset, dbs::kSfFieldColWidth));
    int prow = to_number(rec.substr(dbs::kSfPromptRowOffset, dbs::kSfPromptRowWidth));
    int pcol = to_number(rec.substr(dbs::kSfPromptColOffset, dbs::kSfPromptColWidth));
    int number = to_number(rec.substr(dbs::kSfFieldNumberOffset, dbs::kSfFieldNumberWidth));
    std::string text = rtrim_blanks(rec.substr(dbs::kSfTextOffset, dbs::kSfTextWidth));
    if (kind == 'V' || kind == 'I') {
      auto f = fields.find(number);
      // A prompt is drawn only when it has both a row and a column. Text in the screen's own
      // record comes before the dictionary's prompt; check_screen_text makes the same choice, and
      // the two must stay alike.
      if (prow > 0 && pcol > 0) {
        if (std::string* row = row_of(prow)) {
          put(*row, pcol, text.empty() && f != fields.end() ? f->second.prompt : text);
        }
      }
      if (std::string* row = row_of(frow)) {
        // A field the dictionary lacks is drawn one position wide, so even a format that would not
        // pass the check can be shown.
        int width = f != fields.end() ? std::max(f->second.width, 1) : 1;
        put(*row, fcol, std::string(static_cast<size_t>(width), kind == 'V' ? '_' : '.'));
      }
    } else if (kind == 'P') {
      if (std::string* row = row_of(prow)) put(*row, pcol, text);
    } else if (kind == 'S') {
      // Replaces the whole row, so items drawn on it earlier vanish and later ones are drawn over
      // the rule. The picture therefore depends on the order of the records.
      if (std::string* row = row_of(prow)) {
        *row = std::string(dbs::kSfScreenColumns, number == dbs::kSfSpecialDoubleLine ? '=' : '-');
      }
    }
  }
  out += picture_lines(rows);
  out += columns_comment(kScreenColumns);
  for (const auto& r : records) out += table_line(r, kScreenColumns);
  return out;
}

std::string render_report_text(std::string_view block, std::string_view name,
                               const std::vector<std::string>& records,
                               const FieldTable& fields) {
  std::string out = "report " + rtrim_blanks(block) + " " + rtrim_blanks(name) + "\n";
  out += "# The sections and lines as they print (fields by their print format, or X for each\n"
         "# position); the picture is not read back: the table below is the report.\n";
  dbs::ReportFormat stored;
  bool have_header = false;
  for (const auto& r : records) {
    dbs::ReportFormatRecord rec;
    // Cleared before it is filled, because the descriptors marked 'C' take no bytes from the
    // stored text and their fields keep what the clearing gave them.
    dbs::report_format_clear(rec);
    dbs::FieldDesc desc[dbs::kRfFieldListSize];
    dbs::report_format_fields(rec, desc);
    // The record's fields back to back in stored order.
    int at = 0;
    // A length of 0 ends the list. `at` moves only past fields that were copied: lengths 4 and 6
    // are read from 0 and from 4. Each buffer needs room for one character more than its length,
    // for the closing zero.
    for (int k = 0; desc[k].length != 0; ++k) {
      if (desc[k].kind == 'C') continue;
      r.copy(desc[k].buffer, desc[k].length, static_cast<size_t>(at));
      desc[k].buffer[desc[k].length] = '\0';
      at += desc[k].length;
    }
    // The first record of kind 'R' becomes the header, wherever it stands. A further one would go
    // among the ordinary records.
    if (!have_header && rec.kind[0] == 'R') {
      stored.header = rec;
      have_header = true;
    } else {
      stored.records.push_back(rec);
    }
  }
  // Without a header there is no layout to draw, so the picture is left out and the table is still
  // written in full.
  if (have_header) {
    dbs::ReportLayout layout;
    dbs::decode_report_format(stored, layout);
    const char* section_names[] = {"", "page header", "detail", "break level 1", "break level 2",
                                   "break level 3"};
    const size_t width = layout.form_size == dbs::kRfForm132 ? 132 : 80;
    for (int section = 1; section <= 5; ++section) {
      int first = 100, last = 0;
      for (const auto& it : layout.items) {
        if (it.section != section || it.line < 1 || it.line > 99) continue;
        first = std::min(first, it.line);
        last = std::max(last, it.line);
      }
      if (last == 0) continue;
      out += std::string("# ") + section_names[section] + ", from line " + std::to_string(first) +
             "\n";
      std::vector<std::string> lines(static_cast<size_t>(last - first + 1),
                                     std::string(width, ' '));
      for (const auto& it : layout.items) {
        if (it.section != section || it.line < 1 || it.line > 99) continue;
        std::string& line = lines[static_cast<size_t>(it.line - first)];
        std::string shown = rtrim_blanks(it.text);
        // A print format is shown as it stands. Without one the field's width is filled, with '9'
        // for kind 'T' and 'X' for the others; a field the dictionary lacks gets 8 positions.
        if (it.kind == 'V' || it.kind == 'O' || it.kind == 'T') {
          if (shown.empty()) {
            auto f = fields.find(it.number);
            int w = f != fields.end() ? std::max(f->second.width, 1) : 8;
            shown = std::string(static_cast<size_t>(w), it.kind == 'T' ? '9' : 'X');
          }
        } else if (it.kind == 'S') {
          // Shows the form of what is printed and not its value, so the same records give the same
          // text whenever they are rendered.
          switch (it.number) {
            case dbs::kRfSpecialRule80: shown = std::string(80, '-'); break;
            case dbs::kRfSpecialRule132: shown = std::string(132, '-'); break;
            case dbs::kRfSpecialDate: shown = "MM/DD/YY"; break;
            case dbs::kRfSpecialTime: shown = "HH:MM"; break;
            case dbs::kRfSpecialPage: shown = "PAGE nnn"; break;
            case dbs::kRfSpecialEmptyLine: shown.clear(); break;
            case dbs::kRfSpecialTitle: shown = "[title]"; break;
            case dbs::kRfSpecialFileName: shown = "[block name]"; break;
            case dbs::kRfSpecialNewPage: shown = "[new page]"; break;
            case dbs::kRfSpecialHeading80: shown = "[page heading, 80 columns]"; break;
            case dbs::kRfSpecialHeading132: shown = "[page heading, 132 columns]"; break;
            case dbs::kRfSpecialCopyHeader: shown = "[page header]"; break;
            default: shown = "[special " + std::to_string(it.number) + "]"; break;
          }
        }
        // Cuts at the row's width, so a 132-character rule on an 80-column form shows 80
        // characters.
        put(line, it.column, shown);
      }
      out += picture_lines(lines);
    }
  }
  out += columns_comment(kReportColumns);
  for (const auto& r : records) out += table_line(r, kReportColumns);
  return out;
}

// Looks only at the first word of the heading and gives 0 when there is no heading or the word is
// unknown. The rest of the heading is left to the parsers, so a letter here does not mean that the
// text will parse.
char text_kind(std::string_view text) {
  Lines lines = split_lines(text);
  int h = heading_index(lines);
  if (h < 0) return 0;
  std::vector<std::string> w = words(lines.text[static_cast<size_t>(h)]);
  if (w.empty()) return 0;
  if (w[0] == "dictionary") return 'D';
  if (w[0] == "screen") return 'S';
  if (w[0] == "report") return 'R';
  return 0;
}

bool parse_dict_text(std::string_view text, DictText& out, TextProblem& problem) {
  // Clears what an earlier call left. After a refusal `out` may hold the lines read so far, so it
  // is of use only when the result is true.
  out = DictText{};
  Lines lines = split_lines(text);
  int h = heading_index(lines);
  if (h < 0) {
    problem = {0, "no heading line 'dictionary CODE'"};
    return false;
  }
  std::vector<std::string> w = words(lines.text[static_cast<size_t>(h)]);
  if (w.size() != 2 || w[0] != "dictionary" || !code_word(w[1], 4)) {
    problem = {h + 1, "the heading is not 'dictionary CODE' with a code of 1 to 4 characters"};
    return false;
  }
  out.block = pad(w[1], 4);
  // Both maps keep the line where a number or name was first seen, so that a message about a
  // repeat can name the earlier line.
  std::map<int, int> number_at;
  std::map<std::string, int> name_at;
  for (size_t k = static_cast<size_t>(h) + 1; k < lines.text.size(); ++k) {
    std::string_view line = lines.text[k];
    if (skipped(line)) continue;
    const int n = static_cast<int>(k) + 1;
    std::string record, error;
    if (!fill_record(line, kDictColumns, dbs::kDictRecordLength, record, error)) {
      problem = {n, error};
      return false;
    }
    record.replace(dbs::kDictBlockOffset, 4, out.block);
    std::string no = record.substr(dbs::kDictFieldNoOffset, dbs::kDictFieldNoSize);
    // Text that is no number becomes -1, so one range test refuses it together with 0 and numbers
    // that are too high.
    int number = is_number(no) ? to_number(no) : -1;
    if (number < 1 || number > dbs::kCompositeKeyFieldNo) {
      problem = {n, "field number '" + rtrim_blanks(no) + "' is not 1 to 999"};
      return false;
    }
    if (auto [it, fresh] = number_at.emplace(number, n); !fresh) {
      problem = {n, "field number " + std::to_string(number) + " is also on line " +
                        std::to_string(it->second)};
      return false;
    }
    std::string name = rtrim_blanks(record.substr(dbs::kDictNameOffset, dbs::kDictNameSize));
    // Blank names may repeat, and the composite key's record is left out of the test: its name
    // neither clashes with a field's nor blocks one.
    if (!name.empty() && number != dbs::kCompositeKeyFieldNo) {
      if (auto [it, fresh] = name_at.emplace(name, n); !fresh) {
        problem = {n, "field name " + name + " is also on line " + std::to_string(it->second)};
        return false;
      }
    }
    std::string width = record.substr(dbs::kDictWidthOffset, dbs::kDictWidthSize);
    // A blank width passes, and the composite key's width is not looked at. In other records the
    // width must give a positive result.
    if (number != dbs::kCompositeKeyFieldNo && !rtrim_blanks(width).empty() &&
        dbs::field_width_of(width) <= 0) {
      problem = {n, "width '" + rtrim_blanks(width) + "' is not WW.D"};
      return false;
    }
    out.records.push_back(record);
    // Line k belongs to record k, so a later check can point at the line in the file.
    out.lines.push_back(n);
  }
  return true;
}

bool parse_format_text(std::string_view text, FormatText& out, TextProblem& problem) {
  out = FormatText{};
  Lines lines = split_lines(text);
  int h = heading_index(lines);
  if (h < 0) {
    problem = {0, "no heading line 'screen CODE NAME' or 'report CODE NAME'"};
    return false;
  }
  std::vector<std::string> w = words(lines.text[static_cast<size_t>(h)]);
  if (w.size() != 3 || (w[0] != "screen" && w[0] != "report") || !code_word(w[1], 4) ||
      !code_word(w[2], 6)) {
    problem = {h + 1,
               "the heading is not 'screen CODE NAME' or 'report CODE NAME' with a code of 1 to 4 "
               "and a name of 1 to 6 characters"};
    return false;
  }
  const bool screen = w[0] == "screen";
  out.what = screen ? 'S' : 'R';
  out.block = pad(w[1], 4);
  out.name = pad(w[2], 6);
  const int reclen = screen ? dbs::kScreenFormatRecordLength : dbs::kReportFormatRecordLength;
  const char header_kind = screen ? 'C' : 'R';
  // The first letter of each list is the header's kind, the same as `header_kind`.
  const std::string kinds = screen ? "CVIPS" : "RPVOSTB";
  std::map<int, int> sequence_at;
  for (size_t k = static_cast<size_t>(h) + 1; k < lines.text.size(); ++k) {
    std::string_view line = lines.text[k];
    if (skipped(line)) continue;
    const int n = static_cast<int>(k) + 1;
    std::string record, error;
    bool filled = screen ? fill_record(line, kScreenColumns, reclen, record, error)
                         : fill_record(line, kReportColumns, reclen, record, error);
    if (!filled) {
      problem = {n, error};
      return false;
    }
    // Block ID and name stand at the same offsets in both stores.
    record.replace(dbs::kSfBlockOffset, 4, out.block);
    record.replace(dbs::kSfNameOffset, 6, out.name);
    // The screen layout's offsets for sequence and kind are used for reports too, so the two
    // layouts must agree on these fields as they do on block and name.
    std::string seq = record.substr(dbs::kSfSequenceOffset, dbs::kSfSequenceWidth);
    int sequence = is_number(seq) ? to_number(seq) : -1;
    if (sequence < 1 || sequence > dbs::kSfMaxSequence) {
      problem = {n, "sequence number '" + rtrim_blanks(seq) + "' is not 1 to 999"};
      return false;
    }
    char kind = record[dbs::kSfKindOffset];
    if (kinds.find(kind) == std::string::npos || kind == ' ') {
      problem = {n, std::string("kind '") + kind + "' is not one of " + kinds};
      return false;
    }
    // Refuses both ways of going wrong: sequence 1 with an ordinary kind such as 'V', and the
    // header's kind at another number such as 5.
    if ((sequence == 1) != (kind == header_kind)) {
      problem = {n, std::string("the header (kind ") + header_kind +
                        ") is sequence 1 and sequence 1 is the header"};
      return false;
    }
    if (auto [it, fresh] = sequence_at.emplace(sequence, n); !fresh) {
      problem = {n, "sequence number " + std::to_string(sequence) + " is also on line " +
                        std::to_string(it->second)};
      return false;
    }
    out.records.push_back(record);
    out.lines.push_back(n);
  }
  // The loop cannot notice a line that is absent. This catches it, and also refuses a file that
  // has a heading but no table.
  if (sequence_at.count(1) == 0) {
    problem = {h + 1, std::string("no header line (kind ") + header_kind + ", sequence 1)"};
    return false;
  }
  // Stored in key order: the header first, then by sequence.
  std::vector<size_t> order(out.records.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  // Compares the stored text, as the key does. Numbers written short are right-aligned, so "  2"
  // comes before " 10", a blank being lower than a digit. Repeated numbers were refused above, so
  // no two entries are equal and the sort has one possible result.
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return out.records[a].substr(dbs::kSfSequenceOffset, 3) <
           out.records[b].substr(dbs::kSfSequenceOffset, 3);
  });
  // A copy, so that the kind, block and name come along while records are still read from `out`.
  // Each line number moves with its record; otherwise the checks would point at wrong lines.
  FormatText sorted = out;
  for (size_t k = 0; k < order.size(); ++k) {
    sorted.records[k] = out.records[order[k]];
    sorted.lines[k] = out.lines[order[k]];
  }
  out = std::move(sorted);
  return true;
}

bool check_screen_text(const FormatText& screen, const FieldTable& fields,
                       TextProblem& problem) {
  for (size_t k = 0; k < screen.records.size(); ++k) {
    std::string_view rec(screen.records[k]);
    const int n = screen.lines[k];
    char kind = rec[dbs::kSfKindOffset];
    int fcol = to_number(rec.substr(dbs::kSfFieldColOffset, dbs::kSfFieldColWidth));
    int prow = to_number(rec.substr(dbs::kSfPromptRowOffset, dbs::kSfPromptRowWidth));
    int pcol = to_number(rec.substr(dbs::kSfPromptColOffset, dbs::kSfPromptColWidth));
    int number = to_number(rec.substr(dbs::kSfFieldNumberOffset, dbs::kSfFieldNumberWidth));
    std::string text = rtrim_blanks(rec.substr(dbs::kSfTextOffset, dbs::kSfTextWidth));
    std::string prompt = text;
    if (kind == 'V' || kind == 'I') {
      auto f = fields.find(number);
      if (f == fields.end()) {
        problem = {n, "field " + std::to_string(number) + " is not in the dictionary of " +
                          rtrim_blanks(screen.block)};
        return false;
      }
      // The last position is the column plus the width less 1: width 5 fits at column 76, which
      // ends at 80, and is refused at 77, which would end at 81.
      if (fcol < 1 || fcol + f->second.width - 1 > dbs::kSfScreenColumns) {
        problem = {n, "field " + std::to_string(number) + " at column " + std::to_string(fcol) +
                          " with width " + std::to_string(f->second.width) +
                          " passes column 80"};
        return false;
      }
      if (prompt.empty()) prompt = f->second.prompt;
      // A field's prompt without a row or a column is not drawn, so its length does not matter. A
      // record of kind 'P' has no such way out: with text in it, column 0 is refused below.
      if (prow == 0 || pcol == 0) prompt.clear();
    }
    if ((kind == 'V' || kind == 'I' || kind == 'P') && !prompt.empty() &&
        (pcol < 1 || pcol + static_cast<int>(prompt.size()) - 1 > dbs::kSfScreenColumns)) {
      problem = {n, "prompt '" + prompt + "' at column " + std::to_string(pcol) +
                        " passes column 80"};
      return false;
    }
  }
  return true;
}

bool check_report_text(const FormatText& report, const FieldTable& fields,
                       TextProblem& problem) {
  for (size_t k = 0; k < report.records.size(); ++k) {
    std::string_view rec(report.records[k]);
    char kind = rec[dbs::kRfKindOffset];
    int number = to_number(rec.substr(dbs::kRfNumberOffset, dbs::kRfNumberWidth));
    // Only these kinds are looked up as fields. In a special item the same number picks what to
    // print, so it must not be looked up. A blank or zero number passes, as it names no field.
    if ((kind == 'V' || kind == 'O' || kind == 'T' || kind == 'B') && number > 0 &&
        fields.count(number) == 0) {
      problem = {report.lines[k], "field " + std::to_string(number) +
                                      " is not in the dictionary of " +
                                      rtrim_blanks(report.block)};
      return false;
    }
  }
  return true;
}

}  // namespace dbtool
