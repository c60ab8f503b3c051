// dbtool init and demo: the installation they lay out, checked file by file, and the
// checks, repairs, loads and dumps that work on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>

#include "sysfiles/call_block.h"
#include "sysfiles/dictionary.h"
#include "storage/index_check.h"
#include "storage/ixfile.h"
#include "sysfiles/messages.h"
#include "sysfiles/screen_format.h"
#include "tests/support/tools.h"
#include "tools/app_text.h"
#include "tools/demo_app.h"
#include "tools/installation.h"
#include "tools/self_description.h"
#include "sysfiles/named_file.h"
#include "platform/text.h"

namespace dbtool {
namespace {

// Every message code the programs show.
const char* const kProgramMessageCodes[] = {
    "A001", "A007", "A008", "A010", "A014", "A015", "A016", "A017", "A019", "A020", "A021",
    "A023", "A024", "A025", "A027", "A028", "A040", "A101", "A102", "A103", "A104", "E002",
    "E004", "E007", "E008", "E010", "E013", "E020", "E021", "E022", "E023", "E024", "E026",
    "E027", "E028", "E030", "E032", "E033", "E999", "I002", "I003", "I007", "S000", "S001",
    "S006", "S012", "S014", "S016", "S020", "S021", "S022", "S023", "S024", "S025", "S026"};

// Runs `body` with the installation as current directory and the call block naming its
// system directory, as the programs that dbtool starts see it.
template <typename F>
void inside_installation(const std::string& root, F body) {
  // A failed ASSERT inside the body returns from the body's lambda only, so the files are still
  // closed and the old directory still comes back.
  auto saved = std::filesystem::current_path();
  std::filesystem::current_path(root);
  dbs::ixfile_reset();
  dbs::reset_call_block();
  // The path is relative, so it means this installation's SYS only while root is the current
  // directory. It is set after the reset, which could otherwise undo it.
  dbs::set_cb_system_dir("SYS\\");
  body();
  dbs::close_all(1);
  std::filesystem::current_path(saved);
}

TEST(DbtoolInit, LaysOutEverySystemFileAndChecksClean) {
  TempDir dir;
  const std::string root = dir.path + "/inst";
  ToolResult init = run_dbtool({"init", root.c_str(), "--ports", "3"});
  ASSERT_EQ(init.code, 0) << init.err;

  // No prefix was given to init, so the code alone is the file name: the index is code.ISI and the
  // data file code.TXT.
  for (const auto& f : kSystemFiles) {
    const std::string path = root + "/SYS/" + f.code;
    dbs::IndexCheck ix = dbs::check_index_file((path + ".ISI").c_str(), 0, false);
    EXPECT_TRUE(ix.ok) << f.code;
    EXPECT_EQ(ix.key_length, f.keylen) << f.code;
    EXPECT_EQ(ix.dup_flag, 0) << f.code;
    DataScan scan = scan_data_file(path + ".TXT", f.reclen);
    EXPECT_TRUE(scan.readable) << f.code;
    EXPECT_TRUE(scan.problems.empty()) << f.code;
    // reclen leaves out the CR LF that ends a record, hence the 2. A08B has records of 45
    // characters, so its three records take 3 * 47 = 141 bytes; a remainder would mean a torn or
    // overlong record.
    EXPECT_EQ(scan.size % (f.reclen + 2), 0) << f.code;
  }

  ToolResult check = run_dbtool({"check", root.c_str()});
  EXPECT_EQ(check.code, 0) << check.out;
  // A08B holds one record for a port, so --ports 3 shows up as its record count.
  EXPECT_NE(check.out.find("SYS/A08B: ok (3 records)"), std::string::npos) << check.out;

  // A second init on the same directory must be refused, as it would otherwise lay empty system
  // files over those in use. The arguments are valid, so the code is 1 and not 2.
  ToolResult again = run_dbtool({"init", root.c_str()});
  EXPECT_EQ(again.code, 1);
  EXPECT_NE(again.err.find("already holds an installation"), std::string::npos);
}

// rebuild, dump and load on a DIR without an installation used to report only a location
// file that could not be opened, and init on a file a failed directory creation.
TEST(DbtoolInit, ADirThatIsMissingAFileOrEmptyIsNamedAsSuch) {
  TempDir dir;
  const std::string missing = dir.path + "/nothing";
  const std::string a_file = dir.path + "/afile";
  const std::string empty = dir.path + "/empty";
  write_file(a_file, "x");
  std::filesystem::create_directory(empty);
  const std::string csv = dir.path + "/rows.csv";
  write_file(csv, "PARTNO\r\nZZ0001\r\n");
  // The argument lists hold bare pointers into the path strings above, which therefore have to
  // outlive the loop.
  struct Case {
    std::vector<const char*> args;
    std::string message;
  } cases[] = {
      {{"check", missing.c_str()}, "dbtool check: there is no directory " + missing},
      {{"rebuild", "CUST", a_file.c_str()}, "dbtool rebuild: " + a_file + " is a file, not a directory"},
      {{"dump", "CUST", empty.c_str()}, "dbtool dump: " + empty + " holds no installation"},
      {{"load", "PART", csv.c_str(), missing.c_str()}, "dbtool load: there is no directory"},
      {{"create", "CUST", empty.c_str(), "--prefix", "T"},
       "dbtool create: " + empty + " holds no installation with the prefix T"},
      {{"init", a_file.c_str()}, "dbtool init: " + a_file + " is a file, not a directory"},
      {{"demo", a_file.c_str()}, "dbtool demo: " + a_file + " is a file, not a directory"},
  };
  for (const auto& c : cases) {
    ToolResult r = run_dbtool(c.args);
    EXPECT_EQ(r.code, 1) << c.args[0];
    // Position 0: the message has to come first in the error output, with nothing such as a file
    // error ahead of it.
    EXPECT_EQ(r.err.find(c.message), 0u) << r.err;
  }
  // The refused dump and create must leave the empty directory as they found it, without a SYS
  // directory begun in it.
  EXPECT_FALSE(std::filesystem::exists(empty + "/SYS"));
}

TEST(DbtoolInit, APrefixNamesEveryFileAndASystemIndexCanBeRebuilt) {
  TempDir dir;
  ASSERT_EQ(run_dbtool({"init", dir.path.c_str(), "--prefix", "T"}).code, 0);
  EXPECT_TRUE(std::filesystem::exists(dir.path + "/SYS/TA13B.TXT"));
  // Without the prefix the tool looks for A13B and its like, while the files here are TA13B and so
  // on. The message has to point to the prefix instead of calling the installation missing.
  ToolResult unprefixed = run_dbtool({"check", dir.path.c_str()});
  EXPECT_EQ(unprefixed.code, 1);
  EXPECT_NE(unprefixed.err.find("without a file-name prefix (give the one it was laid out with"),
            std::string::npos)
      << unprefixed.err;
  EXPECT_EQ(run_dbtool({"init", dir.path.c_str(), "--prefix", "TOOLONG"}).code, 2);

  // The port table's key is at the start of its records, not after a record prefix.
  std::filesystem::remove(dir.path + "/SYS/TA08B.ISI");
  ToolResult check = run_dbtool({"check", dir.path.c_str(), "--prefix", "T"});
  EXPECT_EQ(check.code, 1);
  EXPECT_NE(check.out.find("SYS/TA08B: 1 problem(s)"), std::string::npos) << check.out;
  // The block is named by its plain code; the prefix option turns A08B into the file TA08B.
  ToolResult rebuild = run_dbtool({"rebuild", "A08B", dir.path.c_str(), "--prefix", "T"});
  ASSERT_EQ(rebuild.code, 0) << rebuild.err;
  // init ran without --ports here, and the default lays out 16 ports, so the rebuilt index has 16
  // keys.
  EXPECT_NE(rebuild.out.find("16 keys"), std::string::npos) << rebuild.out;
  EXPECT_EQ(run_dbtool({"check", dir.path.c_str(), "--prefix", "T"}).code, 0);
}

TEST(DbtoolInit, SystemRecordsAreThereForThePrograms) {
  TempDir dir;
  // Two ports, so that 01 and 02 must be found further down and 03 must not.
  ASSERT_EQ(run_dbtool({"init", dir.path.c_str(), "--ports", "2"}).code, 0);
  inside_installation(dir.path, [&] {
    // Every code has its text in the message file.
    ScopedFile messages;
    ASSERT_EQ(dbs::register_indexed(messages, "SYS\\A06B", dbs::kMessageRecordLength,
                                    dbs::kMessageKeyLength, "TXT", "ISI"),
              0);
    // One buffer serves all the reads: a read that succeeds puts the record found into it, so the
    // text has to be taken out before the next code is looked up.
    RawRecord msg(dbs::kMessageRecordLength);
    for (const char* code : kProgramMessageCodes) {
      ASSERT_EQ(dbs::read_by_key(messages, msg.fields(), code), 0) << code;
      std::string text = msg.text().substr(dbs::kMsgTextOffset);
      // A record that is present but has a blank text would show the user an empty message, so it
      // counts as a failure too.
      EXPECT_FALSE(plat::trim(text).empty()) << code;
    }

    // The counter of the change history starts at 1; each port's subsets are free.
    char counter[8];
    ASSERT_EQ(dbs::next_counter("A12B", counter), 0);
    // The counter comes back as text, right-aligned in six characters. With the closing null that
    // takes seven of the eight bytes of the buffer.
    EXPECT_STREQ(counter, "     1");
    ScopedFile subsets;
    ASSERT_EQ(dbs::register_indexed(subsets, "SYS\\A08B", 45, 6, "TXT", "ISI"), 0);
    RawRecord port(45);
    for (const char* id : {"01", "02"}) {
      ASSERT_EQ(dbs::read_by_key(subsets, port.fields(), id), 0) << id;
      EXPECT_EQ(port.text()[40], 'Y');
    }
    EXPECT_NE(dbs::read_by_key(subsets, port.fields(), "03"), 0);

    // The dictionary's self-description gives the dictionary's own record and key length
    // when the dictionary load reads it.
    std::string error;
    // The load fills one dictionary shared by the whole process, which dictionary() then hands
    // out. It is freed again below so that a later load starts from nothing.
    ASSERT_TRUE(dbs::load_dictionary_quiet("A13B", error)) << error;
    EXPECT_EQ(dbs::dictionary().record_length, dbs::kDictRecordLength);
    EXPECT_EQ(dbs::dictionary().key_length, dbs::kDictKeyLength);
    EXPECT_EQ(dbs::dictionary().highest_field, 21);
    dbs::free_dictionary();
  });
}

// Field numbers of the dictionary records of one block.
std::set<int> dictionary_fields(const std::string& root, const char* block) {
  // Collects the field numbers by way of dbtool's own layout reader. It resets the file layer on
  // entry and closes the open files before it returns, so a caller must not hold a file open
  // across the call.
  BlockLayout layout;
  std::string error;
  dbs::ixfile_reset();
  // EXPECT and not ASSERT: a fatal assertion needs a function that returns void, and this one
  // returns the set. After a failure the caller gets whatever fields the layout holds.
  EXPECT_TRUE(block_layout_of(root, "", block, layout, error)) << error;
  dbs::close_all(1);
  std::set<int> numbers;
  for (const auto& f : layout.fields) numbers.insert(f.number);
  return numbers;
}

// Lays out a demo installation for the tests below. GoogleTest builds a new fixture object for
// each test, so a test may damage or delete files without disturbing the next one. A failed ASSERT
// in SetUp keeps the test body from running on a half-made installation.
class DbtoolDemo : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir.path + "/demo";
    ToolResult r = run_dbtool({"demo", root.c_str()});
    ASSERT_EQ(r.code, 0) << r.err;
  }
  std::string file(const std::string& rel) const { return root + "/" + rel; }

  // The demo lies in a subdirectory, so the CSV files that tests write next to it are not part of
  // the installation under check.
  TempDir dir;
  std::string root;
};

TEST_F(DbtoolDemo, ChecksCleanWithRecordCountsInTheLocationFile) {
  ToolResult check = run_dbtool({"check", root.c_str()});
  ASSERT_EQ(check.code, 0) << check.out;
  for (const char* line : {"DATA/CUST: ok (300 records)", "DATA/PART: ok (200 records)",
                           "SYS/A13B: ok"}) {
    EXPECT_NE(check.out.find(line), std::string::npos) << line << " in\n" << check.out;
  }
  dbs::ixfile_reset();
  ScopedFile locations;
  std::string error;
  ASSERT_TRUE(open_system_file(locations, root, "", "A03B", error)) << error;
  // The expected counts come from the demo's own data sets, not from the files, so a wrong count
  // in A03B cannot confirm itself.
  std::vector<DemoData> data;
  ASSERT_TRUE(demo_data(data, error));
  for (const auto& d : data) {
    BlockLocation loc = locate_block(locations, root, "", d.code);
    EXPECT_TRUE(loc.found) << d.code;
    EXPECT_EQ(loc.dir, "DATA");
    EXPECT_EQ(loc.count, static_cast<long>(d.records.size())) << d.code;
  }
  // This goes by position: the third set of demo_data must stay the large one.
  EXPECT_GT(data[2].records.size(), 2000u);
  dbs::close_all(1);
}

// The programs take the first word of an A03B directory field, leading blanks skipped;
// dbtool took the text before the first blank, so " DATA" sent check, load and dump to
// files below the installation's own directory.
TEST_F(DbtoolDemo, ALocationDirectoryAfterBlanksIsTheOneTheProgramsUse) {
  dbs::ixfile_reset();
  {
    // The inner block ends the life of the file handle before the files are closed and the check
    // reads the installation afresh.
    ScopedFile locations;
    std::string error;
    ASSERT_TRUE(open_system_file(locations, root, "", dbs::kLocationFileCode, error)) << error;
    RawRecord rec(dbs::kLocationRecordLength);
    // The read also makes this the current record, the one that rewrite_current replaces below.
    ASSERT_EQ(dbs::read_by_key(locations, rec.fields(), location_key("", "CUST").c_str()), 0);
    std::string text = rec.text();
    // The new text has to be as long as the directory field it replaces, or the columns behind it
    // would shift.
    text.replace(dbs::kLocationDirOffset, dbs::kLocationDirLength, " DATA  ");
    rec.set(text);
    dbs::rewrite_current(locations, rec.fields());
  }
  dbs::close_all(1);
  ToolResult check = run_dbtool({"check", root.c_str()});
  // If the blank were taken for the end of the name, the directory would be empty and the check
  // would look for CUST outside DATA.
  EXPECT_EQ(check.code, 0) << check.out;
  EXPECT_NE(check.out.find("DATA/CUST: ok (300 records)"), std::string::npos) << check.out;
}

TEST_F(DbtoolDemo, BlocksLoadWithTheRuntimesDictionaryLoad) {
  // Two readers of the dictionary are compared: dbtool's block_layout_of and the load that the
  // programs use. Were they to differ on record or key length, the tools would write files that
  // the programs cut up in other places.
  inside_installation(root, [&] {
    for (const char* block : {"CUST", "PART", "ORDL"}) {
      BlockLayout layout;
      std::string error;
      ASSERT_TRUE(block_layout_of(".", "", block, layout, error)) << error;
      ASSERT_TRUE(dbs::load_dictionary_quiet(block, error)) << block << ": " << error;
      EXPECT_EQ(dbs::dictionary().record_length, layout.record_length) << block;
      EXPECT_EQ(dbs::dictionary().key_length, layout.key_length) << block;
      // The shared dictionary is given back before the next block is loaded.
      dbs::free_dictionary();
    }
  });
}

TEST_F(DbtoolDemo, ScreensReadBackAndNameOnlyFieldsOfTheirBlock) {
  // The demo's screens as its files describe them, and the dictionary's own screen.
  std::vector<dbs::ScreenFormat> expected;
  for (const auto& f : demo_app_files()) {
    FormatText text;
    TextProblem problem;
    // Only the texts of kind S describe screens; the demo's other files are passed over.
    if (text_kind(f.text) != 'S') continue;
    ASSERT_TRUE(parse_format_text(f.text, text, problem)) << f.name << ": " << problem.reason;
    dbs::ScreenFormat s;
    s.header = dbs::make_screen_header(text.block, text.name, "");
    // Record 0 is skipped because the header is built separately above; the items start at 1.
    for (size_t k = 1; k < text.records.size(); ++k) {
      dbs::ScreenFormatRecord item{};
      // string::copy writes no closing null. The empty braces above have zeroed the item, so the
      // key can be read as a C string later on. Only the key is filled in, since that is all the
      // comparison uses.
      text.records[k].copy(item.key, dbs::kScreenFormatKeyLength, dbs::kSfBlockOffset);
      s.items.push_back(item);
    }
    expected.push_back(s);
  }
  expected.push_back(dictionary_screen());
  // These sets are gathered before the screen file is opened, because dictionary_fields resets the
  // file layer and closes the open files.
  std::map<std::string, std::set<int>> fields;
  for (const char* block : {"CUST", "PART", "ORDL", "A13B"}) {
    fields[block] = dictionary_fields(root, block);
  }
  dbs::ixfile_reset();
  ScopedFile screens;
  std::string error;
  ASSERT_TRUE(open_system_file(screens, root, "", "A19B", error)) << error;
  int privileged = 0;
  for (const auto& want : expected) {
    std::string block(want.header.block_id), name(want.header.name);
    dbs::ScreenFormat got;
    ASSERT_EQ(dbs::read_screen_format(screens, block, name, got), dbs::ScreenReadResult::kFound)
        << block << name;
    // ASSERT, because the loop below indexes both lists with the same k and would run past the end
    // of the shorter one.
    ASSERT_EQ(got.items.size(), want.items.size()) << block << name;
    std::set<int> specials;
    for (size_t k = 0; k < got.items.size(); ++k) {
      const auto& item = got.items[k];
      EXPECT_EQ(std::string(item.key), std::string(want.items[k].key));
      if (item.kind[0] == 'V' || item.kind[0] == 'I') {
        EXPECT_TRUE(fields[block].count(dbs::sf_number(item.field_number)))
            << block << name << " field " << item.field_number;
        EXPECT_LE(dbs::sf_number(item.field_row), dbs::kSfLastItemRow);
      }
      if (item.kind[0] == 'S') specials.insert(dbs::sf_number(item.field_number));
    }
    // Equality of the sets demands both special items on the screen and rules out any other
    // special number. Repeats of the same number do not show, as a set keeps one.
    EXPECT_EQ(specials, (std::set<int>{dbs::kSfSpecialBar, dbs::kSfSpecialDoubleLine}))
        << block << name;
    if (got.header.restricted[0] == 'Y') ++privileged;
  }
  // Just one of all the screens, the dictionary's included, may be marked as restricted.
  EXPECT_EQ(privileged, 1);
  dbs::close_all(1);
}

// The load runs every value through its field's edit (and the order lines' lookups): the
// demo's own data passes them unchanged.
TEST_F(DbtoolDemo, DumpThenLoadIntoAFreshBlockGivesTheSameDataFile) {
  for (const char* code : {"CUST", "ORDL"}) {
    const std::string data = file(std::string("DATA/") + code + ".TXT");
    // Kept in memory, as the file itself is deleted before the block is made anew.
    const std::string original = read_file(data);
    ToolResult dump = run_dbtool({"dump", code, root.c_str()});
    ASSERT_EQ(dump.code, 0) << dump.err;
    const std::string csv = dir.path + "/" + code + ".csv";
    write_file(csv, dump.out);

    // Data file and index both have to go: create refuses a block whose files exist.
    std::filesystem::remove(data);
    std::filesystem::remove(file(std::string("DATA/") + code + ".ISI"));
    ToolResult create = run_dbtool({"create", code, root.c_str()});
    ASSERT_EQ(create.code, 0) << create.err;
    ToolResult load = run_dbtool({"load", code, csv.c_str(), root.c_str()});
    ASSERT_EQ(load.code, 0) << load.err;
    // The files are compared byte by byte, so the load has to bring back the order of the records,
    // the alignment of numbers and the columns in front of the key, not just the values.
    EXPECT_EQ(read_file(data), original) << code;
  }
  ToolResult check = run_dbtool({"check", root.c_str()});
  EXPECT_EQ(check.code, 0) << check.out;
  EXPECT_NE(check.out.find("DATA/CUST: ok (300 records)"), std::string::npos) << check.out;
}

TEST_F(DbtoolDemo, ABadRowIsReportedWithItsLineAndNothingIsLoaded) {
  const std::string data = file("DATA/PART.TXT");
  const std::string before = read_file(data);
  struct Case {
    const char* csv;
    const char* message;
  } cases[] = {
      {"PARTNO,DESCR\r\nZZ0001,New part\r\nZZ0002,x,y\r\n", "line 3: the row has 3 values"},
      {"PARTNO,COLOUR\r\nZZ0001,red\r\n", "line 1: unknown column 'COLOUR'"},
      {"PARTNO,DESCR\r\nZZ0001,A description longer than the field\r\n",
       "line 2: column 2 (DESCR): the value has 35 characters, the field holds 24"},
      {"PARTNO,DESCR\r\nZZ0001,one\r\nZZ0002,two\r\nZZ0001,again\r\n",
       "line 4: duplicate key 'ZZ0001' (also on line 2)"},
      {"PARTNO,DESCR\r\nZZ0001,new\r\nHW1001,old\r\n", "line 3: duplicate key 'HW1001': the block"},
      {"DESCR\r\nno key\r\n", "line 1: key field PARTNO has no column"},
      {"PARTNO,DESCR\r\nZZ0001,\"open\r\n", "line 2: quoted field is not closed"},
      // Stored right-aligned in a numeric field, the text would fail every edit later.
      {"PARTNO,PRICE\r\nZZ0001,12.50\r\nZZ0002,abc\r\n",
       "line 3: column 2 (PRICE): 'abc' is not a number"},
      {"PARTNO,QTY\r\nZZ0001,1.2.3\r\n", "line 2: column 2 (QTY): '1.2.3' is not a number"},
      // The keys are checked after the values, all at once: still the first line wins.
      {"PARTNO,QTY\r\nZZ0001,1\r\nZZ0001,2\r\nZZ0002,x\r\n",
       "line 3: duplicate key 'ZZ0001' (also on line 2)"},
      {"PARTNO,QTY\r\nZZ0001,1\r\nZZ0002,x\r\nZZ0001,2\r\n",
       "line 3: column 2 (QTY): 'x' is not a number"},
      {"PARTNO,QTY\r\nZZ0003,1\r\nHW1001,2\r\nZZ0003,3\r\n",
       "line 3: duplicate key 'HW1001': the block"},
      {"PARTNO,QTY\r\nZZ0003,1\r\nZZ0003,2\r\nHW1001,3\r\n",
       "line 3: duplicate key 'ZZ0003' (also on line 2)"},
  };
  for (const auto& c : cases) {
    const std::string csv = dir.path + "/bad.csv";
    write_file(csv, c.csv);
    ToolResult r = run_dbtool({"load", "PART", csv.c_str(), root.c_str()});
    EXPECT_EQ(r.code, 1) << c.csv;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // A load is all or nothing. Several of these files open with a good row for ZZ0001, and even
    // that row must not reach the data file once a later line is refused.
    EXPECT_EQ(read_file(data), before) << c.csv;
  }
  EXPECT_EQ(run_dbtool({"check", root.c_str()}).code, 0);
}

TEST_F(DbtoolDemo, LoadAlignsNumbersAndKeepsRestrictionCodes) {
  const std::string csv = dir.path + "/new.csv";
  // Written by a spreadsheet: with a byte order mark.
  write_file(csv, "\xEF\xBB\xBFRESTRICTION,CUSTNO,NAME,CREDIT\r\n7,5,\"Zed, Zoe\",250.00\r\n");
  ToolResult r = run_dbtool({"load", "CUST", csv.c_str(), root.c_str()});
  ASSERT_EQ(r.code, 0) << r.err;
  ToolResult dump = run_dbtool({"dump", "CUST", root.c_str()});
  ASSERT_EQ(dump.code, 0);
  // Customer 5 sorts before every generated customer (10000 and up).
  std::string second_line = dump.out.substr(dump.out.find('\n') + 1);
  // The dump quotes the name for its comma. Columns that the CSV did not have come out empty, four
  // of them between the name and the credit.
  EXPECT_EQ(second_line.substr(0, second_line.find('\n') + 1),
            "7,5,\"Zed, Zoe\",,,,,250.00,,,\r\n");
  const std::string data = read_file(file("DATA/CUST.TXT"));
  // A new record goes to the end of the data file, whatever its key, and a CUST record takes 102
  // bytes with its CR LF. The restriction code 7 stands at offset 3, the number 5 is right-aligned
  // in the five characters from offset 6, and the name follows at 11.
  const std::string last = data.substr(data.size() - 102, 20);
  EXPECT_EQ(last, "Y  7      5Zed, Zoe ");
  // The location file counts the new record.
  ToolResult check = run_dbtool({"check", root.c_str()});
  EXPECT_NE(check.out.find("DATA/CUST: ok (301 records)\n"), std::string::npos) << check.out;
}

TEST_F(DbtoolDemo, ACorruptedIndexByteFailsTheCheckAndRebuildRepairsIt) {
  const std::string index = file("DATA/CUST.ISI");
  std::string bytes = read_file(index);
  // Block 1 is a node: change a byte of its first key.
  const size_t node = static_cast<size_t>(dbs::ix_node_size(5));
  // A 9 becomes 8 and anything else becomes 9, so the byte is sure to change whatever key stands
  // there.
  bytes[node + 14] = bytes[node + 14] == '9' ? '8' : '9';
  write_file(index, bytes);

  ToolResult check = run_dbtool({"check", root.c_str()});
  EXPECT_EQ(check.code, 1);
  EXPECT_NE(check.out.find("DATA/CUST: "), std::string::npos) << check.out;
  // Taken with the line before: CUST must still be reported, but not as ok. The next line shows
  // that the damage stays with this one block.
  EXPECT_EQ(check.out.find("DATA/CUST: ok"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("DATA/PART: ok"), std::string::npos) << check.out;

  ToolResult rebuild = run_dbtool({"rebuild", "CUST", root.c_str()});
  ASSERT_EQ(rebuild.code, 0) << rebuild.err;
  // The rebuild takes its keys from the data file, which was not touched, so all 300 come back.
  EXPECT_NE(rebuild.out.find("300 keys"), std::string::npos) << rebuild.out;
  EXPECT_EQ(run_dbtool({"check", root.c_str()}).code, 0);
}

TEST_F(DbtoolDemo, AFileErrorEndsTheCommandWithExitOne) {
  const std::string data = file("DATA/CUST.TXT");
  std::string bytes = read_file(data);
  // A record takes 102 bytes, offsets 0 to 101, so this is the last byte of the first one.
  bytes[101] = 'x';  // the first record's LF
  write_file(data, bytes);
  ToolResult dump = run_dbtool({"dump", "CUST", root.c_str()});
  EXPECT_EQ(dump.code, 1);
  EXPECT_NE(dump.err.find("dbtool dump: file error 13: a damaged data record, or a record "
                          "length that is not the file's; dbtool check shows which files"),
            std::string::npos)
      << dump.err;
  ToolResult rebuild = run_dbtool({"rebuild", "CUST", root.c_str()});
  // An index built over a damaged data file would point at records that cannot be read, so the
  // rebuild stops and names the damage instead.
  EXPECT_EQ(rebuild.code, 1);
  EXPECT_NE(rebuild.err.find("does not end in CR LF"), std::string::npos) << rebuild.err;
}

// A damaged location file or a missing dictionary index used to end the check with a bare
// file error, or to leave the blocks out without a word.
TEST_F(DbtoolDemo, ASystemFileThatCannotBeReadStillGetsALinePerFile) {
  std::string locations = read_file(file("SYS/A03B.TXT"));
  // A location record is 30 characters plus CR LF, 32 bytes in all. Without its LF the first line
  // runs on to the end of the second record, which is why the check reports a line of 64 bytes.
  locations[31] = 'x';  // the first record's LF
  write_file(file("SYS/A03B.TXT"), locations);
  ToolResult damaged = run_dbtool({"check", root.c_str()});
  EXPECT_EQ(damaged.code, 1);
  // The line at fault and the record it spoils.
  for (const char* line : {"SYS/A03B: 2 problem(s)\n  line 1 (byte offset 0) is 64 bytes long",
                           "SYS/A19B: ok (84 records)\n",
                           "blocks: 1 problem(s)\n  not all checked: reading A03B or A13B "
                           "ended in file error 13\n"}) {
    EXPECT_NE(damaged.out.find(line), std::string::npos) << line << "in\n" << damaged.out;
  }

  // The line end is put back first, so that the missing dictionary index is the only fault in the
  // second half.
  locations[31] = '\n';
  write_file(file("SYS/A03B.TXT"), locations);
  std::filesystem::remove(file("SYS/A13B.ISI"));
  ToolResult unlisted = run_dbtool({"check", root.c_str()});
  EXPECT_EQ(unlisted.code, 1);
  EXPECT_NE(unlisted.out.find("blocks: 1 problem(s)\n  not checked: cannot open"),
            std::string::npos)
      << unlisted.out;
  // The dictionary's data file is still whole, so a rebuild of its index is enough to make the
  // check pass again.
  ASSERT_EQ(run_dbtool({"rebuild", "A13B", root.c_str()}).code, 0);
  EXPECT_EQ(run_dbtool({"check", root.c_str()}).code, 0);
}

TEST_F(DbtoolDemo, RebuildIndexesAppendedRecordsAndRefusesDuplicateKeys) {
  const std::string data = file("DATA/PART.TXT");
  const std::string index = file("DATA/PART.ISI");
  std::string bytes = read_file(data);
  // The demo has 200 parts, so this is the length of one record with its CR LF.
  const size_t block = bytes.size() / 200;
  // A record appended by other means, with a new key: unknown to the index until rebuilt.
  std::string added = bytes.substr(0, block);
  // The key of a part is six characters at offset 6. The appended record is thus a copy of the
  // first one under a new key.
  added.replace(6, 6, "ZZ9999");
  write_file(data, bytes + added);
  EXPECT_EQ(run_dbtool({"check", root.c_str()}).code, 1);
  std::filesystem::remove(index);  // also without the old index
  ToolResult rebuild = run_dbtool({"rebuild", "PART", root.c_str()});
  ASSERT_EQ(rebuild.code, 0) << rebuild.err;
  // The 200 parts of the demo and the one appended.
  EXPECT_NE(rebuild.out.find("201 keys"), std::string::npos) << rebuild.out;
  EXPECT_EQ(run_dbtool({"check", root.c_str()}).code, 0);

  // A copy of the first record: its key is there twice, and the rebuild says so.
  const std::string good_index = read_file(index);
  write_file(data, bytes + added + bytes.substr(0, block));
  ToolResult dup = run_dbtool({"rebuild", "PART", root.c_str()});
  EXPECT_EQ(dup.code, 1);
  // The copy stands behind 201 records. The message names both places, the first at offset 0, so
  // that the user can tell which record to remove.
  EXPECT_NE(dup.err.find("duplicate key 'HW1001' in the records at offsets 0 and"),
            std::string::npos)
      << dup.err;
  // The refused rebuild must leave the last good index as it was, byte for byte.
  EXPECT_EQ(read_file(index), good_index);
}

TEST_F(DbtoolDemo, CreateMakesOnlyDescribedBlocksThatDoNotExist) {
  // A block the dictionary does not describe, and one whose files exist.
  ToolResult unknown = run_dbtool({"create", "NONE", root.c_str()});
  EXPECT_EQ(unknown.code, 1);
  EXPECT_NE(unknown.err.find("no records for block NONE"), std::string::npos) << unknown.err;
  // dump and rebuild work on existing files and go by the location file A03B, whereas create goes
  // by the dictionary. The same unknown block therefore gets another message here.
  for (const char* command : {"dump", "rebuild"}) {
    ToolResult r = run_dbtool({command, "NONE", root.c_str()});
    EXPECT_EQ(r.code, 1) << command;
    EXPECT_NE(r.err.find("NONE is not a block of this installation (A03B has no record for NONE)\n"),
              std::string::npos)
        << r.err;
  }
  ToolResult exists = run_dbtool({"create", "CUST", root.c_str()});
  EXPECT_EQ(exists.code, 1);
  EXPECT_NE(exists.err.find("exist already"), std::string::npos) << exists.err;

  // Dictionary records loaded for a new block, then its files in another directory.
  const std::string csv = dir.path + "/dict.csv";
  write_file(csv,
             "BLOCK,FIELDNO,NAME,PROMPT,WIDTH,KIND\r\n"
             "NOTE,1,NOTENO,Note number,\" 4.0\",K\r\n"
             "NOTE,2,TEXT,Text,40.0,K\r\n"
             "NOTE,3,AMOUNT,Amount,\" 5.2\",K\r\n"
             "NOTE,4,WORK,Work field,\" 9.0\",U\r\n");
  // The dictionary is itself a block, so its records can be loaded from a CSV like any others.
  // This has to come before create, which takes the layout from them.
  ToolResult dict = run_dbtool({"load", "A13B", csv.c_str(), root.c_str()});
  ASSERT_EQ(dict.code, 0) << dict.err;
  ToolResult create = run_dbtool({"create", "NOTE", root.c_str(), "--dir", "NOTES"});
  ASSERT_EQ(create.code, 0) << create.err;
  // 58 is 6 characters in front of the key, 4 for NOTENO, 40 for TEXT and 8 for AMOUNT, whose
  // width 5.2 means 5 digits, a point and 2 decimals. WORK, of kind U, takes no room in the
  // record. The key is the first field alone.
  EXPECT_NE(create.out.find("record length 58, key length 4"), std::string::npos) << create.out;
  EXPECT_TRUE(std::filesystem::exists(file("NOTES/NOTE.TXT")));
  ToolResult check = run_dbtool({"check", root.c_str()});
  EXPECT_EQ(check.code, 0) << check.out;
  // A block without records is in order too, and it is looked up in the directory given to create.
  EXPECT_NE(check.out.find("NOTES/NOTE: ok (0 records)"), std::string::npos) << check.out;
}

// A "999" record of a stored kind keeps the key again at the end of each record: load left
// that copy blank.
TEST_F(DbtoolDemo, LoadFillsTheStoredCopyOfACompositeKey) {
  const std::string dict = dir.path + "/dict.csv";
  write_file(dict,
             "BLOCK,FIELDNO,NAME,EDIT,WIDTH,KIND\r\n"
             "PAIR,1,A,0,3,K\r\nPAIR,2,B,0,2,K\r\nPAIR,3,C,0,5,K\r\nPAIR,999,KEY,2,5,K\r\n");
  ASSERT_EQ(run_dbtool({"load", "A13B", dict.c_str(), root.c_str()}).code, 0);
  ToolResult create = run_dbtool({"create", "PAIR", root.c_str()});
  ASSERT_EQ(create.code, 0) << create.err;
  // 21 is the 6 characters in front, 3 + 2 + 5 for the fields A, B and C, and 5 more for the
  // stored copy of the key. The key itself is A and B together, 3 + 2.
  EXPECT_NE(create.out.find("record length 21, key length 5"), std::string::npos) << create.out;
  const std::string rows = dir.path + "/pair.csv";
  write_file(rows, "A,B,C\r\nabc,de,fghij\r\nx,y,z\r\n");
  ToolResult load = run_dbtool({"load", "PAIR", rows.c_str(), root.c_str()});
  ASSERT_EQ(load.code, 0) << load.err;
  // In the first row the copy abcde follows fghij. In the second the short values are filled up
  // with blanks to their widths, and the copy must repeat the key with those blanks: x and two
  // blanks, then y and one.
  EXPECT_EQ(read_file(file("DATA/PAIR.TXT")),
            "Y  0  abcdefghijabcde\r\nY  0  x  y z    x  y \r\n");
  EXPECT_EQ(run_dbtool({"check", root.c_str()}).code, 0);
}

}  // namespace
}  // namespace dbtool
