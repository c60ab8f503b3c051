// The README's "Build an application" guide: its indented commands, run in order as a user
// pastes them, build the application they describe.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "tests/support/tools.h"

namespace dbtool {
namespace {

// The indented lines of the README section `heading`, without their indent, in order.
std::string guide_commands(const std::string& readme, const std::string& heading) {
  size_t start = readme.find("\n" + heading + "\n");
  if (start == std::string::npos) return "";
  size_t end = readme.find("\n## ", start + 1);
  std::istringstream in(readme.substr(start, end - start));
  std::string line, script;
  while (std::getline(in, line)) {
    if (line.rfind("    ", 0) == 0) script += line.substr(4) + "\n";
  }
  return script;
}

TEST(ReadmeGuide, BuildAnApplicationRunsAsWrittenAndGivesTheApplicationItDescribes) {
  const std::string script =
      guide_commands(read_file(std::string(DBSUITE_SOURCE_DIR) + "/README.md"),
                     "## Build an application");
  ASSERT_NE(script.find("dbtool init myapp"), std::string::npos) << script;
  TempDir dir;
  std::filesystem::create_directories(dir.path + "/build");
  std::filesystem::create_directory_symlink(DBSUITE_BIN_DIR, dir.path + "/build/bin");
  write_file(dir.path + "/guide.sh", "set -e\n" + script);
  const std::string command = "cd " + dir.path + " && DBSUITE_CONSOLE=headless bash guide.sh >" +
                              dir.path + "/out.txt 2>&1 </dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << read_file(dir.path + "/out.txt");

  // The export holds the block's dictionary, its screen as painted and its report.
  const std::string app = dir.path + "/app";
  EXPECT_EQ(read_file(app + "/NOTE.dict").rfind("dictionary NOTE\n", 0), 0u);
  const std::string screen = read_file(app + "/NOTE.ENTRY.screen");
  EXPECT_NE(screen.find("\n|    Note number    _____\n"), std::string::npos) << screen;
  EXPECT_NE(read_file(app + "/NOTE.LIST.report").find("| NOTES:"), std::string::npos);
  ToolResult dump = run_dbtool({"dump", "NOTE", (dir.path + "/myapp").c_str()});
  EXPECT_EQ(dump.out, "RESTRICTION,NOTENO,SUBJECT,AUTHOR\r\n0,1,Order more paper,ANN\r\n"
                      "0,2,Call the printer man,BOB\r\n");
  EXPECT_EQ(run_dbtool({"check", (dir.path + "/myapp").c_str()}).code, 0);

  // The report printed every note and its count, and became a PDF.
  const std::string spool = read_file(dir.path + "/myapp/SYS/P01.Prt");
  EXPECT_NE(spool.find(" 2       Call the printer man            BOB"), std::string::npos) << spool;
  EXPECT_NE(spool.find(" NOTES:      2"), std::string::npos) << spool;
  EXPECT_EQ(read_file(dir.path + "/notes.pdf").rfind("%PDF-", 0), 0u);
}

}  // namespace
}  // namespace dbtool
