// dbtool load: adds the rows of a CSV file to a block, all or nothing. Every row is checked
// before the first one is written, so a bad row leaves the block as it was; a row that
// cannot be written (a failing or full disk) takes back the rows written before it. Values
// are converted from UTF-8 to the files' character set and run through their fields' edits
// (load_edits.h) unless the options say otherwise.
//
// The rows are written in key order, in runs of as many rows as one change record of the
// index carries (add_records), each run one exclusive operation of the pair: a program
// killed during the load leaves the runs before the one it was in, whole.
//
// The load holds no row: the CSV file is mapped for reading (its pages are the system's file
// cache), the first pass makes and checks every row's record and keeps only its key and the
// CSV offset where its row begins, and the writing pass makes each row's record again from
// the CSV, in key order, run by run. What the load holds per row is its key (and a NUL), the
// 8-byte offset and, once sorted, its 4-byte place in the key order (12 bytes while sorting);
// a CSV that arrives through a pipe is held whole, since it cannot be read twice. A record
// made again must have the key it was checked under: a CSV changed meanwhile takes back
// what the load wrote.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <string_view>

#include "storage/fatal.h"
#include "sysfiles/messages.h"
#include "tools/charset.h"
#include "tools/csv.h"
#include "tools/dbtool.h"
#include "tools/installation.h"
#include "tools/load_edits.h"
#include "tools/progress.h"
#include "platform/dosfile.h"
#include "platform/text.h"

namespace dbtool {

namespace {

struct Column {
  const LayoutField* field = nullptr;  // null: the restriction column
};

// Places a value into its field: a value as wide as the field as it stands; a shorter one
// left-aligned, except that a numeric field's value that does not begin with a blank is
// right-aligned, the way numbers are stored.
// The value is at most the field's width; the record is blank where the field lies.
void place(std::string& rec, const LayoutField& f, const std::string& value) {
  const size_t width = static_cast<size_t>(f.width);
  const size_t n = std::min(value.size(), width);
  const size_t at = (f.data_type == 'N' && n > 0 && value.front() != ' ') ? width - n : 0;
  std::memset(rec.data() + f.offset, ' ', width);
  std::memcpy(rec.data() + f.offset + at, value.data(), n);
}

// What a numeric field may hold: digits with blanks between them (dates and periods are
// stored as blank-filled digit pairs) and at most one decimal point, after an optional sign.
// Empty is allowed: the field stays blank.
bool numeric_text(const std::string& value) {
  std::string t = plat::trim(value);
  size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
  bool digits = false;
  int points = 0;
  for (; i < t.size(); ++i) {
    char c = t[i];
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.') {
      if (++points > 1) return false;
    } else if (c != ' ') {
      return false;
    }
  }
  return t.empty() || digits;
}

// The text of a message code in the installation's message file; the code itself when the
// file has none.
std::string message_text(const std::string& prefix, const std::string& code) {
  ScopedFile messages;
  std::string error;
  if (!open_system_file(messages, ".", prefix, dbs::kMessageFileCode, error)) return code;
  RawRecord rec(dbs::kMessageRecordLength);
  std::string text = code;
  if (dbs::read_by_key(messages, rec.fields(), code.c_str()) == 0) {
    text += " " + plat::rtrim(rec.text().substr(dbs::kMsgTextOffset, dbs::kMsgTextSize));
  }
  dbs::close_indexed(messages);
  return text;
}

// Works in the installation directory while it lives (the field edits open files through
// the call block, relative to it) and goes back to where it was on every way out.
struct InInstallation {
  std::filesystem::path saved;
  bool entered = false;
  explicit InInstallation(const std::string& root) {
    std::error_code ec;
    saved = std::filesystem::current_path(ec);
    if (ec) return;
    std::filesystem::current_path(root, ec);
    entered = !ec;
  }
  ~InInstallation() {
    std::error_code ec;
    if (entered) std::filesystem::current_path(saved, ec);
  }
};

// Closes the field edits' tables and lookup blocks on every way out.
struct EditSession {
  bool open = false;
  ~EditSession() {
    if (open) close_load_edits();
  }
};

std::string in_quotes(const std::string& v) { return "'" + v + "'"; }

// The CSV's bytes: a mapping of the file, read only through dos_copy_mapped so that a file
// cut meanwhile is an error and not a fault; or, for a pipe, its bytes as read.
struct CsvSource {
  int handle = -1;
  const void* map = nullptr;
  size_t size = 0;     // bytes of the text
  std::string bytes;   // a pipe's text
  size_t skip = 0;     // a byte order mark at the start
  ~CsvSource() {
    if (map) plat::dos_unmap(const_cast<void*>(map), size);
    if (handle >= 0) plat::dos_close(handle);
  }
  // Copies `n` bytes from offset `at` of the text (after the mark) to `to`. False when the
  // file no longer holds them.
  bool copy(size_t at, size_t n, char* to) const {
    at += skip;
    if (at + n > size) return false;
    if (!map) {
      std::memcpy(to, bytes.data() + at, n);
      return true;
    }
    return n == 0 || plat::dos_copy_mapped(to, static_cast<const char*>(map) + at, n);
  }
  size_t length() const { return size - skip; }
};

// Reads the CSV's records one at a time through a window of its bytes that moves on and
// grows for a record longer than it. Each record comes whole, with its offset in the text.
class CsvStream {
 public:
  explicit CsvStream(const CsvSource& source) : source_(source) {}
  // As csv_next; the record's start is its offset in the text. kError with "the file
  // changed while it was read" when the file no longer holds its bytes.
  CsvStep next(CsvRecord& record, CsvError& error) {
    for (;;) {
      size_t pos = pos_;
      int line = line_;
      const std::string_view view(window_.data(), filled_);
      const CsvStep step = csv_next(view, pos, line, record, error);
      const bool whole = base_ + filled_ == source_.length() ||
                         (step == CsvStep::kRecord && pos < filled_);
      if (whole) {
        if (step == CsvStep::kRecord) record.start += base_;
        pos_ = pos;
        line_ = line;
        return step;
      }
      if (!refill()) {
        error = {line_, "the file changed while it was read"};
        return CsvStep::kError;
      }
    }
  }

 private:
  // Drops the bytes before the current record and reads on; the window doubles when the
  // record fills it.
  bool refill() {
    const size_t keep = filled_ - pos_;
    std::memmove(window_.data(), window_.data() + pos_, keep);
    base_ += pos_;
    pos_ = 0;
    if (keep == window_.size()) window_.resize(window_.size() * 2);
    const size_t n = std::min(window_.size() - keep, source_.length() - base_ - keep);
    if (!source_.copy(base_ + keep, n, window_.data() + keep)) return false;
    filled_ = keep + n;
    return true;
  }

  const CsvSource& source_;
  std::vector<char> window_ = std::vector<char>(size_t{1} << 20);
  size_t base_ = 0;    // offset in the text of window_[0]
  size_t filled_ = 0;  // bytes of the window that hold text
  size_t pos_ = 0;     // where the next record is looked for, in the window
  int line_ = 1;
};

// The keys of the rows, one after the other, each key_length bytes and a NUL, by row.
struct KeyTable {
  size_t width = 0;  // key_length + 1
  std::vector<char> bytes;
  size_t size() const { return width == 0 ? 0 : bytes.size() / width; }
  const char* at(size_t r) const { return bytes.data() + r * width; }
  bool same(size_t a, size_t b) const { return std::memcmp(at(a), at(b), width - 1) == 0; }
};

// Rows 0..count of the table in key order, rows of one key in their own order. The first
// eight key bytes as one number decide most comparisons.
std::vector<uint32_t> key_order(const KeyTable& keys, size_t count) {
  struct Sortable {
    uint32_t high, low;  // the first eight key bytes
    uint32_t index;
  };
  const size_t len = keys.width - 1;
  std::vector<Sortable> sorted(count);
  for (size_t r = 0; r < count; ++r) {
    const unsigned char* k = reinterpret_cast<const unsigned char*>(keys.at(r));
    uint64_t p = 0;
    for (size_t i = 0; i < 8; ++i) p = (p << 8) | (i < len ? k[i] : 0u);
    sorted[r] = Sortable{static_cast<uint32_t>(p >> 32), static_cast<uint32_t>(p),
                         static_cast<uint32_t>(r)};
  }
  std::sort(sorted.begin(), sorted.end(), [&](const Sortable& a, const Sortable& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    if (len > 8) {
      const int c = std::memcmp(keys.at(a.index) + 8, keys.at(b.index) + 8, len - 8);
      if (c != 0) return c < 0;
    }
    return a.index < b.index;
  });
  std::vector<uint32_t> order(count);
  for (size_t r = 0; r < count; ++r) order[r] = sorted[r].index;
  return order;
}

}  // namespace

int cmd_load(const Invocation& in, ToolIo& io) {
  const std::string& prefix = in.prefix;
  const std::string& csv_path = in.args.positional[1];
  const bool edits = !in.args.has("no-edits");
  const bool raw_bytes = in.args.has("raw-bytes");
  std::string error;

  CsvSource source;
  {
    std::ifstream csv_file(csv_path, std::ios::binary);
    if (!csv_file) {
      io.err << "dbtool load: cannot read " << csv_path << "\n";
      return kExitFinding;
    }
    std::error_code ec;
    const std::filesystem::path whole = std::filesystem::absolute(csv_path, ec);
    if (!ec && std::filesystem::is_regular_file(whole, ec)) {
      source.handle = plat::dos_open(whole.string(), plat::OpenMode::Read);
      const int64_t size = source.handle >= 0 ? plat::dos_file_size(source.handle) : -1;
      if (size > 0) {
        source.map = plat::dos_map_read(source.handle, static_cast<size_t>(size));
        if (source.map) source.size = static_cast<size_t>(size);
      }
    }
    if (!source.map) {
      // A pipe (or a file that cannot be mapped): read as it comes.
      std::ostringstream content;
      content << csv_file.rdbuf();
      source.bytes = content.str();
      source.size = source.bytes.size();
    }
  }
  // Spreadsheets often begin their CSV files with a UTF-8 byte order mark.
  {
    char mark[3];
    if (source.copy(0, 3, mark) && std::memcmp(mark, "\xEF\xBB\xBF", 3) == 0) source.skip = 3;
  }
  CsvStream stream(source);
  CsvRecord row;
  CsvError csv_error;
  auto refuse_csv = [&]() {
    io.err << "dbtool load: " << csv_path << " line " << csv_error.line << ": " << csv_error.text
           << "; nothing loaded\n";
    return kExitFinding;
  };
  const CsvStep header_step = stream.next(row, csv_error);
  if (header_step == CsvStep::kError) return refuse_csv();
  if (header_step == CsvStep::kEnd) {
    io.err << "dbtool load: " << csv_path << " has no header row\n";
    return kExitFinding;
  }

  // From here on the installation is the current directory.
  InInstallation inside(in.root);
  if (!inside.entered) {
    io.err << "dbtool load: cannot enter " << in.root << "\n";
    return kExitFinding;
  }
  const std::string root = ".";
  FilePair pair;
  if (!described_pair(root, prefix, in.code, pair, error)) {
    io.err << "dbtool load: " << error << "\n";
    return kExitFinding;
  }
  const BlockLayout& layout = pair.layout;
  // The rows accepted so far: their keys, and by row the offset in the CSV where it begins
  // (one more: the end of the text, so that a row's bytes run to the next row's start).
  KeyTable keys;
  keys.width = static_cast<size_t>(layout.key_length) + 1;
  std::vector<uint64_t> row_start;
  // A row's line: 1 plus the line feeds before its start.
  auto line_of = [&](size_t r) -> int {
    const size_t end = row_start[r];
    int line = 1;
    char chunk[1 << 14];
    for (size_t at = 0; at < end;) {
      const size_t n = std::min(sizeof chunk, end - at);
      if (!source.copy(at, n, chunk)) break;
      line += static_cast<int>(std::count(chunk, chunk + n, '\n'));
      at += n;
    }
    return line;
  };
  RawRecord probe(pair.reclen);
  ScopedFile file;
  // The first key problem among the rows accepted so far, in the order of their lines: a key
  // given twice in the CSV (at its second row), or one the block holds already. The keys are
  // checked in key order, the block's under one shared lock of the pair, so that neighbouring
  // keys share the index nodes read. {0, ""} when there is none.
  auto key_problem = [&](const std::vector<uint32_t>& order) -> std::pair<int, std::string> {
    const size_t count = order.size();
    size_t worst = count;
    size_t worst_first = 0;  // for a duplicate in the CSV: the row of its first line
    bool held = false;
    for (size_t i = 1, first = 0; i < count; ++i) {
      if (!keys.same(order[i], order[first])) {
        first = i;
      } else if (order[i] < worst) {
        worst = order[i];
        worst_first = order[first];
      }
    }
    if (file.file.data_handle != 0 && count > 0) {
      dbs::FileOperation look(file, false);
      for (size_t i = 0; i < count; ++i) {
        if (order[i] >= worst || (i > 0 && keys.same(order[i], order[i - 1]))) continue;
        if (dbs::read_flag_by_key(file, probe.fields(), keys.at(order[i])) == 0) {
          worst = order[i];
          held = true;
        }
      }
      look.finish();
    }
    if (worst == count) return {0, ""};
    const std::string key(keys.at(worst));
    if (held) return {line_of(worst), "duplicate key '" + key + "': the block holds it already"};
    return {line_of(worst), "duplicate key '" + key + "' (also on line " +
                                std::to_string(line_of(worst_first)) + ")"};
  };
  auto refuse = [&](int line, const std::string& why) {
    // A key problem on an earlier row is the first thing wrong with the CSV.
    const auto [earlier, earlier_why] = key_problem(key_order(keys, keys.size()));
    const bool before = earlier != 0 && earlier < line;
    io.err << "dbtool load: " << csv_path << " line " << (before ? earlier : line) << ": "
           << (before ? earlier_why : why) << "; nothing loaded\n";
    return kExitFinding;
  };
  // A value refused: its line, its column (counted from 1) and the column's name.
  auto refuse_value = [&](int line, size_t column, const std::string& name,
                          const std::string& why) {
    return refuse(line, "column " + std::to_string(column + 1) + " (" + name + "): " + why);
  };

  // The header row names the columns.
  std::vector<Column> columns;
  std::set<std::string> named;
  for (size_t h = 0; h < row.count; ++h) {
    std::string name = plat::trim(row.fields[h]);
    if (!named.insert(name).second) return refuse(row.line, "column " + name + " given twice");
    Column c;
    if (name != kRestrictionColumn) {
      c.field = layout.field_named(name);
      if (!c.field) {
        return refuse(row.line, "unknown column '" + name + "' (not a field of " +
                                    pair.code + ")");
      }
      if (!c.field->stored) {
        return refuse(row.line, "column " + name + " is a field that is not stored");
      }
    }
    columns.push_back(c);
  }
  for (int k = 1; k <= layout.key_fields; ++k) {
    if (!named.count(layout.field(k)->name)) {
      return refuse(row.line, "key field " + layout.field(k)->name + " has no column");
    }
  }
  // The fields the CSV gives, by number: only they run their edits.
  std::vector<bool> given;
  for (const Column& c : columns) {
    if (!c.field) continue;
    if (given.size() <= static_cast<size_t>(c.field->number)) {
      given.resize(static_cast<size_t>(c.field->number) + 1, false);
    }
    given[static_cast<size_t>(c.field->number)] = true;
  }

  EditSession session;
  if (edits) {
    if (!open_load_edits(prefix, pair.code, error)) {
      io.err << "dbtool load: " << error << " (--no-edits loads without them)\n";
      return kExitFinding;
    }
    session.open = true;
  }

  if (!open_pair(file, pair.path, pair.reclen, pair.keylen, error)) {
    io.err << "dbtool load: " << error << "\n";
    return kExitFinding;
  }

  // Makes the record of a row into `rec`: its values converted, checked and placed, its
  // edits run, its key (written at `key`) made. An empty `why` when the row is sound;
  // otherwise the refusal, and its column when it names one.
  struct Refusal {
    std::string why;
    size_t column = 0;
    std::string name;  // empty: the refusal names no column
  };
  std::string rec;
  std::string converted;
  Refusal refusal;
  auto make_record = [&](const CsvRecord& r, char* key) -> bool {
    auto refused = [&](size_t column, const std::string& name, std::string why) {
      refusal = Refusal{std::move(why), column, name};
      return false;
    };
    if (r.count != columns.size()) {
      return refused(0, "", "the row has " + std::to_string(r.count) + " values, the header " +
                                std::to_string(columns.size()));
    }
    rec.assign(static_cast<size_t>(pair.reclen), ' ');
    int restriction = 0;
    for (size_t c = 0; c < columns.size(); ++c) {
      auto name = [&]() -> std::string {
        return columns[c].field ? columns[c].field->name : kRestrictionColumn;
      };
      // A value named in a message is shown as the user wrote it.
      auto shown = [&](const std::string& value) {
        return in_quotes(raw_bytes ? value : cp437_to_utf8(value));
      };
      const std::string* value = &r.fields[c];
      // ASCII is the same in both character sets: most values need no conversion.
      const bool ascii = std::all_of(value->begin(), value->end(),
                                     [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
      if (!raw_bytes && !ascii) {
        CharsetProblem problem;
        if (!utf8_to_cp437(*value, converted, problem)) {
          return refused(
              c, name(),
              problem.malformed
                  ? "the byte " + problem.character + " is not UTF-8 (--raw-bytes loads bytes as they are)"
                  : "the character " + in_quotes(problem.character) +
                        " has no place in the files' character set (CP437)");
        }
        value = &converted;
      }
      const std::string& v = *value;
      // Control bytes are refused unless a dump is being restored as it stands: a record
      // may hold them (the field editor stores control keys), and the dump's CSV keeps them.
      if (edits) {
        for (char ch : v) {
          const unsigned char b = static_cast<unsigned char>(ch);
          if (b < 32 || b == 127) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            return refused(c, name(),
                           std::string("the value holds the control character ") + hex);
          }
        }
      }
      if (!columns[c].field) {
        std::string t = plat::trim(v);
        char* end = nullptr;
        long n = std::strtol(t.c_str(), &end, 10);
        if (!t.empty() && (*end != '\0' || n < 0 || n > 999)) {
          return refused(c, name(), shown(v) + " is not a number 0 to 999");
        }
        restriction = static_cast<int>(n);
        continue;
      }
      const LayoutField& f = *columns[c].field;
      if (static_cast<int>(v.size()) > f.width) {
        return refused(c, name(),
                       "the value has " + std::to_string(v.size()) +
                           " characters, the field holds " + std::to_string(f.width));
      }
      if (f.data_type == 'N' && !numeric_text(v)) {
        return refused(c, name(), shown(v) + " is not a number");
      }
      place(rec, f, v);
    }
    rec.replace(0, dbs::kRecordPrefixWidth, dbs::record_prefix_text(restriction));
    if (edits) {
      EditRefusal edit;
      if (!edit_record(layout, given, rec, edit)) {
        size_t column = 0;
        for (size_t c = 0; c < columns.size(); ++c) {
          if (columns[c].field && columns[c].field->number == edit.field) column = c;
        }
        const std::string value = raw_bytes ? edit.value : cp437_to_utf8(edit.value);
        std::string why = in_quotes(value) + " is refused: " + message_text(prefix, edit.code);
        if (!edit.argument.empty()) why += " " + edit.argument;
        return refused(column, layout.field(edit.field)->name, why);
      }
    }
    // The key, from its fields, blank-filled to the key length.
    char* k = key;
    for (int n = 1; n <= layout.key_fields; ++n) {
      const LayoutField* f = layout.field(n);
      if (f && f->offset >= 0 && f->offset + f->width <= pair.reclen) {
        std::memcpy(k, rec.data() + f->offset, static_cast<size_t>(f->width));
        k += f->width;
      }
    }
    std::memset(k, ' ', static_cast<size_t>(key + layout.key_length - k));
    key[layout.key_length] = '\0';
    if (layout.composite_offset >= 0) {
      rec.replace(static_cast<size_t>(layout.composite_offset),
                  static_cast<size_t>(layout.key_length), key,
                  static_cast<size_t>(layout.key_length));
    }
    if (plat::trim(std::string_view(key, static_cast<size_t>(layout.key_length))).empty()) {
      return refused(0, "", "the key is blank");
    }
    return true;
  };

  // The first pass: every row made and checked; its key and where it begins kept.
  for (;;) {
    const CsvStep step = stream.next(row, csv_error);
    if (step == CsvStep::kEnd) break;
    if (step == CsvStep::kError) {
      // A malformed line after rows with a key problem: the key problem is reported.
      const auto [earlier, earlier_why] = key_problem(key_order(keys, keys.size()));
      if (earlier != 0 && earlier < csv_error.line) csv_error = {earlier, earlier_why};
      return refuse_csv();
    }
    const size_t at = keys.bytes.size();
    keys.bytes.resize(at + keys.width);
    if (!make_record(row, keys.bytes.data() + at)) {
      keys.bytes.resize(at);
      if (refusal.name.empty()) return refuse(row.line, refusal.why);
      return refuse_value(row.line, refusal.column, refusal.name, refusal.why);
    }
    row_start.push_back(row.start);
  }
  const size_t total = keys.size();
  row_start.push_back(source.length());
  keys.bytes.shrink_to_fit();
  row_start.shrink_to_fit();
  const std::vector<uint32_t> order = key_order(keys, total);
  if (const auto [line, why] = key_problem(order); line != 0) {
    io.err << "dbtool load: " << csv_path << " line " << line << ": " << why
           << "; nothing loaded\n";
    return kExitFinding;
  }

  // Every row is sound: write them, in key order, as many rows per exclusive operation as
  // one change record carries. Each such run reaches both files whole or not at all; a run
  // that cannot be written takes back the rows of this load before it, so that the block
  // is as it was and the load can simply be run again. Consecutive rows in key order land in
  // the same or neighbouring index nodes, so that one run changes few existing nodes and
  // carries many rows (a CSV in key order, as dump writes it, keeps its order).
  Progress progress(io.err, io.err_is_terminal, "dbtool load", static_cast<int64_t>(total));
  const size_t run = static_cast<size_t>(dbs::kIxMaxDataWrites) *
                     static_cast<size_t>(std::max(1, dbs::kIxMaxDataWrite / (pair.reclen + 2)));
  // The records of the rows from k on, made again from the CSV, a run's worth at a time.
  const size_t window = std::max<size_t>(run, 64);
  const size_t stride = static_cast<size_t>(pair.reclen) + 1;
  std::vector<char> made(window * stride, '\0');
  std::vector<const char*> texts(window);
  std::vector<const char*> run_keys(window);
  for (size_t j = 0; j < window; ++j) texts[j] = made.data() + j * stride;
  std::vector<char> row_bytes;
  std::string again(keys.width, '\0');
  // Makes the record of the row at `order[i]` again into `to`; false when the CSV no longer
  // gives the record that was checked (the file changed under the load).
  auto remake = [&](size_t i, char* to) -> bool {
    const size_t r = order[i];
    row_bytes.resize(static_cast<size_t>(row_start[r + 1] - row_start[r]));
    if (!source.copy(row_start[r], row_bytes.size(), row_bytes.data())) return false;
    size_t pos = 0;
    int line = 1;
    const std::string_view view(row_bytes.data(), row_bytes.size());
    if (csv_next(view, pos, line, row, csv_error) != CsvStep::kRecord) return false;
    if (!make_record(row, again.data()) || std::memcmp(again.data(), keys.at(r), keys.width) != 0) {
      return false;
    }
    std::memcpy(to, rec.data(), static_cast<size_t>(pair.reclen));
    return true;
  };
  const int32_t keep = dbs::seek_end(file);  // the data file's length before the load
  size_t k = 0;      // rows written
  size_t first = 0;  // the window's slot of row k
  size_t ready = 0;  // rows made in the window, from k on
  // Takes back the rows of this load, after the report's opening words.
  auto take_back = [&]() {
    // The failing run may have been completed by the change record after all: it goes too.
    // Its keys and the others were absent before the load, so only this load's rows go.
    size_t left = 0;
    for (size_t j = std::min(total, k + run); j-- > 0;) {
      try {
        dbs::delete_by_key(file, keys.at(order[j]));
      } catch (const dbs::RestartSignal&) {
        ++left;
      }
    }
    if (left == 0) {
      // The taken-back rows are blank records at the end of the file: they go too.
      try {
        dbs::cut_blank_tail(file, keep);
      } catch (const dbs::RestartSignal&) {
        // Blank records are no records: the block is as it was all the same.
      }
      io.err << "the " << k << " rows written before it were taken back; nothing loaded\n";
    } else {
      io.err << left << " of the rows written could not be taken back\n";
    }
    try {
      dbs::close_indexed(file);
    } catch (const dbs::RestartSignal&) {
      // The failure reported is the first one.
    }
    return kExitFinding;
  };
  try {
    while (k < total) {
      if (first + ready == window && first > 0) {
        // The rows made and not yet written move to the window's front.
        std::memmove(made.data(), made.data() + first * stride, ready * stride);
        std::copy(run_keys.begin() + static_cast<std::ptrdiff_t>(first),
                  run_keys.begin() + static_cast<std::ptrdiff_t>(first + ready), run_keys.begin());
        first = 0;
      }
      for (; first + ready < window && k + ready < total; ++ready) {
        run_keys[first + ready] = keys.at(order[k + ready]);
        if (!remake(k + ready, made.data() + (first + ready) * stride)) {
          progress.stop();
          io.err << "dbtool load: " << csv_path << " line " << line_of(order[k + ready])
                 << " changed while it was loaded; ";
          return take_back();
        }
      }
      const int n = dbs::add_records(file, texts.data() + first, run_keys.data() + first,
                                     static_cast<int>(ready));
      const size_t done = static_cast<size_t>(n);
      first += done;
      ready -= done;
      k += done;
      if (ready == 0) first = 0;
      progress.set(static_cast<int64_t>(k));
    }
    progress.finish();
  } catch (const dbs::RestartSignal& s) {
    progress.stop();
    io.err << "dbtool load: file error " << s.status << " writing the row of line "
           << line_of(order[k]) << "; ";
    return take_back();
  }
  dbs::close_indexed(file);

  if (!pair.is_system) {
    ScopedFile locations;
    if (open_system_file(locations, root, prefix, dbs::kLocationFileCode, error)) {
      BlockLocation loc = locate_block(locations, root, prefix, pair.code);
      if (loc.found) {
        store_location_count(locations, prefix, pair.code, loc.count + static_cast<long>(total));
      }
      dbs::close_indexed(locations);
    }
  }
  io.out << pair.code << ": " << total << (total == 1 ? " record" : " records") << " loaded\n";
  return kExitOk;
}

}  // namespace dbtool
