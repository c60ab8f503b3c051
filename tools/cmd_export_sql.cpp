// dbtool export-sql: blocks written into an SQLite database, one table per block, for the SQL
// tools. Each table is made anew in one transaction, so a second export replaces the first
// and a failed one leaves the table as it was.
//
// Columns: "hold" (the record's hold flag) and "restriction" (its restriction code), then one
// per stored dictionary field named from the field name (letters, digits and _; a name that
// repeats an earlier one, whatever its case, gets _2, _3, ...). Numeric fields are NUMERIC
// (an empty one NULL), date fields (the date edit) ISO text YYYY-MM-DD with years 00..49 taken
// as 20YY and 50..99 as 19YY (a stored date that is no date keeps its text), every other field
// TEXT in UTF-8 without trailing blanks. The key fields form the primary key.
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <set>

#include "platform/text.h"
#include "tools/charset.h"
#include "tools/dbtool.h"
#include "tools/installation.h"
#include "tools/progress.h"

namespace dbtool {

namespace {

constexpr int kDateEdit = 238;

std::string quoted(const std::string& name) {
  std::string q = "\"";
  for (char c : name) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

// Column names for the stored fields of `layout`, after "hold" and "restriction".
std::vector<std::string> column_names(const BlockLayout& layout) {
  std::set<std::string> taken = {"hold", "restriction"};
  std::vector<std::string> names;
  for (const auto& f : layout.fields) {
    if (!f.stored) continue;
    std::string base;
    for (char c : f.name) {
      const auto u = static_cast<unsigned char>(c);
      base += std::isalnum(u) ? static_cast<char>(std::tolower(u)) : '_';
    }
    if (base.empty() || std::isdigit(static_cast<unsigned char>(base[0]))) base = "f" + std::to_string(f.number) + (base.empty() ? "" : "_" + base);
    std::string name = base;
    for (int n = 2; taken.count(name); ++n) name = base + "_" + std::to_string(n);
    taken.insert(name);
    names.push_back(name);
  }
  return names;
}

// A stored date "%2d%2d%2d" (YYMMDD) as YYYY-MM-DD; empty when it is no date.
std::string iso_date(const std::string& text) {
  if (text.size() != 6) return "";
  int part[3];
  for (int i = 0; i < 3; ++i) {
    const char hi = text[2 * i] == ' ' ? '0' : text[2 * i];
    const char lo = text[2 * i + 1];
    if (hi < '0' || hi > '9' || lo < '0' || lo > '9') return "";
    part[i] = (hi - '0') * 10 + (lo - '0');
  }
  static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (part[1] < 1 || part[1] > 12 || part[2] < 1 || part[2] > days[part[1] - 1]) return "";
  const int year = part[0] < 50 ? 2000 + part[0] : 1900 + part[0];
  if (part[1] == 2 && part[2] == 29 && !(year % 4 == 0 && (year % 100 != 0 || year % 400 == 0))) return "";
  char out[40];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d", year, part[1], part[2]);
  return out;
}

bool exec(sqlite3* db, const std::string& sql, std::string& error) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
  error = message ? message : "SQLite failed";
  sqlite3_free(message);
  return false;
}

// Writes one block's table; false with `error`, the table left as it was.
bool export_block(sqlite3* db, const FilePair& pair, long& count, ToolIo& io, std::string& error) {
  const BlockLayout& layout = pair.layout;
  const std::vector<std::string> names = column_names(layout);
  const std::string table = quoted(plat::rtrim(pair.code));
  std::string create = "CREATE TABLE " + table + " (\"hold\" TEXT, \"restriction\" INTEGER";
  std::string key;
  size_t column = 0;
  for (const auto& f : layout.fields) {
    if (!f.stored) continue;
    const bool numeric = f.data_type == 'N' && f.edit != kDateEdit;
    const char* type = numeric ? "NUMERIC" : "TEXT";
    create += ", " + quoted(names[column]) + " " + type;
    if (f.number <= layout.key_fields) key += (key.empty() ? "" : ", ") + quoted(names[column]);
    ++column;
  }
  create += ", PRIMARY KEY (" + key + "))";
  if (!exec(db, "BEGIN", error)) return false;
  auto fail = [&] {
    std::string ignored;
    exec(db, "ROLLBACK", ignored);
    return false;
  };
  if (!exec(db, "DROP TABLE IF EXISTS " + table, error) || !exec(db, create, error)) return fail();
  std::string insert = "INSERT INTO " + table + " VALUES (?, ?";
  for (size_t i = 0; i < names.size(); ++i) insert += ", ?";
  insert += ")";
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, insert.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    error = sqlite3_errmsg(db);
    return fail();
  }
  ScopedFile file;
  if (!open_pair(file, pair.path, pair.reclen, pair.keylen, error)) {
    sqlite3_finalize(stmt);
    return fail();
  }
  RawRecord rec(pair.reclen);
  dbs::rewind_file(file);
  count = 0;
  bool ok = true;
  // The data file's blocks (live and blank records alike) bound the count from above.
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(pair.path + ".TXT", ec);
  Progress progress(io.err, io.err_is_terminal, "dbtool export-sql " + plat::rtrim(pair.code),
                    ec ? 0 : static_cast<int64_t>(bytes / static_cast<uintmax_t>(pair.reclen + 2)));
  while (ok && dbs::read_next(file, rec.fields()) == 0) {
    const std::string text = rec.text();
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    const std::string hold = text.substr(0, 1);
    sqlite3_bind_text(stmt, 1, hold.c_str(), -1, SQLITE_TRANSIENT);
    const std::string restriction = plat::trim(text.substr(1, 3));
    if (!restriction.empty()) sqlite3_bind_int(stmt, 2, std::atoi(restriction.c_str()));
    int at = 3;
    for (const auto& f : layout.fields) {
      if (!f.stored) continue;
      std::string v = text.substr(static_cast<size_t>(f.offset), static_cast<size_t>(f.width));
      v = f.data_type == 'N' ? plat::trim(v) : plat::rtrim(v);
      if (f.edit == kDateEdit && !plat::trim(v).empty()) {
        const std::string iso = iso_date(v);
        if (!iso.empty()) v = iso;
      }
      if (f.data_type == 'N' && plat::trim(v).empty()) {
        sqlite3_bind_null(stmt, at);
      } else {
        const std::string utf8 = cp437_to_utf8(v);
        sqlite3_bind_text(stmt, at, utf8.c_str(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
      }
      ++at;
    }
    if (sqlite3_step(stmt) != SQLITE_DONE) {
      error = std::string(sqlite3_errmsg(db)) + " (record " + std::to_string(count + 1) + ")";
      ok = false;
    }
    ++count;
    progress.step();
  }
  if (ok) progress.finish();
  progress.stop();
  sqlite3_finalize(stmt);
  dbs::close_indexed(file);
  if (!ok) return fail();
  return exec(db, "COMMIT", error) || fail();
}

}  // namespace

int cmd_export_sql(const Invocation& in, ToolIo& io) {
  const std::string out = in.args.positional[1];
  std::vector<std::string> codes;
  for (size_t i = 2; i < in.args.positional.size(); ++i) {
    std::string error;
    if (!valid_code(in.args.positional[i], error)) return usage_error("export-sql", error, io);
    codes.push_back(in.args.positional[i]);
  }
  if (codes.empty()) {
    for (const FilePair& p : installation_pairs(in.root, in.prefix)) {
      if (!p.is_system && p.problem.empty()) codes.push_back(p.code);
    }
  }
  sqlite3* db = nullptr;
  if (sqlite3_open(out.c_str(), &db) != SQLITE_OK) {
    io.err << "dbtool export-sql: cannot open " << out << ": " << sqlite3_errmsg(db) << "\n";
    sqlite3_close(db);
    return kExitFinding;
  }
  int code = kExitOk;
  for (const std::string& c : codes) {
    std::string error;
    FilePair pair;
    std::string upper = c;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    long count = 0;
    if (!described_pair(in.root, in.prefix, upper, pair, error) ||
        !export_block(db, pair, count, io, error)) {
      io.err << "dbtool export-sql: " << plat::rtrim(upper) << ": " << error << "\n";
      code = kExitFinding;
      continue;
    }
    io.err << "dbtool export-sql: " << count << (count == 1 ? " record" : " records") << " of "
           << plat::rtrim(pair.code) << "\n";
  }
  sqlite3_close(db);
  return code;
}

}  // namespace dbtool
