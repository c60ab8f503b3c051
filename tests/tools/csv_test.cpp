/*
 * Checks csv_parse on quoted, multi-line and malformed text, and csv_line by parsing back what it
 * wrote. A parse fills a vector of rows with their fields and starting lines, or fails and leaves
 * the line at fault in a CsvError.
 */
#include "tools/csv.h"

#include <gtest/gtest.h>

namespace dbtool {
namespace {

TEST(Csv, ParsesQuotingLineBreaksAndLineNumbers) {
  std::vector<CsvRow> rows;
  CsvError error;
  const char* text =
      "NAME,CITY\r\n"
      "\"Smith, J\",\"He said \"\"hi\"\"\"\r\n"
      "\r\n"
      "\"two\nlines\",\n"
      ",x";
  ASSERT_TRUE(csv_parse(text, rows, error)) << error.text;
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].fields, (std::vector<std::string>{"NAME", "CITY"}));
  EXPECT_EQ(rows[1].fields, (std::vector<std::string>{"Smith, J", "He said \"hi\""}));
  EXPECT_EQ(rows[2].line, 4);
  EXPECT_EQ(rows[2].fields, (std::vector<std::string>{"two\nlines", ""}));
  EXPECT_EQ(rows[3].line, 6);
  EXPECT_EQ(rows[3].fields, (std::vector<std::string>{"", "x"}));
}

TEST(Csv, MalformedInputNamesTheLine) {
  struct Case {
    const char* text;
    // An unclosed quote is blamed on the line where it opens: 2 in the first case, though the text
    // ends on 3.
    int line;
  } cases[] = {
      {"a,b\r\nc,\"open\r\nstill open", 2},
      {"a\nb\"c\n", 2},
      {"a\n\"q\"x,b\n", 2},
  };
  for (const auto& c : cases) {
    std::vector<CsvRow> rows;
    CsvError error;
    EXPECT_FALSE(csv_parse(c.text, rows, error)) << c.text;
    EXPECT_EQ(error.line, c.line) << c.text;
  }
}

TEST(Csv, WrittenFieldsReadBackUnchanged) {
  std::vector<std::string> fields = {"plain", "  5", "a,b", "say \"x\"", "two\r\nlines", "",
                                     "end "};
  std::string line = csv_line(fields);
  // The leading blanks of the second field force quotes; the first field stays bare.
  EXPECT_EQ(line.substr(0, 13), "plain,\"  5\",\"");
  std::vector<CsvRow> rows;
  CsvError error;
  ASSERT_TRUE(csv_parse(line, rows, error)) << error.text;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].fields, fields);
}

}  // namespace
}  // namespace dbtool
