// export-app and import-app: the demo's application through its text files and back, record
// for record, and hand-edited files with a mistake refused with their line, writing nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/tools.h"
#include "tools/app_text.h"

namespace dbtool {
namespace {

struct Store {
  const char* code;
  size_t reclen;
};
constexpr Store kStores[] = {{"A13B", 297}, {"A19B", 75}, {"A18B", 66}};

// The live records of a system data file, in sorted order.
std::vector<std::string> live_records(const std::string& root, const Store& s) {
  std::string bytes = read_file(root + "/SYS/" + s.code + ".TXT");
  std::vector<std::string> out;
  for (size_t at = 0; at + s.reclen + 2 <= bytes.size(); at += s.reclen + 2) {
    if (bytes[at] != '\0') out.push_back(bytes.substr(at, s.reclen));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Every byte of the three stores' file pairs.
std::string store_bytes(const std::string& root) {
  std::string all;
  for (const Store& s : kStores) {
    all += read_file(root + "/SYS/" + s.code + ".TXT") + read_file(root + "/SYS/" + s.code + ".ISI");
  }
  return all;
}

std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class AppText : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(run_dbtool({"demo", demo.c_str()}).code, 0);
    ToolResult r = run_dbtool({"export-app", demo.c_str(), app.c_str()});
    ASSERT_EQ(r.code, 0) << r.err;
  }
  TempDir dir;
  std::string demo = dir.path + "/demo";
  std::string app = dir.path + "/app";
};

TEST_F(AppText, TheWholeDemoRoundTripsRecordForRecordIntoAFreshInstallation) {
  EXPECT_EQ(files_in(app),
            (std::vector<std::string>{"A13B.DICT.screen", "A13B.dict", "CUST.ADMIN.screen",
                                      "CUST.CLIST.report", "CUST.MAIN.screen", "CUST.dict",
                                      "ORDL.BYCUST.report", "ORDL.MAIN.screen",
                                      "ORDL.PARTS.report", "ORDL.dict", "PART.MAIN.screen",
                                      "PART.dict"}));
  const std::string fresh = dir.path + "/fresh";
  ASSERT_EQ(run_dbtool({"init", fresh.c_str()}).code, 0);
  ToolResult r = run_dbtool({"import-app", fresh.c_str(), app.c_str()});
  ASSERT_EQ(r.code, 0) << r.err;
  for (const Store& s : kStores) {
    EXPECT_EQ(live_records(fresh, s), live_records(demo, s)) << s.code;
  }
  EXPECT_EQ(run_dbtool({"check", fresh.c_str()}).code, 0);

  // The export of the imported application is the same text, and an import over the
  // application itself replaces it by what it was.
  const std::string again = dir.path + "/again";
  ASSERT_EQ(run_dbtool({"export-app", fresh.c_str(), again.c_str()}).code, 0);
  for (const auto& name : files_in(app)) {
    EXPECT_EQ(read_file(again + "/" + name), read_file(app + "/" + name)) << name;
  }
  ASSERT_EQ(run_dbtool({"import-app", demo.c_str(), app.c_str()}).code, 0);
  for (const Store& s : kStores) {
    EXPECT_EQ(live_records(demo, s), live_records(fresh, s)) << s.code;
  }
}

// dbtool demo loads the files of tools/demo_app: they are exactly what export-app writes of the
// demo, so none is left out of the demo, and no picture disagrees with its table.
TEST_F(AppText, TheDemosOwnFilesAreWhatExportWritesOfTheDemo) {
  const std::string source = std::string(DBSUITE_SOURCE_DIR) + "/tools/demo_app";
  std::vector<std::string> expected = files_in(source);
  expected.insert(expected.end(), {"A13B.DICT.screen", "A13B.dict"});  // laid out by init
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files_in(app), expected);
  for (const auto& name : files_in(source)) {
    EXPECT_EQ(read_file(app + "/" + name), read_file(source + "/" + name)) << name;
  }
}

TEST_F(AppText, NamedBlocksAloneAreWrittenAndTheScreenPictureShowsThePaintedLayout) {
  const std::string only = dir.path + "/only";
  ASSERT_EQ(run_dbtool({"export-app", demo.c_str(), only.c_str(), "part"}).code, 0);
  EXPECT_EQ(files_in(only), (std::vector<std::string>{"PART.MAIN.screen", "PART.dict"}));
  const std::string screen = read_file(app + "/CUST.MAIN.screen");
  EXPECT_NE(screen.find("\n|    Customer number        _____\n"), std::string::npos) << screen;
  EXPECT_EQ(run_dbtool({"export-app", demo.c_str(), only.c_str(), "NONE"}).code, 1);
}

// Replaces `from` by `to` in the file and returns the line number it stood on.
int edit(const std::string& path, const std::string& from, const std::string& to) {
  std::string text = read_file(path);
  size_t at = text.find(from);
  if (at == std::string::npos) return -1;
  text.replace(at, from.size(), to);
  write_file(path, text);
  return static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n')) +
         1;
}

TEST_F(AppText, AFileWithAMistakeIsRefusedWithItsLineAndNothingIsWritten) {
  struct Case {
    const char* file;
    const char* from;
    const char* to;
    const char* reason;
  };
  const Case cases[] = {
      {"CUST.MAIN.screen", " 15 | V |  7 |  28 |  7 |   5 |   1 |",
       " 15 | V |  7 |  28 |  7 |   5 |  77 |", "field 77 is not in the dictionary of CUST"},
      {"CUST.MAIN.screen", " 20 | V |  8 |  28 |", " 20 | V |  8 |  60 |",
       "field 2 at column 60 with width 24 passes column 80"},
      {"CUST.MAIN.screen", " 75 | P |  |  | 21 |   5 |", " 75 | P |  |  | 21 |  70 |",
       "prompt 'F4 user status' at column 70 passes column 80"},
      {"CUST.dict", "  3 | STREET |", "  3 | NAME |", "field name NAME is also on line"},
      {"CUST.dict", "  4 | CITY |", "  3 | CITY |", "field number 3 is also on line"},
      {"CUST.dict", "  2 | NAME |", "  2 | NAME | extra |", "19 cells where 18 belong"},
      {"CUST.dict", "  2 | NAME |", "  2 | LONGNAME9 |", "name 'LONGNAME9' is longer than 8"},
      {"CUST.dict", "  2 | NAME |", "  2 | NA\\ME |", "unknown escape '\\M'"},
      {"CUST.dict", "  6 | ZIP |", " x6 | ZIP |", "number ' x6' is not a number"},
      {"ORDL.BYCUST.report", " 56 | V | 2 |  0 |  25 |   5 |", " 56 | V | 2 |  0 |  25 |  55 |",
       "field 55 is not in the dictionary of ORDL"},
      {"ORDL.PARTS.report", "  1 | R |", "  1 | P |", "the header (kind R) is sequence 1"},
  };
  const std::string before = store_bytes(demo);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const std::string work = dir.path + "/work";
    std::filesystem::remove_all(work);
    std::filesystem::copy(app, work);
    int line = edit(work + "/" + c.file, c.from, c.to);
    ASSERT_GT(line, 0);
    ToolResult r = run_dbtool({"import-app", demo.c_str(), work.c_str()});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(std::string(c.file) + ":" + std::to_string(line) + ": " + c.reason),
              std::string::npos)
        << r.err;
    EXPECT_EQ(store_bytes(demo), before);
  }
  // The same screen twice, under another file name.
  const std::string work = dir.path + "/twice";
  std::filesystem::copy(app, work);
  std::filesystem::copy_file(work + "/CUST.MAIN.screen", work + "/CUST.OTHER.screen");
  ToolResult r = run_dbtool({"import-app", demo.c_str(), work.c_str()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("screen CUST MAIN   is also in CUST.MAIN.screen"), std::string::npos)
      << r.err;
  EXPECT_EQ(store_bytes(demo), before);
}

TEST(AppTextCells, EveryByteOfARecordSurvivesTheEscapes) {
  // A dictionary record whose texts hold the separator, the escape, control and high bytes,
  // leading blanks and a blank inside.
  std::string rec(297, ' ');
  auto put = [&](size_t at, const std::string& s) { rec.replace(at, s.size(), s); };
  put(0, "Y  0  ");
  put(6, "T1  ");
  put(10, "  1");
  put(13, "A|B\\C");
  put(43, "  lead\x01\x7f\xe9 x");
  put(291, " 5.0");
  rec[296] = 'K';
  const std::string text = render_dict_text("T1", {rec});
  EXPECT_NE(text.find("A\\|B\\\\C"), std::string::npos) << text;
  EXPECT_NE(text.find("  lead\\x01\\x7F\\xE9 x"), std::string::npos) << text;
  DictText back;
  TextProblem problem;
  ASSERT_TRUE(parse_dict_text(text, back, problem)) << problem.line << " " << problem.reason;
  ASSERT_EQ(back.records.size(), 1u);
  EXPECT_EQ(back.records[0], rec);
}

}  // namespace
}  // namespace dbtool
