// Files named by codes: the system directory rule, the location file, open_named_file and
// the counter file.
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "terminal/field_input.h"
#include "terminal/screen.h"
#include "tests/support/ixfile_fixture.h"
#include "platform/console.h"
#include "platform/video.h"
#include "sysfiles/call_block.h"
#include "sysfiles/named_file.h"

namespace dbs {
namespace {

TEST(InSystemDir, Codes) {
  struct Case {
    const char* code;
    bool system;
  };
  // Membership is decided code by code and not by a range: A02B and A04B are outside although
  // A01B, A03B and A05B are inside. Lower case, a shortened code and an empty one are refused as
  // well.
  const Case cases[] = {
      {"A00B", true},  {"A01B", true},  {"A02B", false}, {"A03B", true},  {"A04B", false},
      {"A05B", true},  {"A06B", true},  {"A09B", true},  {"A10B", false}, {"A11B", false},
      {"A12B", true},  {"A13B", true},  {"A14B", false}, {"A15B", false}, {"A16B", false},
      {"A17B", false}, {"A18B", true},  {"A19B", true},  {"A22B", true},  {"A23B", false},
      {"A99B", false}, {"B03B", false}, {"a03B", false}, {"A3", false},   {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(in_system_dir(c.code), c.system) << c.code;
}

// An installation in the temporary directory, which becomes the current directory: the system
// directory "SYS\" with the location, counter and message files, and "DATA\".
class NamedFileTest : public IxFileTest {
 protected:
  // The old directory is saved before the change, so that TearDown can return to it. The change is
  // needed because the system directory is set as the relative path "SYS\". File names are the
  // prefix "T" plus the code, hence TA03B and TA05B for the location and counter files.
  void SetUp() override {
    IxFileTest::SetUp();
    reset_call_block();
    named_file_reset();
    ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    std::filesystem::create_directory(path("SYS"));
    std::filesystem::create_directory(path("DATA"));
    set_cb_prefix("T");
    set_cb_system_dir("SYS\\");
    make_pair("SYS/TA03B", kLocationKeyLength);
    make_pair("SYS/TA05B", kCounterKeyLength);
  }
  // The console is stopped and the file state reset while the temporary directory is still
  // current. The old directory is restored before the base fixture's TearDown runs.
  void TearDown() override {
    plat::console_stop();
    ixfile_reset();
    named_file_reset();
    reset_call_block();
    ASSERT_EQ(chdir(old_cwd_), 0);
    IxFileTest::TearDown();
  }
  // Adds one record given as its full text to the pair at `dos_path`.
  void add_raw(const std::string& dos_path, int keylen, const std::string& rec,
               const std::string& key) {
    // The record length is taken from `rec`, so the caller must pass the record at full length.
    // The pair is closed again at the end, which leaves it free for the code under test to open by
    // itself.
    IxFile& f = scratch_;
    ASSERT_EQ(register_indexed(f, dos_path, static_cast<int>(rec.size()), keylen, "TXT", "ISI"),
              0);
    // Pieces of at most 200 characters: a field length has 8 bits.
    std::string buf = rec + '\0';
    // A record of 450 characters would become fields of 200, 200 and 50. The entries point into
    // `buf`, so it must stay unchanged until add_record() has returned.
    std::vector<FieldDesc> list;
    for (size_t at = 0; at < rec.size(); at += 200) {
      list.push_back({buf.data() + at, static_cast<uint8_t>(std::min<size_t>(200, rec.size() - at)),
                      'I'});
    }
    list.push_back({nullptr, 0, 0});
    add_record(f, list.data(), key.c_str());
    close_indexed(f);
  }
  // A location record: key, directory, count, drive.
  void add_location(const char* key, const char* dir, char drive) {
    char rec[kLocationRecordLength + 1];
    // "%-7.7s" both pads and cuts, so key and directory take seven characters each whatever is
    // passed. The drive letter is the last character, a blank meaning no drive.
    std::snprintf(rec, sizeof rec, "Y  0  %-7.7s%-7.7s%6d   %c", key, dir, 0, drive);
    add_raw("SYS\\TA03B", kLocationKeyLength, rec, key);
  }
  char old_cwd_[4096] = {};
  IxFile scratch_;
  TestRecord got_;
};

TEST_F(NamedFileTest, LocateFileDir) {
  add_location("B100", "DATA", ' ');
  add_location("B200", "", 'C');
  add_location("B300", " AB CD", 'D');
  add_location("B400", "", ' ');
  add_location("LONGNAM", "LONG", ' ');
  struct Case {
    const char* name;
    int result;
    const char* dir;
  };
  // A drive alone gives "C:" without a backslash, and " AB CD" yields AB because leading blanks
  // are skipped and the next blank ends the name. LONGNAME1 is found under its first seven
  // characters. B400 is found but names no place, so it succeeds with an empty directory, while
  // the missing B999 leaves the caller's string untouched.
  const Case cases[] = {
      {"B100", 0, "DATA\\"}, {"B200", 0, "C:"},         {"B300", 0, "D:AB\\"},
      {"B400", 0, ""},       {"LONGNAME1", 0, "LONG\\"}, {"B999", -1, "unchanged"},
  };
  for (const Case& c : cases) {
    std::string dir = "unchanged";
    EXPECT_EQ(locate_file_dir(c.name, dir), c.result) << c.name;
    EXPECT_EQ(dir, c.dir) << c.name;
  }
}

TEST_F(NamedFileTest, OpenNamedFileInSystemAndLocatedDirectories) {
  // The location record is stored under the prefixed name TB100, although the file is opened as
  // B100. A19B is a system code and needs no location record.
  add_location("TB100", "DATA", ' ');
  make_pair("DATA/TB100", TestRecord::kKeyLength);
  make_pair("SYS/TA19B", TestRecord::kKeyLength);
  IxFile app, sys;
  open_named_file("B100", app, TestRecord::kLength, TestRecord::kKeyLength, "TXT", "ISI");
  open_named_file("A19B", sys, TestRecord::kLength, TestRecord::kKeyLength, "TXT", "ISI");
  // The head of the list is the file used last: first the one just opened, then, after
  // add_record() on `app`, the one in DATA.
  EXPECT_EQ(ixfile_state().head->owner, &sys);
  EXPECT_EQ(ixfile_state().head->path, "SYS\\TA19B");
  TestRecord r("K", "located");
  add_record(app, r.list, r.key);
  EXPECT_EQ(read_file("DATA/TB100.TXT"), r.bytes());
  EXPECT_EQ(ixfile_state().head->path, "DATA\\TB100");
  close_all(1);
}

// A19B has a known directory but no pair was made for it. The path kept for the error names the
// index file, with its extension.
TEST_F(NamedFileTest, FileThatCannotBeOpenedIsFatal4WithItsPath) {
  IxFile f;
  EXPECT_EQ(fatal_of([&] {
              open_named_file("A19B", f, TestRecord::kLength, TestRecord::kKeyLength, "TXT",
                              "ISI");
            }),
            4);
  EXPECT_EQ(ixfile_state().failed_path, "SYS\\TA19B.ISI");
}

TEST_F(NamedFileTest, UnknownNameShowsA020AndIsFatal1003) {
  make_pair("SYS/TA06B", 4);
  char msg[67];
  // The blanks and digits are counted to give exactly 66 characters: 6 of prefix, 4 of code, 2 for
  // the length 13, 3 for the counter, the flag and 50 of text. The buffer has one more for the
  // terminator.
  std::snprintf(msg, sizeof msg, "Y  0  A020%2d  0N%-50s", 13, "File unknown:");
  add_raw("SYS\\TA06B", 4, msg, "A020");
  std::string error;
  plat::video_reset();
  screen_reset();
  fkey_reset();
  ASSERT_TRUE(plat::console_start_headless("*{ENTER}", error)) << error;
  plat::set_exhausted_throws(true);
  IxFile f;
  EXPECT_EQ(fatal_of([&] {
              open_named_file("B777", f, TestRecord::kLength, TestRecord::kKeyLength, "TXT",
                              "ISI");
            }),
            1003);
  // The reply "*" leaves the message standing on row 24.
  std::string row;
  // The cell rows are counted from 0, so index 23 is screen row 24.
  for (const plat::Cell& c : plat::video().cells[23]) row += static_cast<char>(c.ch);
  EXPECT_NE(row.find("File unknown: TB777"), std::string::npos) << row;
}

TEST_F(NamedFileTest, NextCounter) {
  std::string rest(kCounterRecordLength - 19, '.');
  // The key takes seven characters after the six of the prefix, and the counter the next six,
  // which makes 19. The filler dots show whether an update disturbs the rest of the record.
  add_raw("SYS\\TA05B", kCounterKeyLength, "Y  0  A12B       41" + rest, "A12B");
  add_raw("SYS\\TA05B", kCounterKeyLength, "Y  0  FULL   999999" + rest, "FULL");
  char out[8] = "-------";
  // The caller receives the value stored before the increment, right-aligned in six characters.
  // Two calls hand out 41 and 42 and leave 43 in the file.
  ASSERT_EQ(next_counter("A12B", out), 0);
  EXPECT_STREQ(out, "    41");
  ASSERT_EQ(next_counter("A12B", out), 0);
  EXPECT_STREQ(out, "    42");
  close_all(1);
  std::string file = read_file("SYS/TA05B.TXT");
  EXPECT_EQ(file.substr(0, 19 + rest.size()), "Y  0  A12B       43" + rest);

  EXPECT_EQ(next_counter("NONE", out), -1);
  EXPECT_EQ(next_counter("FULL", out), -1);  // 1000000 would not fit in 6 digits
  close_all(1);
  // Neither failure may change the file: an unknown key adds no record, and a full counter keeps
  // 999999.
  EXPECT_EQ(read_file("SYS/TA05B.TXT"), file);
}

}  // namespace
}  // namespace dbs
