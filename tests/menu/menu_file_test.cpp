// Menu files: the entries they hold, and the line and reason of the first bad line.
#include <gtest/gtest.h>

#include "menu/menu_file.h"

namespace dbmenu {
namespace {

// Comment and blank lines make no entry, so the seven entries are numbered from the first line
// after the title.
TEST(MenuFile, EveryEntryKindWithItsArguments) {
  // CR LF and bare LF endings are mixed here, and some keys and names are in lower case, so that
  // one parse covers both.
  const char* text =
      "# comment\r\n"
      "\n"
      "title | Office menu\n"
      "c | 0 | Customers | screen cust1 main\n"
      "A | 0 | Ask for a screen | screen CUST1\n"
      "R | 5 | Reports | report CUST1 MAIN\n"
      "S | 999 | Screens | scrdef PART1\n"
      "D | 9 | Reports designer | repdef PART1\n"
      "M | 0 | Month end | cmdrun CMD/MONTH.CMD MONTH.BAT\n"
      "9 | 0 | More | menu sales\n";
  MenuFile m;
  std::string error;
  ASSERT_TRUE(parse_menu(text, m, error)) << error;
  EXPECT_EQ(m.title, "Office menu");
  // This has to stop the test when it fails, since the lines below index entries 0 to 6.
  ASSERT_EQ(m.entries.size(), 7u);
  const MenuEntry& c = m.entries[0];
  // The file says c, cust1 and main: key, block and screen name come back in upper case, while the
  // label keeps its case.
  EXPECT_EQ(c.key, 'C');
  EXPECT_EQ(c.label, "Customers");
  EXPECT_EQ(c.kind, EntryKind::Screen);
  EXPECT_EQ(c.block, "CUST1");
  EXPECT_EQ(c.screen, "MAIN");
  // The screen name may be left out; it is then empty, which is not an error.
  EXPECT_EQ(m.entries[1].screen, "");
  EXPECT_EQ(m.entries[2].kind, EntryKind::Report);
  EXPECT_EQ(m.entries[2].restriction, 5);
  EXPECT_EQ(m.entries[3].kind, EntryKind::Scrdef);
  // 999 is the highest code accepted; the next test has 1000 refused.
  EXPECT_EQ(m.entries[3].restriction, 999);
  EXPECT_EQ(m.entries[4].kind, EntryKind::Repdef);
  EXPECT_EQ(m.entries[5].kind, EntryKind::Cmdrun);
  EXPECT_EQ(m.entries[5].file, "CMD/MONTH.CMD");
  EXPECT_EQ(m.entries[5].batch, "MONTH.BAT");
  EXPECT_EQ(m.entries[6].kind, EntryKind::Menu);
  EXPECT_EQ(m.entries[6].menu, "SALES");
}

TEST(MenuFile, TheFirstBadLineIsNamedWithWhatIsWrong) {
  struct Case {
    const char* line;
    // A part of the message, not its whole wording.
    const char* says;
  };
  const Case cases[] = {
      {"C | 0 | Customers", "4 fields"},
      {"CC | 0 | Customers | screen CUST1", "one letter or digit"},
      {"* | 0 | Customers | screen CUST1", "one letter or digit"},
      {"X | 1000 | Customers | screen CUST1", "0 to 999"},
      {"X | -1 | Customers | screen CUST1", "0 to 999"},
      {"X | 0 |  | screen CUST1", "label"},
      {"X | 0 | Customers | screen", "needs 1 argument"},
      {"X | 0 | Customers | screen CUSTOMER1", "1 to 7 letters or digits"},
      {"X | 0 | Customers | screen CUST1 TOOLONG", "1 to 6 letters or digits"},
      {"X | 0 | Customers | screen CUST1 MAIN MORE", "one argument too many"},
      {"X | 0 | Customers | report CUST1", "needs 2 arguments"},
      {"X | 0 | Customers | cmdrun ../OUT.CMD X.BAT", "no file name inside"},
      {"X | 0 | Customers | cmdrun /etc/passwd X.BAT", "no file name inside"},
      {"X | 0 | Customers | cmdrun A.CMD X;rm.BAT", "no file name inside"},
      {"X | 0 | Customers | cmdrun A.CMD", "a command file and a batch file"},
      {"X | 0 | Customers | menu ../SYS", "menu name"},
      {"X | 0 | Customers | format C:", "is not screen"},
      {"C | 0 | Again | screen CUST1", "the key C is used twice"},
      {"title | a | b", "title line"},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("# menu\ntitle | T\nc | 0 | Customers | screen CUST1\n") +
                             c.line + "\nZ | 0 | Last | screen CUST1\n";
    MenuFile m;
    std::string error;
    EXPECT_FALSE(parse_menu(text, m, error)) << c.line;
    // rfind from position 0 matches only at the start, so the message must begin with the line
    // number.
    EXPECT_EQ(error.rfind("line 4: ", 0), 0u) << c.line << " -> " << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.line << " -> " << error;
  }
}

TEST(MenuFile, AMenuHoldsNoMoreEntriesThanItsScreenShows) {
  std::string text;
  for (int i = 0; i < kMaxMenuEntries; ++i) {
    // Keys run up from A, so kMaxMenuEntries must stay at 25 or less: a 26th entry would take Z,
    // and the extra line below would then repeat a key.
    text += std::string(1, static_cast<char>('A' + i)) + " | 0 | Entry | screen CUST1\n";
  }
  MenuFile m;
  std::string error;
  ASSERT_TRUE(parse_menu(text, m, error)) << error;
  text += "Z | 0 | One more | screen CUST1\n";
  EXPECT_FALSE(parse_menu(text, m, error));
  // There is no title or comment line here, so entry n is on line n and the one too many is on
  // line kMaxMenuEntries + 1.
  EXPECT_EQ(error.rfind("line " + std::to_string(kMaxMenuEntries + 1) + ": ", 0), 0u) << error;
}

}  // namespace
}  // namespace dbmenu
