// format_value: every shaping letter of a print format, on the values reports meet.
#include "runtime/report_value.h"

#include <gtest/gtest.h>

namespace dbrun {
namespace {

TEST(FormatValue, ShapesValuesByTheirPrintFormat) {
  struct Case {
    const char* value;
    const char* format;
    const char* printed;
  };
  const Case cases[] = {
      // No acting letter: the value as it stands.
      {"ABC   ", "", "ABC   "},
      {"ABC   ", "T", "ABC"},
      // Numbers with decimals: width w + d + 1.
      {"12.345", "F(5.2", "   12.35"},
      {"   -3", "F(4.1", "  -3.0"},
      // Whole numbers and cut text.
      {"  042", "F(5.)", "   42"},
      {"ABCDEFG", "F(5)", "ABCDE"},
      {"AB", "F(5)", "AB   "},
      // Thousands separators take the leading blanks.
      {"1234567.891", "F(10.2,)", " 1,234,567.89"},
      {"1234", "F(6.2,)", " 1,234.00"},
      {"123", "F(6.2,)", "   123.00"},
      {"-1234", "F(6.2,)", "-1,234.00"},
      {"1234567", "F(9.,)", "1,234,567"},
      {"1234567", "F(8.,)", ">>>>>>>>"},
      // A separator with no blank left to take: the first w characters become '>'.
      {"123456", "F(6.2,)", ">>>>>>.00"},
      {"12345678901", "F(10.2,)", ">>>>>>>>>>1.00"},
      // Without ",)" no separators, without a point no numbers.
      {"1234567", "F(10.2", "   1234567.00"},
      {"1234567", "F(9),)", "1234567  "},
      // Blank when zero, on plain and on formatted values.
      {"  0.00", "B", "      "},
      {"0", "F(6.2B", "         "},
      {"0.5", "F(6.2B", "     0.50"},
      {"ABC", "B", "   "},
      // Dates from YYMMDD.
      {"850321", "D(1", "85/03/21"},
      {"850321", "D(2", "03/21/85"},
      {"850321", "D(3", "85-03-21"},
      {"850321", "D(4", "03-21-85"},
      {"85 3 1", "D(1", "85/03/01"},
      {"      ", "D(2", "      "},
      {"850321", "D(7", "850321"},
      {"850321", "D(", "850321"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_value(c.value, c.format), c.printed)
        << "value \"" << c.value << "\" format \"" << c.format << "\"";
  }
}

}  // namespace
}  // namespace dbrun
