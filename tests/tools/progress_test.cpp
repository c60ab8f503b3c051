// The progress bar: drawn only on a terminal, redrawn per percent, its line always ended.
#include "tools/progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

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

}  // namespace
}  // namespace dbtool
