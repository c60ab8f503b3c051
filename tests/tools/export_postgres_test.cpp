// dbtool export-sql --postgres: the demo's blocks written into a PostgreSQL server that the
// test starts itself in a temporary directory (initdb, pg_ctl on a Unix socket only), and
// stops at the end. Skipped, with the reason, when the server's programs are not installed.
#include <gtest/gtest.h>
#include <glob.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/command_output.h"
#include "tests/support/tools.h"

namespace dbtool {
namespace {

std::string server_bin_dir() {
  glob_t g;
  std::string dir;
  if (::glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &g) == 0 && g.gl_pathc > 0) {
    dir = g.gl_pathv[g.gl_pathc - 1];
    dir = dir.substr(0, dir.rfind('/'));
  }
  ::globfree(&g);
  return dir;
}

class PostgresServer : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_ = server_bin_dir();
    if (bin_.empty()) GTEST_SKIP() << "the PostgreSQL server programs (initdb, pg_ctl) are not installed";
    // The server refuses to run as root: then it runs as nobody, in a directory of its own.
    as_ = ::geteuid() == 0 ? "runuser -u nobody -- " : "";
    data_ = dir_.path + "/pg";
    if (!as_.empty()) {
      ASSERT_EQ(std::system(("chmod 755 '" + dir_.path + "' && mkdir '" + data_ + "' && chown nobody '" +
                             data_ + "'").c_str()), 0);
    }
    ASSERT_EQ(std::system((as_ + "'" + bin_ + "/initdb' -D '" + data_ +
                           "' -U dbsuite --auth=trust -E UTF8 >/dev/null 2>&1").c_str()), 0);
    const std::string options = "-c listen_addresses='' -c unix_socket_directories='" + data_ + "' -p 54329";
    ASSERT_EQ(std::system((as_ + "'" + bin_ + "/pg_ctl' -D '" + data_ + "' -o \"" + options +
                           "\" -l '" + data_ + "/log' -w start >/dev/null 2>&1").c_str()), 0);
    started_ = true;
    conninfo_ = "host=" + data_ + " port=54329 user=dbsuite dbname=postgres";
  }
  void TearDown() override {
    if (started_) {
      std::system((as_ + "'" + bin_ + "/pg_ctl' -D '" + data_ + "' -m fast -w stop >/dev/null 2>&1").c_str());
    }
  }
  std::string psql(const std::string& sql) {
    return dbs_test::command_output("'" + bin_ + "/psql' -At '" + conninfo_ + "' -c \"" + sql + "\" 2>&1");
  }
  TempDir dir_;
  std::string bin_, as_, data_, conninfo_;
  bool started_ = false;
};

TEST_F(PostgresServer, TheDemoExportedGivesTheFiguresOfItsSqliteExport) {
  const std::string root = dir_.path + "/inst", db = dir_.path + "/demo.db";
  ASSERT_EQ(run_dbtool({"demo", root.c_str()}).code, 0);
  ToolResult r = run_dbtool({"export-sql", root.c_str(), "--postgres", conninfo_.c_str()});
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(run_dbtool({"export-sql", root.c_str(), db.c_str()}).code, 0);
  auto sqlite = [&](const std::string& sql) {
    return dbs_test::command_output("sqlite3 '" + db + "' \"" + sql + "\" 2>&1");
  };
  for (const char* sql : {"SELECT count(*) FROM \\\"CUST\\\"", "SELECT CAST(sum(credit) AS INTEGER) FROM \\\"CUST\\\"",
                          "SELECT count(*) FROM \\\"ORDL\\\"", "SELECT name FROM \\\"CUST\\\" WHERE custno = 10007",
                          "SELECT since FROM \\\"CUST\\\" WHERE custno = 10007"}) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(psql(sql), sqlite(sql));
  }
  EXPECT_EQ(psql("SELECT count(*) FROM \\\"CUST\\\""), "300\n");
  // Run again, the tables are replaced, not added to.
  ASSERT_EQ(run_dbtool({"export-sql", root.c_str(), "CUST", "--postgres", conninfo_.c_str()}).code, 0);
  EXPECT_EQ(psql("SELECT count(*) FROM \\\"CUST\\\""), "300\n");
  r = run_dbtool({"export-sql", root.c_str(), "--postgres", "host=/nonexistent port=1"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("cannot connect"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace dbtool
