// The progress bar: drawn only on a terminal, redrawn per percent, its line always ended.
#include "tools/progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <vector>

#include "program/program_reset.h"
#include "tests/support/tools.h"
#include "tools/dbtool.h"

namespace dbtool {
namespace {

TEST(Progress, DrawsOnATerminalOnlyAndEndsItsLine) {
  {
    std::ostringstream err;
    Progress p(err, false, "dbtool load", 10);
    for (int i = 0; i < 10; ++i) p.step();
    p.finish();
    EXPECT_EQ(err.str(), "");
  }
  {
    std::ostringstream err;
    Progress p(err, true, "dbtool load", 100000);
    for (int i = 0; i < 100000; ++i) p.step();
    p.finish();
    const std::string s = err.str();
    // One draw per percent and the last one: never one per record.
    EXPECT_LE(std::count(s.begin(), s.end(), '\r'), 102);
    EXPECT_NE(s.find("dbtool load [" + std::string(Progress::kBarWidth, '#') + "] 100000/100000"),
              std::string::npos);
    EXPECT_EQ(s.back(), '\n');
    EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 1);
  }
  {
    // A run that stops short leaves the bar where it stood, on a line of its own.
    std::ostringstream err;
    {
      Progress p(err, true, "dbtool rebuild", 4);
      p.step();
      p.step();
    }
    EXPECT_NE(err.str().find("2/4"), std::string::npos);
    EXPECT_EQ(err.str().back(), '\n');
    EXPECT_EQ(err.str().find("4/4"), std::string::npos);
  }
}

// What a terminal shows for these bytes: CR goes back to the row's start and later text
// overwrites it, LF opens the next row.
std::vector<std::string> terminal_rows(const std::string& bytes) {
  std::vector<std::string> rows(1);
  size_t col = 0;
  for (char c : bytes) {
    if (c == '\r') {
      col = 0;
    } else if (c == '\n') {
      rows.emplace_back();
      col = 0;
    } else {
      std::string& row = rows.back();
      if (col >= row.size()) row.resize(col + 1, ' ');
      row[col++] = c;
    }
  }
  // Blanks left by a cleared bar are not text.
  for (auto& row : rows) row.erase(row.find_last_not_of(' ') + 1);
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

TEST(Progress, ClearBlanksTheBarAndTheNextStepDrawsItAgain) {
  std::ostringstream term;
  Progress p(term, true, "dbtool check", 1000);
  p.step();  // 0%: drawn
  p.clear();
  term << "SYS/A01B: ok (1 record)\n";
  p.step();  // still 0%, but the bar was cleared: drawn again
  const std::vector<std::string> rows = terminal_rows(term.str());
  ASSERT_EQ(rows.size(), 2u) << term.str();
  EXPECT_EQ(rows[0], "SYS/A01B: ok (1 record)");
  EXPECT_EQ(rows[1].rfind("dbtool check [", 0), 0u) << rows[1];
  EXPECT_NE(rows[1].find("2/1000"), std::string::npos) << rows[1];
}

// check writes its result lines to the output while the bar stands on the error stream; on
// one terminal every result line must come out whole, with no piece of the bar in it.
TEST(Progress, CheckResultLinesStayCleanUnderTheBarOnOneTerminal) {
  TempDir dir;
  const std::string root = dir.path + "/inst";
  ASSERT_EQ(run_dbtool({"init", root.c_str()}).code, 0);
  const ToolResult plain = run_dbtool({"check", root.c_str()});
  ASSERT_EQ(plain.code, 0) << plain.out;
  EXPECT_EQ(plain.err, "");

  dbs::reset_program_state();
  std::ostringstream term;
  ToolIo io{term, term, true, true};
  std::vector<const char*> args{"dbtool", "check", root.c_str()};
  ASSERT_EQ(dbtool_main(static_cast<int>(args.size()), args.data(), io), 0);

  std::vector<std::string> want = terminal_rows(plain.out);
  ASSERT_GT(want.size(), 3u);
  std::vector<std::string> rows = terminal_rows(term.str());
  ASSERT_EQ(rows.size(), want.size() + 1) << term.str();
  // The finished bar stays as the last row, and each file's line is as without the bar.
  EXPECT_EQ(rows.back().rfind("dbtool check [" + std::string(Progress::kBarWidth, '#') + "] ", 0),
            0u)
      << rows.back();
  rows.pop_back();
  EXPECT_EQ(rows, want);
}

}  // namespace
}  // namespace dbtool
