// The command table and argument handling, run in process.
#include <gtest/gtest.h>

#include <sstream>

#include "tools/dbtool.h"

namespace dbtool {
namespace {

struct Outcome {
  int code;
  std::string out, err;
};

// Takes the arguments without the program name, which is put in front here. The parameter is a
// copy, so the caller's list stays as it was, and both output streams are caught as strings.
Outcome run_tool(std::vector<const char*> args) {
  args.insert(args.begin(), "dbtool");
  std::ostringstream out, err;
  ToolIo io{out, err};
  // The array has no closing null pointer: the count alone marks its end.
  int code = dbtool_main(static_cast<int>(args.size()), args.data(), io);
  return {code, out.str(), err.str()};
}

TEST(DbtoolCli, HelpListsEveryCommandAndEachHasItsOwnHelp) {
  Outcome all = run_tool({"--help"});
  EXPECT_EQ(all.code, 0);
  // The table ends at an entry whose name is null.
  for (const Command* c = kCommands; c->name; ++c) {
    EXPECT_NE(all.out.find(std::string("  ") + c->name), std::string::npos) << c->name;
    Outcome one = run_tool({c->name, "--help"});
    EXPECT_EQ(one.code, 0) << c->name;
    // Position 0: the usage line must open the command's own help.
    EXPECT_EQ(one.out.find(std::string("usage: dbtool ") + c->name), 0u) << c->name;
  }
  Outcome version = run_tool({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, std::string("dbtool ") + DBSUITE_VERSION + "\n");
}

TEST(DbtoolCli, BadUsageExitsTwo) {
  const std::vector<std::vector<const char*>> cases = {
      {},
      {"frobnicate"},
      {"init"},
      {"init", "a", "b"},
      {"init", "x", "--bogus", "1"},
      {"init", "x", "--ports"},
      {"load", "CUST"},
      {"run"},
      // A block code names files: nothing but letters and digits.
      {"create", "A/B"},
      {"dump", "../X"},
      {"rebuild", "TOOLONG"},
      {"load", "", "x.csv"},
      {"create", "NOTE", "--dir", ".."},
      {"create", "NOTE", "--dir", "a/b"},
  };
  for (const auto& c : cases) {
    // Usage errors give code 2 and a message, whereas a command that fails at its work gives 1.
    Outcome o = run_tool(c);
    EXPECT_EQ(o.code, 2) << (c.empty() ? "(none)" : c[0]);
    EXPECT_FALSE(o.err.empty());
  }
}

TEST(DbtoolCli, OptionsTakeSeparateOrInlineValues) {
  ParsedArgs parsed;
  std::string error;
  // The bare -- ends the options, so --not-an-option lands among the positional arguments. The
  // port stays text and keeps its leading zero.
  ASSERT_TRUE(parse_args({"A", "--user", "ann", "--port=07", "--", "--not-an-option"},
                         {"user", "port"}, 1, 2, parsed, error))
      << error;
  EXPECT_EQ(parsed.positional, (std::vector<std::string>{"A", "--not-an-option"}));
  EXPECT_EQ(parsed.get("user"), "ann");
  EXPECT_EQ(parsed.get("port"), "07");
  // An option that was not given yields the fallback.
  EXPECT_EQ(parsed.get("title", "none"), "none");
}

}  // namespace
}  // namespace dbtool
