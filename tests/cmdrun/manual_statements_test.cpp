// The user's manual documents every statement cmdrun knows, each in a row of the cmdrun page's
// statement table, and every page opens with the heading a man page is made from.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cmdrun/statements.h"

namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::filesystem::path kDoc = std::filesystem::path(DBSUITE_SOURCE_DIR) / "doc";

TEST(Manual, EveryStatementHasItsRowInTheCmdrunPage) {
  const std::string page = read_file(kDoc / "cmdrun.md");
  ASSERT_FALSE(page.empty());
  for (std::string_view kw : cmdrun::kStatementKeywords) {
    EXPECT_NE(page.find("\n| " + std::string(kw) + " | `//" + std::string(kw)), std::string::npos)
        << kw;
  }
}

TEST(Manual, EveryPageOpensWithItsHeadingAndTheIndexNamesIt) {
  const std::string index = read_file(kDoc / "README.md");
  int pages = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kDoc)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".md" || name == "README.md") continue;
    ++pages;
    EXPECT_EQ(read_file(entry.path()).rfind("# ", 0), 0u) << name;
    EXPECT_NE(index.find("(" + name + ")"), std::string::npos) << name;
  }
  EXPECT_GE(pages, 8);
}

}  // namespace
