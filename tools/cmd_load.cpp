// dbtool load: adds the rows of a CSV file to a block, all or nothing. Every row is checked
// before the first one is written, so a bad row leaves the block as it was; a row that
// cannot be written (a failing or full disk) takes back the rows written before it. Values
// are converted from UTF-8 to the files' character set and run through their fields' edits
// (load_edits.h) unless the options say otherwise.
//
// The rows are written in key order, in runs of as many rows as one change record of the
// index carries (add_records), each run one exclusive operation of the pair: a program
// killed during the load leaves the runs before the one it was in, whole.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>

#include "storage/fatal.h"
#include "sysfiles/messages.h"
#include "tools/charset.h"
#include "tools/csv.h"
#include "tools/dbtool.h"
#include "tools/installation.h"
#include "tools/load_edits.h"
#include "tools/progress.h"
#include "platform/text.h"

namespace dbtool {

namespace {

struct Column {
  const LayoutField* field = nullptr;  // null: the restriction column
};

// Places a value into its field: a value as wide as the field as it stands; a shorter one
// left-aligned, except that a numeric field's value that does not begin with a blank is
// right-aligned, the way numbers are stored.
void place(std::string& rec, const LayoutField& f, const std::string& value) {
  std::string v = value;
  if (static_cast<int>(v.size()) < f.width) {
    if (f.data_type == 'N' && !v.empty() && v.front() != ' ') {
      v.insert(0, static_cast<size_t>(f.width) - v.size(), ' ');
    } else {
      v.resize(static_cast<size_t>(f.width), ' ');
    }
  }
  rec.replace(static_cast<size_t>(f.offset), static_cast<size_t>(f.width), v);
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

// The rows (key, text) in key order, rows of one key in their own order. The first eight
// key bytes as one number decide most comparisons.
std::vector<uint32_t> key_order(const std::vector<std::pair<std::string, std::string>>& rows) {
  struct Sortable {
    uint64_t prefix;
    uint32_t index;
  };
  std::vector<Sortable> sorted(rows.size());
  for (size_t r = 0; r < rows.size(); ++r) {
    const std::string& k = rows[r].first;
    uint64_t p = 0;
    for (size_t i = 0; i < 8; ++i) p = (p << 8) | (i < k.size() ? static_cast<unsigned char>(k[i]) : 0u);
    sorted[r] = Sortable{p, static_cast<uint32_t>(r)};
  }
  std::sort(sorted.begin(), sorted.end(), [&](const Sortable& a, const Sortable& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    const std::string& ka = rows[a.index].first;
    const std::string& kb = rows[b.index].first;
    if (ka.size() > 8 || kb.size() > 8) {
      const int c = ka.compare(kb);
      if (c != 0) return c < 0;
    } else if (ka.size() != kb.size()) {
      return ka.size() < kb.size();
    }
    return a.index < b.index;
  });
  std::vector<uint32_t> order(rows.size());
  for (size_t r = 0; r < rows.size(); ++r) order[r] = sorted[r].index;
  return order;
}

}  // namespace

int cmd_load(const Invocation& in, ToolIo& io) {
  const std::string& prefix = in.prefix;
  const std::string& csv_path = in.args.positional[1];
  const bool edits = !in.args.has("no-edits");
  const bool raw_bytes = in.args.has("raw-bytes");
  std::string error;

  std::ifstream csv_file(csv_path, std::ios::binary);
  if (!csv_file) {
    io.err << "dbtool load: cannot read " << csv_path << "\n";
    return kExitFinding;
  }
  std::string text;
  csv_file.seekg(0, std::ios::end);
  const std::streamoff csv_size = csv_file.tellg();
  csv_file.seekg(0, std::ios::beg);
  if (csv_size >= 0) {
    text.resize(static_cast<size_t>(csv_size));
    csv_file.read(text.data(), csv_size);
    text.resize(static_cast<size_t>(csv_file.gcount()));
  } else {
    // A pipe: read as it comes.
    csv_file.clear();
    std::ostringstream content;
    content << csv_file.rdbuf();
    text = content.str();
  }
  std::vector<CsvRow> rows;
  CsvError csv_error;
  // Spreadsheets often begin their CSV files with a UTF-8 byte order mark.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  if (!csv_parse(text, rows, csv_error)) {
    io.err << "dbtool load: " << csv_path << " line " << csv_error.line << ": " << csv_error.text
           << "; nothing loaded\n";
    return kExitFinding;
  }
  if (rows.empty()) {
    io.err << "dbtool load: " << csv_path << " has no header row\n";
    return kExitFinding;
  }

  // From here on the installation is the current directory; the CSV has been read.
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
  // The rows accepted so far: key, record text, and the line each came from.
  std::vector<std::pair<std::string, std::string>> records;
  std::vector<int> row_line;
  RawRecord probe(pair.reclen);
  ScopedFile file;
  // The first key problem among the rows accepted so far, in the order of their lines: a key
  // given twice in the CSV (at its second row), or one the block holds already. The keys are
  // checked in key order, the block's under one shared lock of the pair, so that neighbouring
  // keys share the index nodes read. {0, ""} when there is none.
  auto key_problem = [&]() -> std::pair<int, std::string> {
    const std::vector<uint32_t> order = key_order(records);
    size_t worst = records.size();
    std::string why;
    for (size_t i = 1, first = 0; i < order.size(); ++i) {
      if (records[order[i]].first != records[order[first]].first) {
        first = i;
      } else if (order[i] < worst) {
        worst = order[i];
        why = "duplicate key '" + records[order[i]].first + "' (also on line " +
              std::to_string(row_line[order[first]]) + ")";
      }
    }
    if (file.file.data_handle != 0 && !records.empty()) {
      dbs::FileOperation look(file, false);
      for (size_t i = 0; i < order.size(); ++i) {
        if (order[i] >= worst || (i > 0 && records[order[i]].first == records[order[i - 1]].first)) {
          continue;
        }
        if (dbs::read_flag_by_key(file, probe.fields(), records[order[i]].first.c_str()) == 0) {
          worst = order[i];
          why = "duplicate key '" + records[order[i]].first + "': the block holds it already";
        }
      }
      look.finish();
    }
    if (worst == records.size()) return {0, ""};
    return {row_line[worst], why};
  };
  auto refuse = [&](int line, const std::string& why) {
    // A key problem on an earlier row is the first thing wrong with the CSV.
    const auto [earlier, earlier_why] = key_problem();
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
  for (const auto& raw : rows[0].fields) {
    std::string name = plat::trim(raw);
    if (!named.insert(name).second) return refuse(rows[0].line, "column " + name + " given twice");
    Column c;
    if (name != kRestrictionColumn) {
      c.field = layout.field_named(name);
      if (!c.field) {
        return refuse(rows[0].line, "unknown column '" + name + "' (not a field of " +
                                        pair.code + ")");
      }
      if (!c.field->stored) {
        return refuse(rows[0].line, "column " + name + " is a field that is not stored");
      }
    }
    columns.push_back(c);
  }
  for (int k = 1; k <= layout.key_fields; ++k) {
    if (!named.count(layout.field(k)->name)) {
      return refuse(rows[0].line, "key field " + layout.field(k)->name + " has no column");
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
  // The rows' parsed values go as soon as their record is made: the CSV is held once.
  std::string().swap(text);
  records.reserve(rows.size());
  row_line.reserve(rows.size());
  for (size_t r = 1; r < rows.size(); ++r) {
    CsvRow& row = rows[r];
    if (row.fields.size() != columns.size()) {
      return refuse(row.line, "the row has " + std::to_string(row.fields.size()) +
                                  " values, the header " + std::to_string(columns.size()));
    }
    std::string rec(static_cast<size_t>(pair.reclen), ' ');
    int restriction = 0;
    for (size_t c = 0; c < columns.size(); ++c) {
      const std::string name = columns[c].field ? columns[c].field->name : kRestrictionColumn;
      // A value named in a message is shown as the user wrote it.
      auto shown = [&](const std::string& value) {
        return in_quotes(raw_bytes ? value : cp437_to_utf8(value));
      };
      std::string v = row.fields[c];
      if (!raw_bytes) {
        CharsetProblem problem;
        std::string converted;
        if (!utf8_to_cp437(v, converted, problem)) {
          return refuse_value(
              row.line, c, name,
              problem.malformed
                  ? "the byte " + problem.character + " is not UTF-8 (--raw-bytes loads bytes as they are)"
                  : "the character " + in_quotes(problem.character) +
                        " has no place in the files' character set (CP437)");
        }
        v = converted;
      }
      // Control bytes are refused unless a dump is being restored as it stands: a record
      // may hold them (the field editor stores control keys), and the dump's CSV keeps them.
      for (char ch : edits ? v : std::string()) {
        const unsigned char b = static_cast<unsigned char>(ch);
        if (b < 32 || b == 127) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", b);
          return refuse_value(row.line, c, name,
                              std::string("the value holds the control character ") + hex);
        }
      }
      if (!columns[c].field) {
        std::string t = plat::trim(v);
        char* end = nullptr;
        long n = std::strtol(t.c_str(), &end, 10);
        if (!t.empty() && (*end != '\0' || n < 0 || n > 999)) {
          return refuse_value(row.line, c, name, shown(v) + " is not a number 0 to 999");
        }
        restriction = static_cast<int>(n);
        continue;
      }
      const LayoutField& f = *columns[c].field;
      if (static_cast<int>(v.size()) > f.width) {
        return refuse_value(row.line, c, name,
                            "the value has " + std::to_string(v.size()) +
                                " characters, the field holds " + std::to_string(f.width));
      }
      if (f.data_type == 'N' && !numeric_text(v)) {
        return refuse_value(row.line, c, name, shown(v) + " is not a number");
      }
      place(rec, f, v);
    }
    rec.replace(0, dbs::kRecordPrefixWidth, dbs::record_prefix_text(restriction));
    if (edits) {
      EditRefusal refusal;
      if (!edit_record(layout, given, rec, refusal)) {
        size_t column = 0;
        for (size_t c = 0; c < columns.size(); ++c) {
          if (columns[c].field && columns[c].field->number == refusal.field) column = c;
        }
        const std::string value = raw_bytes ? refusal.value : cp437_to_utf8(refusal.value);
        std::string why = in_quotes(value) + " is refused: " +
                          message_text(prefix, refusal.code);
        if (!refusal.argument.empty()) why += " " + refusal.argument;
        return refuse_value(row.line, column, layout.field(refusal.field)->name, why);
      }
    }
    std::string key = layout.key_of(rec);
    if (layout.composite_offset >= 0) {
      rec.replace(static_cast<size_t>(layout.composite_offset), key.size(), key);
    }
    if (plat::trim(key).empty()) {
      return refuse(row.line, "the key is blank");
    }
    records.emplace_back(key, rec);
    row_line.push_back(row.line);
    std::vector<std::string>().swap(row.fields);
  }
  if (const auto [line, why] = key_problem(); line != 0) {
    io.err << "dbtool load: " << csv_path << " line " << line << ": " << why
           << "; nothing loaded\n";
    return kExitFinding;
  }

  // Every row is sound: write them, in CSV order, as many rows per exclusive operation as
  // one change record carries. Each such run reaches both files whole or not at all; a run
  // that cannot be written takes back the rows of this load before it, so that the block
  // is as it was and the load can simply be run again.
  Progress progress(io.err, io.err_is_terminal, "dbtool load", static_cast<int64_t>(records.size()));
  // The rows go in key order: consecutive rows then land in the same or neighbouring index
  // nodes, so that one run changes few existing nodes and carries many rows (a CSV in key
  // order, as dump writes it, keeps its order).
  const std::vector<uint32_t> order = key_order(records);
  std::vector<const char*> texts(records.size());
  std::vector<const char*> keys(records.size());
  for (size_t r = 0; r < records.size(); ++r) {
    texts[r] = records[order[r]].second.c_str();
    keys[r] = records[order[r]].first.c_str();
  }
  const int32_t keep = dbs::seek_end(file);  // the data file's length before the load
  size_t k = 0;
  try {
    while (k < records.size()) {
      const size_t left = records.size() - k;
      const int n = dbs::add_records(file, texts.data() + k, keys.data() + k,
                                     left > 1u << 20 ? 1 << 20 : static_cast<int>(left));
      k += static_cast<size_t>(n);
      progress.set(static_cast<int64_t>(k));
    }
    progress.finish();
  } catch (const dbs::RestartSignal& s) {
    progress.stop();
    io.err << "dbtool load: file error " << s.status << " writing the row of line "
           << row_line[order[k]] << "; ";
    // The failing run may have been completed by the change record after all: it goes too.
    // Its keys and the others were absent before the load, so only this load's rows go.
    const size_t run = static_cast<size_t>(dbs::kIxMaxDataWrites) *
                       static_cast<size_t>(std::max(1, dbs::kIxMaxDataWrite / (pair.reclen + 2)));
    size_t left = 0;
    for (size_t j = std::min(records.size(), k + run); j-- > 0;) {
      try {
        dbs::delete_by_key(file, keys[j]);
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
  }
  dbs::close_indexed(file);

  if (!pair.is_system) {
    ScopedFile locations;
    if (open_system_file(locations, root, prefix, dbs::kLocationFileCode, error)) {
      BlockLocation loc = locate_block(locations, root, prefix, pair.code);
      if (loc.found) {
        store_location_count(locations, prefix, pair.code,
                             loc.count + static_cast<long>(records.size()));
      }
      dbs::close_indexed(locations);
    }
  }
  io.out << pair.code << ": " << records.size() << (records.size() == 1 ? " record" : " records")
         << " loaded\n";
  return kExitOk;
}

}  // namespace dbtool
