// dbtool load and dump on the demo installation: values run through their fields' edits as
// typed values do, text travels as UTF-8, and nothing from a record acts on a terminal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/tools.h"
#include "tools/charset.h"
#include "tools/dbtool.h"

namespace dbtool {
namespace {

class DbtoolLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir.path + "/demo";
    ToolResult r = run_dbtool({"demo", root.c_str()});
    ASSERT_EQ(r.code, 0) << r.err;
  }
  std::string file(const std::string& rel) const { return root + "/" + rel; }

  // Loads `csv` into `block` with the extra options; returns dbtool's result.
  ToolResult load(const char* block, const std::string& csv,
                  std::vector<const char*> options = {}) {
    const std::string path = dir.path + "/in.csv";
    write_file(path, csv);
    std::vector<const char*> args{"load", block, path.c_str(), root.c_str()};
    args.insert(args.end(), options.begin(), options.end());
    return run_dbtool(args);
  }

  // The stored record whose text, after the record prefix, begins with `key`.
  std::string record(const char* block, const std::string& key) {
    const std::string data = read_file(file(std::string("DATA/") + block + ".TXT"));
    const size_t size = data.find("\r\n") + 2;
    for (size_t at = 0; at + size <= data.size(); at += size) {
      if (data.compare(at + 6, key.size(), key) == 0) return data.substr(at, size - 2);
    }
    return "";
  }

  // The CSV line of `block`'s dump that begins with `start`, without its line end.
  std::string dump_line(const char* block, const std::string& start) {
    ToolResult dump = run_dbtool({"dump", block, root.c_str()});
    size_t at = dump.out.find("\n" + start);
    if (at == std::string::npos) return "";
    std::string line = dump.out.substr(at + 1);
    return line.substr(0, line.find('\r'));
  }

  TempDir dir;
  std::string root;
};

// The CSV is read through a window of 1 MiB that moves on: rows across its edges load whole,
// a row longer than the window is read whole, and a refusal past it names its own line.
TEST_F(DbtoolLoad, ACsvLargerThanItsReadingWindowLoadsWholeRowsAndRefusesAtTheRightLine) {
  const int count = 30000;  // about 1.4 MiB
  std::string csv = "PARTNO,DESCR\r\n";
  for (int i = 0; i < count; ++i) {
    char line[80];
    std::snprintf(line, sizeof line, "Q%05d,\"part, \"\"%d\"\"\"\r\n", count - 1 - i, i);
    csv += line;
    if (i % 1000 == 0) csv += "\r\n";  // empty lines: each counts as a line
  }
  const std::string last_line = std::to_string(count + 2 + (count - 1) / 1000 + 1);
  ToolResult r = load("PART", csv + "Q99999,\"" + std::string(std::size_t{3} << 20, 'x') + "\"\r\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("line " + last_line + ": column 2 (DESCR): the value has 3145728 characters"),
            std::string::npos)
      << r.err.substr(0, 300);
  EXPECT_EQ(record("PART", "Q00000"), "");

  r = load("PART", csv);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("PART: 30000 records loaded"), std::string::npos) << r.out;
  for (int i : {0, 1, 12345, 24999, count - 1}) {
    char key[16], descr[40];
    std::snprintf(key, sizeof key, "Q%05d", count - 1 - i);
    std::snprintf(descr, sizeof descr, "\"part, \"\"%d\"\"\"", i);
    EXPECT_EQ(dump_line("PART", std::string("0,") + key),
              std::string("0,") + key + "," + descr + ",,,");
  }
}

// The load stored what the CSV said: codes the tables refuse, numbers with more decimals
// than the field, impossible dates and dates in the typed form instead of the stored one.
TEST_F(DbtoolLoad, AValueItsEditRefusesIsReportedWithItsPlaceAndNothingIsWritten) {
  struct Case {
    const char* block;
    const char* csv;
    const char* message;
  };
  const Case cases[] = {
      {"CUST", "CUSTNO,STATE\r\n7,NJ\r\n8,ZZ\r\n",
       "line 3: column 2 (STATE): 'ZZ' is refused: E007 Please enter one of NY|NJ|CT|PA|MA"},
      {"CUST", "CUSTNO,NAME,ACTIVE\r\n7,Ann,X\r\n",
       "line 2: column 3 (ACTIVE): 'X' is refused: E007 Please enter one of Y or N."},
      {"CUST", "CUSTNO,SALESREP\r\n7,a\r\n",
       "line 2: column 2 (SALESREP): 'a' is refused: E007 Please enter one of A, B, C, D, E"},
      {"CUST", "CUSTNO,CREDIT\r\n7,12.345\r\n",
       "column 2 (CREDIT): '12.345' is refused: E027 Number too wide, or too many decimals"},
      {"CUST", "CUSTNO,SINCE\r\n7,134599\r\n",
       "column 2 (SINCE): '134599' is refused: E010 Not a date (MMDDYY): 134599"},
      {"CUST", "CUSTNO,SINCE\r\n7,310299\r\n", "column 2 (SINCE): '310299' is refused: E010"},
      {"CUST", "CUSTNO,SINCE\r\n7,000000\r\n", "column 2 (SINCE): '000000' is refused: E010"},
      {"CUST", "CUSTNO,CREDIT\r\n7,123456789\r\n",
       "column 2 (CREDIT): '123456789' is refused: E027"},
      {"CUST", "CUSTNO,NAME\r\n7,A name longer than its field\r\n",
       "column 2 (NAME): the value has 28 characters, the field holds 24"},
      {"PART", "PARTNO,QTY\r\nZZ0001,20001\r\n",
       "column 2 (QTY): '20001' is refused: E008 Value out of range; the limits are 0 and 20000"},
      {"ORDL", "ORDERNO,LINE,CUSTNO,PARTNO\r\n900001,1,99999,HW1001\r\n",
       "column 3 (CUSTNO): '99999' is refused: E026 Not on file"},
      {"ORDL", "ORDERNO,LINE,PARTNO,CUSTNO\r\n900001,1,ZZ9999,99999\r\n",
       "column 4 (CUSTNO): '99999' is refused"},
      {"ORDL", "ORDERNO,LINE,PERIOD\r\n900001,1,9914\r\n",
       "column 3 (PERIOD): '9914' is refused: E032"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.csv);
    const std::string data = file(std::string("DATA/") + c.block + ".TXT");
    const std::string before = read_file(data);
    ToolResult r = load(c.block, c.csv);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing loaded"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(data), before);
  }
}

TEST_F(DbtoolLoad, ValuesAreStoredInTheFormDataEntryStores) {
  ToolResult r = load("CUST",
                      "CUSTNO,NAME,STATE,CREDIT,SINCE,ACTIVE\r\n"
                      "7,Ann,NJ,12.5,010526,Y\r\n"
                      "8,Bob,NY,,860315,N\r\n"
                      "9,Cy,CT,3,86 3 1,Y\r\n"
                      "10,Dee,PA,4,261115,Y\r\n"
                      "11,Eve,MA,5,5 610,Y\r\n");
  ASSERT_EQ(r.code, 0) << r.err;
  // CUSTNO (5) NAME (24) STREET (24) CITY (16) STATE (2) ZIP (5) CREDIT (10) SINCE (6) ...
  auto credit_and_since = [&](const char* key) {
    std::string rec = record("CUST", key);
    return rec.size() < 82 + 16 ? rec : rec.substr(82, 16);
  };
  EXPECT_EQ(credit_and_since("    7"), "     12.5026 1 5");
  EXPECT_EQ(credit_and_since("    8"), "      0.0086 315");
  // A stored date with its blank-filled pairs is already in the stored form.
  // A date in the stored form loads back as it stands, a year below 80 included (read as
  // typed, 261115 would be month 26 and " 5 610" the 6th of May 2010).
  EXPECT_EQ(credit_and_since("    9"), "      3.0086 3 1");
  EXPECT_EQ(credit_and_since("   10"), "      4.00261115");
  EXPECT_EQ(credit_and_since("   11"), "      5.00 5 610");

  // A lookup copy of an Add fills a field the CSV leaves out (the part's price); a value the
  // CSV gives is typed over the copy.
  std::string customer = dump_line("CUST", "0,1").substr(2);  // a generated customer
  customer = customer.substr(0, customer.find(','));
  const std::string part = dump_line("PART", "0,HW1001,");
  // RESTRICTION,PARTNO,DESCR,PRICE,...
  std::string price = part.substr(part.find(',', 9) + 1);
  price = price.substr(0, price.find(','));
  ASSERT_FALSE(price.empty()) << part;
  r = load("ORDL", "ORDERNO,LINE,CUSTNO,PARTNO,QTY\r\n900001,1," + customer + ",HW1001,2\r\n" +
                       "900001,2," + customer + ",HW1001,1\r\n");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(dump_line("ORDL", "0,900001,1,"),
            "0,900001,1," + customer + ",HW1001," + price + ",2,,,,");
  r = load("ORDL", "ORDERNO,LINE,CUSTNO,PARTNO,PRICE\r\n900002,1," + customer + ",HW1001,1.5\r\n");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(dump_line("ORDL", "0,900002,1,"), "0,900002,1," + customer + ",HW1001,1.50,,,,,");
}

TEST_F(DbtoolLoad, NoEditsStoresTheValuesAsTheyStand) {
  ToolResult r = load("CUST", "CUSTNO,STATE,SINCE\r\n7,ZZ,010526\r\n", {"--no-edits"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string rec = record("CUST", "    7");
  ASSERT_FALSE(rec.empty());
  EXPECT_EQ(rec.substr(6 + 5 + 24 + 24 + 16, 2), "ZZ");
  EXPECT_EQ(rec.substr(6 + 5 + 24 + 24 + 16 + 2 + 5 + 10, 6), "010526");
  EXPECT_EQ(load("CUST", "CUSTNO\r\n8\r\n", {"--no-edits=yes"}).code, kExitUsage);
}

// A row holding "Müller" was stored as its UTF-8 bytes, which the screen shows as two
// box-drawing characters.
TEST_F(DbtoolLoad, TextIsConvertedBetweenUtf8AndTheFilesCharacterSet) {
  ToolResult r = load("CUST", "CUSTNO,NAME,CITY\r\n7,Müller,Zürich\r\n");
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string rec = record("CUST", "    7");
  EXPECT_EQ(rec.substr(6 + 5, 6), "M\x81ller");
  ToolResult dump = run_dbtool({"dump", "CUST", root.c_str()});
  EXPECT_NE(dump.out.find(",Müller,,Zürich,"), std::string::npos);

  struct Case {
    const char* csv;
    const char* message;
  };
  const Case refused[] = {
      {"CUSTNO,NAME\r\n8,Łukasz\r\n",
       "line 2: column 2 (NAME): the character 'Ł' has no place in the files' character set"},
      {"CUSTNO,NAME\r\n8,\xC3(\r\n", "line 2: column 2 (NAME): the byte \\xC3 is not UTF-8"},
      {"CUSTNO,NAME\r\n8,smile \xE2\x98\xBA\r\n", "the character '\xE2\x98\xBA' has no place"},
      {"CUSTNO,NAME\r\n8,\"esc \x1B[2J\"\r\n",
       "column 2 (NAME): the value holds the control character \\x1B"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.csv);
    ToolResult bad = load("CUST", c.csv);
    EXPECT_EQ(bad.code, 1);
    EXPECT_NE(bad.err.find(c.message), std::string::npos) << bad.err;
  }

  // --raw-bytes on both sides keeps the bytes.
  ASSERT_EQ(load("CUST", "CUSTNO,NAME\r\n9,M\x81ller\r\n", {"--raw-bytes"}).code, 0);
  EXPECT_EQ(record("CUST", "    9").substr(6 + 5, 6), "M\x81ller");
  ToolResult raw = run_dbtool({"dump", "CUST", root.c_str(), "--raw-bytes"});
  EXPECT_NE(raw.out.find(",M\x81ller,"), std::string::npos);
}

TEST(Charset, EveryByteSurvivesTheWayOutAndIn) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  std::string back;
  CharsetProblem problem;
  ASSERT_TRUE(utf8_to_cp437(cp437_to_utf8(all), back, problem)) << problem.character;
  EXPECT_EQ(back, all);
}

// A description holding ESC [ 2 J cleared the terminal of whoever dumped the block.
TEST_F(DbtoolLoad, ADumpShowsControlBytesEscapedOnATerminalAndExactInAFile) {
  ASSERT_EQ(load("PART", "PARTNO,DESCR\r\nZZ0001,plain\r\n", {"--raw-bytes"}).code, 0);
  // A record written by some other program with control bytes in it.
  std::string data = read_file(file("DATA/PART.TXT"));
  const size_t at = data.find("ZZ0001plain");
  ASSERT_NE(at, std::string::npos);
  data.replace(at + 6, 5, "\x1B[2J\\");
  write_file(file("DATA/PART.TXT"), data);

  ToolResult to_file = run_dbtool({"dump", "PART", root.c_str()});
  EXPECT_NE(to_file.out.find("ZZ0001,\"\x1B[2J\\\","), std::string::npos);
  // Such a dump loads back as it stands only when it is restored without the edits.
  const std::string dumped = to_file.out;
  const std::string data_before = read_file(file("DATA/PART.TXT"));
  ASSERT_EQ(run_dbtool({"create", "PART", root.c_str()}).code, 1);  // the pair exists
  std::filesystem::remove(file("DATA/PART.TXT"));
  std::filesystem::remove(file("DATA/PART.ISI"));
  ASSERT_EQ(run_dbtool({"create", "PART", root.c_str()}).code, 0);
  EXPECT_EQ(load("PART", dumped).code, 1);
  ASSERT_EQ(load("PART", dumped, {"--no-edits"}).code, 0);
  EXPECT_NE(read_file(file("DATA/PART.TXT")).find("ZZ0001\x1B[2J\\"), std::string::npos);

  std::ostringstream out, err;
  ToolIo io{out, err, true};
  const std::string root_arg = root;
  const char* argv[] = {"dbtool", "dump", "PART", root_arg.c_str()};
  ASSERT_EQ(dbtool_main(4, argv, io), 0) << err.str();
  EXPECT_EQ(out.str().find('\x1B'), std::string::npos);
  EXPECT_NE(out.str().find("ZZ0001,\"\\x1B[2J\\\\\","), std::string::npos) << out.str();
}

// One line of a data file made a character longer: check reported "21 problem(s)", listed
// 20 of them and "372 more problems", and never named the line at fault.
TEST_F(DbtoolLoad, AShiftedDataFileIsNamedByItsLineAndRepairedBackIntoWholeRecords) {
  const std::string data = file("DATA/CUST.TXT");
  const std::string original = read_file(data);
  const size_t block = original.find("\r\n") + 2;
  struct Case {
    const char* name;
    std::string bytes;  // the damaged data file
    const char* check;  // the headline finding
    int repair_code;
    long kept;          // records in the repaired file
  };
  std::string longer = original;
  longer.insert(56 * block + 20, "x");  // line 57
  std::string shorter = original;
  shorter.erase(9 * block + 20, 1);     // line 10
  std::string lf_only;
  for (size_t at = 0; at < original.size(); at += block) {
    lf_only += original.substr(at, block - 2) + "\n";
  }
  const Case cases[] = {
      {"a line made longer", longer,
       "line 57 (byte offset 5712) is 103 bytes long with its line end, not 102", 1, 299},
      {"a line made shorter", shorter,
       "line 10 (byte offset 918) is 101 bytes long with its line end, not 102", 1, 299},
      {"LF line ends", lf_only, "line 1 (byte offset 0) ends in LF alone, not CR LF", 0, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(data, c.bytes);
    ToolResult check = run_dbtool({"check", root.c_str()});
    EXPECT_EQ(check.code, 1);
    const size_t at = check.out.find("DATA/CUST: ");
    ASSERT_NE(at, std::string::npos) << check.out;
    const std::string report = check.out.substr(at);
    EXPECT_NE(report.find("\n  " + std::string(c.check)), std::string::npos) << report;
    // The count is the number of problems, the listed ones and the counted ones.
    const long listed_and_counted = std::atol(report.c_str() + 11);
    long lines = 0;
    long more = 0;
    for (size_t p = report.find("\n  "); p != std::string::npos && p < report.find("\nDATA/ORDL");
         p = report.find("\n  ", p + 1)) {
      ++lines;
      if (report.compare(p + 3, 8, "... and ") == 0) more = std::atol(report.c_str() + p + 11);
    }
    EXPECT_EQ(listed_and_counted, lines - 2 + more) << report;
    EXPECT_NE(report.find("dbtool repair CUST"), std::string::npos) << report;

    ToolResult repair = run_dbtool({"repair", "CUST", root.c_str()});
    EXPECT_EQ(repair.code, c.repair_code) << repair.out << repair.err;
    ToolResult again = run_dbtool({"check", root.c_str()});
    EXPECT_EQ(again.code, 0) << again.out;
    EXPECT_NE(again.out.find("DATA/CUST: ok (" + std::to_string(c.kept) + " records"),
              std::string::npos)
        << again.out;
    if (c.repair_code == 1) {
      EXPECT_NE(repair.out.find("not kept: "), std::string::npos) << repair.out;
      EXPECT_EQ(read_file(file("DATA/CUST.BAD")).size(),
                c.bytes.size() - (c.kept * block));
    } else {
      EXPECT_EQ(read_file(data), original);
    }
    write_file(data, original);
    ASSERT_EQ(run_dbtool({"rebuild", "CUST", root.c_str()}).code, 0);
  }
}

}  // namespace
}  // namespace dbtool
