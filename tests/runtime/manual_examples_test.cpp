// The worked examples of the user's manual (doc/dbrun.md) run as the manual states them, each
// on a fresh demo, and show what the manual claims: every worked example of the commands, and
// the Process example, built from the manual's own source (tests/CMakeLists.txt) and set
// up with the manual's own commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/records.h"

namespace records_test {
namespace {

using dbrun_test::RunResult;

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string manual_page() { return read_text(std::string(DBSUITE_SOURCE_DIR) + "/doc/dbrun.md"); }

// The part of `page` from the heading line `heading` to the next heading of the same or a
// higher level (a line of one or more '#' and a blank: "#include" in a code block is none);
// empty when there is none.
std::string section(const std::string& page, const std::string& heading) {
  const size_t start = page.find("\n" + heading + "\n");
  if (start == std::string::npos) return {};
  const std::string level = heading.substr(0, heading.find(' ') + 1);
  size_t end = start + 1;
  for (;;) {
    end = page.find("\n#", end + 1);
    if (end == std::string::npos) break;
    const size_t after = page.find_first_not_of('#', end + 1);
    if (after != std::string::npos && page[after] == ' ' && after - (end + 1) <= level.size() - 1) {
      break;
    }
  }
  return page.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

// The texts between backticks in `text`.
std::vector<std::string> code_spans(const std::string& text) {
  std::vector<std::string> out;
  for (size_t at = text.find('`'); at != std::string::npos;) {
    const size_t close = text.find('`', at + 1);
    if (close == std::string::npos) break;
    out.push_back(text.substr(at + 1, close - at - 1));
    at = text.find('`', close + 1);
  }
  return out;
}

std::string trimmed(const std::string& s) {
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Runs of blanks as one blank, the ends trimmed: the manual writes a figure after its label
// with one blank where the screen aligns it in a column.
std::string squeezed(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  return trimmed(out);
}

// One worked example: the screen, the keys from the command bar on, and the texts the screen
// shows at the end. The manual writes each as a list item
//   - **SCREEN: question**
//     `KEYS`
//     shows `TEXT`, `TEXT` and `TEXT`
// An item that does not read so carries `problem`.
struct Example {
  int line = 0;
  std::string screen, question, keys;
  std::vector<std::string> shows;
  std::string problem;
};

Example parse_example(int line, const std::string& item) {
  Example e;
  e.line = line;
  const size_t open = item.find("**");
  const size_t colon = item.find(':', open);
  const size_t close = item.find("**", open + 2);
  const size_t shows = item.find(" shows ", close);
  if (open != 2 || colon == std::string::npos || close == std::string::npos || colon > close ||
      shows == std::string::npos) {
    e.problem = "not \"- **SCREEN: question** `KEYS` shows `TEXT`\"";
    return e;
  }
  e.screen = item.substr(open + 2, colon - open - 2);
  e.question = trimmed(item.substr(colon + 1, close - colon - 1));
  const std::vector<std::string> keys = code_spans(item.substr(close + 2, shows - close - 2));
  e.shows = code_spans(item.substr(shows));
  if (keys.size() != 1) {
    e.problem = "the keys are not one `...` text";
  } else if (e.shows.empty()) {
    e.problem = "no `...` text of what the screen shows";
  } else {
    e.keys = keys[0];
  }
  return e;
}

std::vector<Example> manual_examples() {
  const std::string page = manual_page();
  const std::string part = section(page, "## Worked examples");
  std::vector<Example> out;
  if (part.empty()) return out;
  int line = static_cast<int>(
      std::count(page.begin(), page.begin() + static_cast<std::ptrdiff_t>(page.find(part)), '\n'));
  // Items start with "- " and go on over the lines indented by two blanks.
  std::istringstream in(part);
  std::string text, item;
  int item_line = 0;
  auto flush = [&] {
    if (!item.empty()) out.push_back(parse_example(item_line, item));
    item.clear();
  };
  while (std::getline(in, text)) {
    ++line;
    if (text.rfind("- ", 0) == 0) {
      flush();
      item = text;
      item_line = line;
    } else if (!item.empty() && text.rfind("  ", 0) == 0) {
      item += " " + trimmed(text);
    } else {
      flush();
    }
  }
  flush();
  return out;
}

class ManualExample : public RecordScenario, public ::testing::WithParamInterface<Example> {};

TEST_P(ManualExample, RunsAsTheManualStatesItAndShowsWhatItClaims) {
  const Example& e = GetParam();
  SCOPED_TRACE("doc/dbrun.md line " + std::to_string(e.line) + ": " + e.question);
  ASSERT_EQ(e.problem, "");
  // The keys end where the manual reads the screen; the script then runs out, which ends the
  // run in order (exit code 3).
  RunResult r = run_with_call_block("dbrun", customers(e.screen), e.keys + "{SNAP}");
  ASSERT_EQ(r.exit_code, 3) << r.err;
  ASSERT_GE(r.snaps.size(), 1u) << r.err;
  std::string screen;
  for (const std::string& row : r.snaps.front()) screen += squeezed(row) + "\n";
  for (const std::string& text : e.shows) {
    EXPECT_NE(screen.find(squeezed(text)), std::string::npos) << "\"" << text << "\" not on\n"
                                                              << r.dump;
  }
  EXPECT_EQ(check(), 0);
}

INSTANTIATE_TEST_SUITE_P(Dbrun, ManualExample, ::testing::ValuesIn(manual_examples()),
                         [](const ::testing::TestParamInfo<Example>& info) {
                           return "Example" + std::to_string(info.index + 1);
                         });

// The indented command lines of `part` outside its fenced code, without their indent, as one
// script.
std::string indented_commands(const std::string& part) {
  std::istringstream in(part);
  std::string line, script;
  bool fenced = false;
  while (std::getline(in, line)) {
    if (line.rfind("```", 0) == 0) fenced = !fenced;
    if (!fenced && line.rfind("    ", 0) == 0) script += line.substr(4) + "\n";
  }
  return script;
}

// The file of the installation's SYS directory whose name is `name` but for case, as every
// program of the suite finds it.
std::string sys_file_case_blind(const std::string& sys_dir, const std::string& name) {
  for (const auto& entry : std::filesystem::directory_iterator(sys_dir)) {
    std::string n = entry.path().filename().string();
    for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (n == name) return entry.path().string();
  }
  return {};
}

using ManualProcess = RecordScenario;

TEST_F(ManualProcess, ExampleBuiltFromTheManualCountsAndReportsWhatTheManualSays) {
  const std::string part = section(manual_page(), "## Process");
  ASSERT_NE(part.find("```cpp\n// credit_review.cpp"), std::string::npos) << part;
  // The manual's commands name the installation `demo`, beside which they run.
  std::filesystem::create_directory_symlink(inst_, root_ + "/demo");
  std::ofstream(root_ + "/setup.sh") << "set -e\n" << indented_commands(part);
  const std::string setup = "cd " + root_ + " && PATH=" + DBSUITE_BIN_DIR +
                            ":$PATH bash setup.sh >setup.out 2>&1 </dev/null";
  ASSERT_EQ(std::system(setup.c_str()), 0) << read_text(root_ + "/setup.out");

  const std::string keys = "P!{ENTER}Y{ENTER}";
  ASSERT_NE(part.find("`" + keys + "`"), std::string::npos);
  // Nothing typed ahead: a function key waiting while the records are read would stop the scan.
  RunResult r = run_with_call_block("testprogs/credit_dbrun", customers("MAIN"), keys);
  ASSERT_EQ(r.exit_code, 3) << r.err << r.dump;

  const std::string spool = read_text(sys_file_case_blind(inst_ + "/SYS", "P01.PRT"));
  EXPECT_NE(spool.find("PROCESS: CREDIT REVIEW"), std::string::npos) << spool;
  for (const char* claim : {"RECORDS READ = 280", "RECORDS PROCESSED = 51", "EXCEPTIONS = 5"}) {
    EXPECT_NE(part.find(std::string("`") + claim + "`"), std::string::npos) << claim;
    EXPECT_NE(spool.find(claim), std::string::npos) << claim << "\n" << spool;
  }
  ASSERT_NE(part.find("lists five inactive customers"), std::string::npos);
  size_t lines = 0;
  for (size_t at = spool.find("HIGH LIMIT, INACTIVE"); at != std::string::npos;
       at = spool.find("HIGH LIMIT, INACTIVE", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 5u) << spool;
  EXPECT_EQ(check(), 0);
}

}  // namespace
}  // namespace records_test
