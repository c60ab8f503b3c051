// dbtool export-sql: the demo's blocks in SQLite give the figures dbtool dump gives.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/tools.h"
#include "tools/csv.h"

namespace dbtool {
namespace {

// Runs one statement and returns its result as text, columns joined by "|" and each row ended by a
// newline, so that a test can compare it with one string. Errors come back as text too, which puts
// SQLite's message into the failed comparison and lets the test below look for "UNIQUE".
std::string query(const std::string& db_path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open(db_path.c_str(), &db) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
      int rc;
      while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
          // A null pointer stands for SQL NULL, kept apart from an empty string. The text belongs
          // to SQLite and lasts only until the next step, so it is copied at once.
          const unsigned char* t = sqlite3_column_text(stmt, i);
          out += (i ? "|" : "") + std::string(t ? reinterpret_cast<const char*>(t) : "NULL");
        }
        out += "\n";
      }
      // Replaces the rows gathered so far, so a partial result can't pass for a whole one.
      if (rc != SQLITE_DONE) out = std::string("error: ") + sqlite3_errmsg(db);
    } else {
      out = std::string("error: ") + sqlite3_errmsg(db);
    }
    // Must come before sqlite3_close, which refuses while a statement is open; after a failed
    // prepare stmt is null and this does nothing.
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return out;
}

TEST(DbtoolExportSql, TheDemoInSqliteGivesTheFiguresOfItsDump) {
  TempDir dir;
  const std::string root = dir.path + "/inst", out = dir.path + "/demo.db";
  ASSERT_EQ(run_dbtool({"demo", root.c_str()}).code, 0);
  ToolResult r = run_dbtool({"export-sql", root.c_str(), out.c_str()});
  ASSERT_EQ(r.code, 0) << r.err;

  ToolResult dump = run_dbtool({"dump", "CUST", root.c_str()});
  ASSERT_EQ(dump.code, 0);
  std::vector<CsvRow> rows;
  CsvError error;
  ASSERT_TRUE(csv_parse(dump.out, rows, error));
  // The heading and at least two records are needed, as rows[2] is read below.
  ASSERT_GT(rows.size(), 2u);
  const auto& header = rows[0].fields;
  auto column = [&](const char* name) {
    // A name not in the heading gives header.size(), so ask only for columns the dump has.
    return static_cast<size_t>(std::find(header.begin(), header.end(), name) - header.begin());
  };
  double credit = 0;
  for (size_t i = 1; i < rows.size(); ++i) credit += std::atof(rows[i].fields[column("CREDIT")].c_str());
  const auto& second = rows[2].fields;

  EXPECT_EQ(query(out, "SELECT count(*) FROM CUST"), std::to_string(rows.size() - 1) + "\n");
  // Compared as text: SQLite prints a sum of integers without a decimal point, while a REAL sum
  // would end in ".0" and not match.
  EXPECT_EQ(query(out, "SELECT sum(credit) FROM CUST"), std::to_string(static_cast<long>(credit)) + "\n");
  EXPECT_EQ(query(out, "SELECT name, city FROM CUST WHERE custno = " + second[column("CUSTNO")]),
            second[column("NAME")] + "|" + second[column("CITY")] + "\n");
  // A date is ISO text; the composite key of the order lines is the primary key.
  EXPECT_EQ(query(out, "SELECT count(*) FROM CUST WHERE since NOT GLOB '[12][09][0-9][0-9]-[01][0-9]-[0-3][0-9]'"),
            "0\n");
  // Copies an existing key pair back into its own table, so the insert must fail on the key.
  EXPECT_NE(query(out, "INSERT INTO ORDL (orderno, line) SELECT orderno, line FROM ORDL LIMIT 1")
                .find("UNIQUE"), std::string::npos);

  // A second export replaces the tables; a block that does not exist is a failure and the
  // others are still written.
  r = run_dbtool({"export-sql", root.c_str(), out.c_str(), "CUST", "NONE"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("NONE"), std::string::npos) << r.err;
  EXPECT_EQ(query(out, "SELECT count(*) FROM CUST"), std::to_string(rows.size() - 1) + "\n");
}

}  // namespace
}  // namespace dbtool
