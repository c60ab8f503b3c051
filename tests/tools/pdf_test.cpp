// dbtool pdf: the PDF's name, and the spool files it refuses.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/tools.h"

namespace dbtool {
namespace {

namespace fs = std::filesystem;

TEST(DbtoolPdf, WritesBesideTheSpoolFileOrWhereToldAndRefusesWhatItCannotRead) {
  TempDir dir;
  const std::string spool = dir.path + "/P01.Prt";
  write_file(spool, "one\r\n\ftwo\r\n\f");

  ToolResult r = run_dbtool({"pdf", spool.c_str()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir.path + "/P01.pdf"));
  EXPECT_NE(r.err.find("2 pages"), std::string::npos) << r.err;

  const std::string named = dir.path + "/out.pdf";
  EXPECT_EQ(run_dbtool({"pdf", spool.c_str(), named.c_str()}).code, 0);
  EXPECT_EQ(read_file(named).substr(0, 5), "%PDF-");

  // The spool file is never overwritten by its own PDF.
  r = run_dbtool({"pdf", spool.c_str(), spool.c_str()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(read_file(spool), "one\r\n\ftwo\r\n\f");

  const std::string missing = dir.path + "/none.Prt";
  r = run_dbtool({"pdf", missing.c_str()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("cannot read"), std::string::npos);
  EXPECT_EQ(run_dbtool({"pdf"}).code, 2);
}

}  // namespace
}  // namespace dbtool
