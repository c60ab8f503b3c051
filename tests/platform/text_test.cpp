// The shared text helpers: where separated text and fixed-width field text differ (tabs,
// NUL padding), and case folding that leaves the PC character set's upper half alone.
#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"

namespace {

using namespace std::string_literals;

TEST(Text, BlankAndLineEndOfSeparatedText) {
  EXPECT_TRUE(plat::is_blank(' '));
  EXPECT_TRUE(plat::is_blank('\t'));
  EXPECT_FALSE(plat::is_blank('\0'));
  EXPECT_TRUE(plat::is_line_end('\r'));
  EXPECT_TRUE(plat::is_line_end('\n'));
  EXPECT_FALSE(plat::is_line_end(' '));
  EXPECT_EQ(plat::skip_blanks(" \t x", 0), 3u);
  EXPECT_EQ(plat::skip_blanks("  ", 0), 2u);
  EXPECT_EQ(plat::skip_blanks("ab", 5), 5u);  // past the end stays where it is
}

TEST(Text, FieldTextIsPaddedWithSpacesOrNuls) {
  struct Case {
    std::string text;
    bool blank;
    int trimmed;
  };
  const Case cases[] = {
      {"", true, 0},
      {"   ", true, 0},
      {"\0\0 "s, true, 0},
      {"ab \0\0"s, false, 2},
      {"a\t", false, 2},  // a tab is text in a field
      {" a", false, 2},
  };
  for (const Case& c : cases) {
    const int n = static_cast<int>(c.text.size());
    EXPECT_EQ(plat::is_blank_text(c.text.data(), n), c.blank) << c.text;
    EXPECT_EQ(plat::trimmed_length(c.text.data(), n), c.trimmed) << c.text;
    EXPECT_EQ(plat::rtrim(c.text), c.text.substr(0, static_cast<size_t>(c.trimmed)));
  }
  EXPECT_EQ(plat::trim("  two words  "), "two words");
  EXPECT_EQ(plat::trim("\tx "), "\tx");
}

TEST(Text, UpperFoldsAsciiOnly) {
  EXPECT_EQ(plat::upper("dos-Name.prt1"s), "DOS-NAME.PRT1");
  EXPECT_EQ(plat::upper('\x84'), '\x84');        // a-umlaut in the PC character set
  EXPECT_EQ(plat::upper(0xD2), 0xD2);            // a key code above the characters
  EXPECT_EQ(plat::upper(static_cast<int>('q')), 'Q');
}

}  // namespace
