// The user's manual documents every edit number that the field edits act on, each in a row of
// the dictionary page's edit table.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "runtime/field_edits.h"

namespace {

std::string read_doc(const std::string& name) {
  std::ifstream in(std::string(DBSUITE_SOURCE_DIR) + "/doc/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Manual, EveryEditNumberHasItsRowInTheDictionaryPage) {
  const std::string page = read_doc("dictionary.md");
  ASSERT_FALSE(page.empty());
  for (int edit : dbs::kEditNumbers) {
    EXPECT_NE(page.find("\n| " + std::to_string(edit) + " |"), std::string::npos) << edit;
  }
}

}  // namespace
