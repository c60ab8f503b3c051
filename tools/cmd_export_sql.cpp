// dbtool export-sql: blocks written into an SQLite database, one table per block, for the SQL
// tools. Each table is made anew in one transaction, so a second export replaces the first
// and a failed one leaves the table as it was.
//
// Columns: "hold" (the record's hold flag) and "restriction" (its restriction code), then one
// per stored dictionary field named from the field name (letters, digits and _; a name that
// repeats an earlier one, whatever its case, gets _2, _3, ...). Numeric fields are NUMERIC
// (an empty one NULL; a field holding a value that is no number is TEXT), date fields (the
// date edit) ISO text YYYY-MM-DD with years 00..49 taken
// as 20YY and 50..99 as 19YY (a stored date that is no date keeps its text), every other field
// TEXT in UTF-8 without trailing blanks. The key fields form the primary key.
// With --postgres CONNINFO the same tables go to a PostgreSQL server through libpq, each
// block's records in one COPY inside one transaction.
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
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

// A number as SQL reads one: an optional sign, digits, an optional decimal part.
bool is_number(const std::string& text) {
  size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
  size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  return digits > 0 && i == text.size();
}

bool exec(sqlite3* db, const std::string& sql, std::string& error) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
  error = message ? message : "SQLite failed";
  sqlite3_free(message);
  return false;
}

// The table's DDL: the columns and their types, the key fields as the primary key.
std::string create_table(const FilePair& pair, const std::vector<std::string>& names,
                         const std::vector<bool>& numeric_columns) {
  const BlockLayout& layout = pair.layout;
  std::string create = "CREATE TABLE " + quoted(plat::rtrim(pair.code)) +
                       " (\"hold\" TEXT, \"restriction\" INTEGER";
  std::string key;
  size_t column = 0;
  for (const auto& f : layout.fields) {
    if (!f.stored) continue;
    const bool numeric = numeric_columns[column];
    create += ", " + quoted(names[column]) + (numeric ? " NUMERIC" : " TEXT");
    if (f.number <= layout.key_fields) key += (key.empty() ? "" : ", ") + quoted(names[column]);
    ++column;
  }
  return create + ", PRIMARY KEY (" + key + "))";
}

// One record's column values in UTF-8 (hold, restriction, then the stored fields); an empty
// number is NULL.
std::vector<std::optional<std::string>> record_values(const BlockLayout& layout,
                                                      const std::string& text) {
  std::vector<std::optional<std::string>> values;
  values.emplace_back(text.substr(0, 1));
  const std::string restriction = plat::trim(text.substr(1, 3));
  if (restriction.empty()) {
    values.emplace_back();
  } else {
    values.emplace_back(std::to_string(std::atoi(restriction.c_str())));
  }
  for (const auto& f : layout.fields) {
    if (!f.stored) continue;
    std::string v = text.substr(static_cast<size_t>(f.offset), static_cast<size_t>(f.width));
    v = f.data_type == 'N' ? plat::trim(v) : plat::rtrim(v);
    if (f.edit == kDateEdit && !plat::trim(v).empty()) {
      const std::string iso = iso_date(v);
      if (!iso.empty()) v = iso;
    }
    if (f.data_type == 'N' && plat::trim(v).empty()) {
      values.emplace_back();
    } else {
      values.emplace_back(cp437_to_utf8(v));
    }
  }
  return values;
}

// Where the records of a block go: an SQLite database or a PostgreSQL connection. Each
// block is one transaction: begin() drops and makes the table, add() writes one record,
// commit() ends it; rollback() leaves the table as it was.
struct Target {
  virtual ~Target() = default;
  virtual bool begin(const FilePair& pair, const std::vector<std::string>& names,
                     const std::vector<bool>& numeric, std::string& error) = 0;
  virtual bool add(const std::vector<std::optional<std::string>>& values, std::string& error) = 0;
  virtual bool commit(std::string& error) = 0;
  virtual void rollback() = 0;
};

struct SqliteTarget : Target {
  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = nullptr;
  ~SqliteTarget() override {
    sqlite3_finalize(stmt);
    sqlite3_close(db);
  }
  bool begin(const FilePair& pair, const std::vector<std::string>& names,
             const std::vector<bool>& numeric, std::string& error) override {
    const std::string table = quoted(plat::rtrim(pair.code));
    if (!exec(db, "BEGIN", error)) return false;
    if (!exec(db, "DROP TABLE IF EXISTS " + table, error) ||
        !exec(db, create_table(pair, names, numeric), error)) {
      return false;
    }
    std::string insert = "INSERT INTO " + table + " VALUES (?, ?";
    for (size_t i = 0; i < names.size(); ++i) insert += ", ?";
    insert += ")";
    sqlite3_finalize(stmt);
    stmt = nullptr;
    if (sqlite3_prepare_v2(db, insert.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      error = sqlite3_errmsg(db);
      return false;
    }
    return true;
  }
  bool add(const std::vector<std::optional<std::string>>& values, std::string& error) override {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    for (size_t i = 0; i < values.size(); ++i) {
      const int at = static_cast<int>(i) + 1;
      if (!values[i]) {
        sqlite3_bind_null(stmt, at);
      } else if (i == 1) {
        sqlite3_bind_int(stmt, at, std::atoi(values[i]->c_str()));
      } else {
        sqlite3_bind_text(stmt, at, values[i]->c_str(), static_cast<int>(values[i]->size()),
                          SQLITE_TRANSIENT);
      }
    }
    if (sqlite3_step(stmt) != SQLITE_DONE) {
      error = sqlite3_errmsg(db);
      return false;
    }
    return true;
  }
  bool commit(std::string& error) override {
    sqlite3_finalize(stmt);
    stmt = nullptr;
    return exec(db, "COMMIT", error);
  }
  void rollback() override {
    sqlite3_finalize(stmt);
    stmt = nullptr;
    std::string ignored;
    exec(db, "ROLLBACK", ignored);
  }
};

struct PostgresTarget : Target {
  PGconn* conn = nullptr;
  bool copying = false;
  ~PostgresTarget() override { PQfinish(conn); }
  bool run(const std::string& sql, std::string& error) {
    PGresult* r = PQexec(conn, sql.c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok) error = plat::rtrim(PQerrorMessage(conn));
    PQclear(r);
    return ok;
  }
  bool begin(const FilePair& pair, const std::vector<std::string>& names,
             const std::vector<bool>& numeric, std::string& error) override {
    const std::string table = quoted(plat::rtrim(pair.code));
    if (!run("BEGIN", error) || !run("DROP TABLE IF EXISTS " + table, error) ||
        !run(create_table(pair, names, numeric), error)) {
      return false;
    }
    PGresult* r = PQexec(conn, ("COPY " + table + " FROM STDIN").c_str());
    copying = PQresultStatus(r) == PGRES_COPY_IN;
    if (!copying) error = plat::rtrim(PQerrorMessage(conn));
    PQclear(r);
    return copying;
  }
  bool add(const std::vector<std::optional<std::string>>& values, std::string& error) override {
    // COPY's text form: tab between columns, \N for NULL, backslash escapes.
    std::string line;
    for (size_t i = 0; i < values.size(); ++i) {
      if (i) line += '\t';
      if (!values[i]) {
        line += "\\N";
        continue;
      }
      for (char c : *values[i]) {
        switch (c) {
          case '\\': line += "\\\\"; break;
          case '\t': line += "\\t"; break;
          case '\n': line += "\\n"; break;
          case '\r': line += "\\r"; break;
          default: line += c; break;
        }
      }
    }
    line += '\n';
    if (PQputCopyData(conn, line.data(), static_cast<int>(line.size())) != 1) {
      error = plat::rtrim(PQerrorMessage(conn));
      return false;
    }
    return true;
  }
  bool end_copy(const char* failure, std::string& error) {
    if (!copying) return true;
    copying = false;
    bool ok = PQputCopyEnd(conn, failure) == 1;
    while (PGresult* r = PQgetResult(conn)) {
      if (PQresultStatus(r) != PGRES_COMMAND_OK) ok = false;
      PQclear(r);
    }
    if (!ok) error = plat::rtrim(PQerrorMessage(conn));
    return ok;
  }
  bool commit(std::string& error) override {
    return end_copy(nullptr, error) && run("COMMIT", error);
  }
  void rollback() override {
    std::string ignored;
    end_copy("the export stopped", ignored);
    run("ROLLBACK", ignored);
  }
};

// Writes one block's table; false with `error`, the table left as it was.
bool export_block(Target& target, const FilePair& pair, long& count, ToolIo& io,
                  std::string& error) {
  const std::vector<std::string> names = column_names(pair.layout);
  ScopedFile file;
  if (!open_pair(file, pair.path, pair.reclen, pair.keylen, error)) return false;
  // A numeric field is a NUMERIC column when every stored value of it is a number (or empty):
  // a field that holds other text (a time "%2d%2d", a code) stays TEXT, so nothing is lost.
  std::vector<bool> numeric;
  for (const auto& f : pair.layout.fields) {
    if (f.stored) numeric.push_back(f.data_type == 'N' && f.edit != kDateEdit);
  }
  {
    RawRecord probe(pair.reclen);
    dbs::rewind_file(file);
    while (dbs::read_next(file, probe.fields()) == 0) {
      const auto values = record_values(pair.layout, probe.text());
      for (size_t i = 0; i < numeric.size(); ++i) {
        if (numeric[i] && values[i + 2] && !is_number(*values[i + 2])) numeric[i] = false;
      }
    }
  }
  if (!target.begin(pair, names, numeric, error)) {
    target.rollback();
    dbs::close_indexed(file);
    return false;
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
    if (!target.add(record_values(pair.layout, rec.text()), error)) {
      error += " (record " + std::to_string(count + 1) + ")";
      ok = false;
    }
    ++count;
    progress.step();
  }
  if (ok) progress.finish();
  progress.stop();
  dbs::close_indexed(file);
  if (ok && target.commit(error)) return true;
  target.rollback();
  return false;
}

}  // namespace

int cmd_export_sql(const Invocation& in, ToolIo& io) {
  // With --postgres the tables go to the server and every argument after DIR is a block.
  const bool postgres = in.args.has("postgres");
  if (!postgres && in.args.positional.size() < 2) {
    return usage_error("export-sql", "OUT.db is missing", io);
  }
  const std::string out = postgres ? std::string() : in.args.positional[1];
  std::vector<std::string> codes;
  for (size_t i = postgres ? 1 : 2; i < in.args.positional.size(); ++i) {
    std::string error;
    if (!valid_code(in.args.positional[i], error)) return usage_error("export-sql", error, io);
    codes.push_back(in.args.positional[i]);
  }
  if (codes.empty()) {
    for (const FilePair& p : installation_pairs(in.root, in.prefix)) {
      if (!p.is_system && p.problem.empty()) codes.push_back(p.code);
    }
  }
  std::unique_ptr<Target> target;
  if (postgres) {
    auto pg = std::make_unique<PostgresTarget>();
    pg->conn = PQconnectdb(in.args.get("postgres").c_str());
    if (PQstatus(pg->conn) != CONNECTION_OK) {
      io.err << "dbtool export-sql: cannot connect to PostgreSQL: "
             << plat::rtrim(PQerrorMessage(pg->conn)) << "\n";
      return kExitFinding;
    }
    target = std::move(pg);
  } else {
    auto lite = std::make_unique<SqliteTarget>();
    if (sqlite3_open(out.c_str(), &lite->db) != SQLITE_OK) {
      io.err << "dbtool export-sql: cannot open " << out << ": " << sqlite3_errmsg(lite->db)
             << "\n";
      return kExitFinding;
    }
    target = std::move(lite);
  }
  int code = kExitOk;
  for (const std::string& c : codes) {
    std::string error;
    FilePair pair;
    std::string upper = c;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    long count = 0;
    if (!described_pair(in.root, in.prefix, upper, pair, error) ||
        !export_block(*target, pair, count, io, error)) {
      io.err << "dbtool export-sql: " << plat::rtrim(upper) << ": " << error << "\n";
      code = kExitFinding;
      continue;
    }
    io.err << "dbtool export-sql: " << count << (count == 1 ? " record" : " records") << " of "
           << plat::rtrim(pair.code) << "\n";
  }
  return code;
}

}  // namespace dbtool
