/*
 * Tests message display on screen row 24 and the parsing and loading of the message catalogue.
 * Display tests build an A06B pair, queue keystrokes with start() and call show_message(), then
 * inspect the screen cells, the caller's buffers, the key table or the stored record. The keys
 * must be queued before the call, because show_message() waits for a reply. Parser tests need no
 * screen: they feed catalogue text to parse_message_catalogue() and check the entries or the line
 * number in the error.
 */
#include "sysfiles/messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "terminal/field_input.h"
#include "terminal/keys.h"
#include "tests/support/sysfiles_fixture.h"

namespace {

using dbs_test::SysFilesTest;

// A catalogue line is a four-character code, a blank, the count flag, a blank and the text. Three
// entries here become three stored records, a number that the reload test at the end relies on.
constexpr const char* kSmallCatalogue =
    "E999 N Message code not in the system message file:\n"
    "I003 N Record not found. Sorry\n"
    "A020 N File location file has no entry for file\n";

class ShowMessageTest : public SysFilesTest {
 protected:
  // The stored record of a code in A06B, or "" when it is absent.
  std::string stored(const char* code) {
    // The whole record is read as one 66-character field, and the entry with the null pointer ends
    // the field list. An absent code gives "" after the file is closed as usual, so a later
    // substr(12, 3) on it would throw instead of comparing wrong bytes.
    dbs::IxFile file;
    EXPECT_EQ(dbs::register_indexed(file, dos("A06B"), 66, 4, "TXT", "ISI"), 0);
    char rec[67];
    dbs::FieldDesc list[] = {{rec, 66, 'I'}, {nullptr, 0, 0}};
    std::string out = dbs::read_by_key(file, list, code) == 0 ? std::string(rec, 66) : "";
    dbs::close_indexed(file);
    return out;
  }
};

// "Record not found. Sorry" (23) with "JONES" (5) starts at 40 - (23 + 5 + 1) / 2 = 26.
TEST_F(ShowMessageTest, LayoutWhileTheReplyIsAwaited) {
  // The reply "*" matters here: it leaves the message on the screen, so the cells can still be
  // read after show_message() has returned. Another reply would clear row 24 first.
  make_message_file(kSmallCatalogue);
  start("*{ENTER}");
  char code[5] = "I003";
  char extra[16] = "JONES";
  EXPECT_EQ(dbs::show_message(code, extra), '*');
  EXPECT_EQ(cells(24, 1, 4), "I003");
  EXPECT_EQ(cells(24, 26, 29), "Record not found. Sorry JONES");
  EXPECT_EQ(cells(24, 25, 1), " ");
  EXPECT_EQ(attr_at(24, 1), 15);   // bright while shown
  EXPECT_EQ(attr_at(24, 26), 15);
  EXPECT_EQ(dbs::screen().attr, 7);  // normal attribute again afterwards
}

// Code and extra text are passed in writable arrays because the fallback rewrites both: the code
// becomes E999 and the extra text becomes the code that was asked for. The message is then laid
// out from the new values: 44 characters of text, 4 of code and 1 blank give column 40 - 49 / 2 =
// 16.
TEST_F(ShowMessageTest, UnknownCodeShowsE999WithTheRequestedCode) {
  make_message_file(kSmallCatalogue);
  start("*{ENTER}");
  char code[5] = "X123";
  char extra[16] = "JONES";
  dbs::show_message(code, extra);
  EXPECT_STREQ(code, "E999");
  EXPECT_STREQ(extra, "X123");
  EXPECT_EQ(cells(24, 1, 4), "E999");
  std::string text = "Message code not in the system message file: X123";
  int start_col = 40 - (44 + 4 + 1) / 2;
  EXPECT_EQ(cells(24, start_col, static_cast<int>(text.size())), text);
}

// Without an E999 record there is nothing to switch to, so both arguments keep their values and
// the fixed text stands in for the missing one. The extra text still follows it after a blank.
TEST_F(ShowMessageTest, MissingE999ShowsTheRequestedCodeWithAFixedText) {
  make_message_file("I003 N Record not found. Sorry\n");
  start("*{ENTER}");
  char code[5] = "X123";
  char extra[16] = "JONES";
  dbs::show_message(code, extra);
  EXPECT_STREQ(code, "X123");
  EXPECT_STREQ(extra, "JONES");
  EXPECT_EQ(cells(24, 1, 4), "X123");
  EXPECT_NE(row_text(24).find(std::string(dbs::kMessageFallbackText) + " JONES"),
            std::string::npos);
}

TEST_F(ShowMessageTest, UsageCounterIsKeptOnlyWithFlagY) {
  struct Case {
    char flag;
    const char* before;
    const char* after;
  };
  // The counter is three characters wide, so 999 has no successor that fits and stays as it is.
  // Flag N leaves the counter alone whatever its value.
  const Case cases[] = {{'Y', "  7", "  8"}, {'N', "  7", "  7"}, {'Y', "999", "999"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.flag) + c.before);
    // Each case starts from a new pair, since I003 is added every time with a different counter.
    // The open-file state is reset before the data file is removed.
    dbs::ixfile_reset();
    std::filesystem::remove(host("A06B.TXT"));
    make_pair("A06B", 4);
    // Six prefix characters, the code and the text length 23 fill offsets 0 to 11, so the counter
    // stands at 12 to 14 and the flag at 15. The text is padded from 23 to 50 characters, which
    // brings the record to 66.
    std::string rec = std::string("Y  0  I00323") + c.before + c.flag;
    rec += std::string("Record not found. Sorry") + std::string(27, ' ');
    add_records("A06B", 66, 4, {{"I003", rec}});
    start("{ENTER}");
    dbs::show_message("I003", "");
    EXPECT_EQ(stored("I003").substr(12, 3), c.after);
  }
}

TEST_F(ShowMessageTest, StarReplyLeavesTheMessageStanding) {
  struct Case {
    const char* keys;
    char reply;
    bool stays;
  };
  // A letter comes back in upper case and an empty reply comes back as 0. The same value must
  // remain available from last_message_reply() after the call.
  const Case cases[] = {{"*{ENTER}", '*', true}, {"x{ENTER}", 'X', false}, {"{ENTER}", 0, false}};
  make_message_file(kSmallCatalogue);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    start(c.keys);
    EXPECT_EQ(dbs::show_message("I003", ""), c.reply);
    EXPECT_EQ(dbs::last_message_reply(), c.reply);
    EXPECT_EQ(cells(24, 1, 4) == "I003", c.stays);
  }
}

// The handlers are bound as plain functions, which cannot capture a local variable, so the calls
// are counted in a global that the test sets to 0 before use.
int g_calls = 0;
int count_call(int) {
  ++g_calls;
  return 1;
}

TEST_F(ShowMessageTest, FunctionKeysAreIgnoredAtTheReplyAndRestoredAfterwards) {
  make_message_file(kSmallCatalogue);
  // The function keys come before the "y" on purpose. If F1 still abandoned the input, the reply
  // could not be 'Y', and if F2, F4 or F5 still reached their handler, g_calls would not be 0.
  start("{F1}{F2}{F4}{F5}y{ENTER}");
  g_calls = 0;
  dbs::fkey_bind_abandon(1);
  dbs::fkey_bind_call(2, count_call);
  dbs::fkey_bind_call(4, count_call);
  dbs::fkey_bind_call(5, count_call);
  dbs::fkey_bind_abandon(0, dbs::kKeyBackspace);
  EXPECT_EQ(dbs::show_message("I003", "JONES"), 'Y');
  EXPECT_EQ(g_calls, 0);
  EXPECT_EQ(dbs::fkey_table()[1].kind, dbs::FkeyKind::Abandon);
  EXPECT_EQ(dbs::fkey_table()[2].kind, dbs::FkeyKind::Call);
  EXPECT_EQ(dbs::fkey_table()[4].handler, count_call);
  EXPECT_EQ(dbs::fkey_table()[5].handler, count_call);
  EXPECT_EQ(dbs::fkey_table()[0].argument, dbs::kKeyBackspace);
}

// No message file is made, so the call leaves through the fatal exit instead of returning. The key
// bindings must be put back on that path too, and the failed path must survive for whoever reports
// the error.
TEST_F(ShowMessageTest, MissingMessageFileIsFatal4WithItsPathKeptAndKeysRestored) {
  start("");
  dbs::fkey_bind_abandon(1);
  EXPECT_EQ(dbs_test::fatal_status([] { dbs::show_message("I003", ""); }), 4);
  EXPECT_NE(dbs::ixfile_state().failed_path.find("A06B"), std::string::npos);
  EXPECT_EQ(dbs::fkey_table()[1].kind, dbs::FkeyKind::Abandon);
}

// The text has 25 characters and the extra 60, so the centring rule gives 40 - (25 + 60 + 1) / 2 =
// -3. The start is held at column 6 instead, which keeps the code and one blank in front of it.
TEST_F(ShowMessageTest, LongTextAndExtraNeverCoverTheCode) {
  make_message_file("A102 N Not enough memory for the\n");
  start("*{ENTER}");
  dbs::show_message("A102", std::string(60, 'W'));
  EXPECT_EQ(cells(24, 1, 5), "A102 ");
  EXPECT_EQ(cells(24, 6, 3), "Not");
}

// ---- the catalogue ----

TEST(MessageCatalogueTest, RefusesMalformedLinesWithTheirNumber) {
  struct Case {
    const char* text;
    const char* error_start;
  };
  // Comment and blank lines count towards the reported number, as the first two cases show. The
  // long text has 51 characters, one more than fits, and a repeated code is reported at its second
  // appearance.
  const Case cases[] = {
      {"# header\nA001 N Fine\nA01 N Too short code\n", "line 3:"},
      {"A001 N Fine\n\nB001 N Unknown letter\n", "line 3:"},
      {"A001 X Bad flag\n", "line 1:"},
      {"A001 N\n", "line 1:"},
      {"A001N Missing blank\n", "line 1:"},
      {"A001 N Fine\nA002 N 123456789012345678901234567890123456789012345678901\n", "line 2:"},
      {"A001 N One\nA002 N Two\nA001 N Again\n", "line 3:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<dbs::MessageEntry> out;
    std::string error;
    EXPECT_FALSE(dbs::parse_message_catalogue(c.text, out, error));
    // Searching backwards from position 0 can match at the start alone, so this checks that the
    // error begins with the line number.
    EXPECT_EQ(error.rfind(c.error_start, 0), 0u) << error;
  }
  std::vector<dbs::MessageEntry> out;
  std::string error;
  ASSERT_FALSE(dbs::parse_message_catalogue("A001 N One\nA001 N Again\n", out, error));
  EXPECT_NE(error.find("A001"), std::string::npos);
}

TEST(MessageCatalogueTest, AcceptsCommentsBlankLinesAndFiftyCharacters) {
  std::string fifty(50, 'x');
  std::string text = "# comment\n\nE008 Y Value out of range; the limits are   \nI002 N " + fifty +
                     "\r\n";
  std::vector<dbs::MessageEntry> out;
  std::string error;
  ASSERT_TRUE(dbs::parse_message_catalogue(text, out, error)) << error;
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].code, "E008");
  EXPECT_EQ(out[0].count_flag, 'Y');
  EXPECT_EQ(out[0].text, "Value out of range; the limits are");
  EXPECT_EQ(out[0].line, 3);
  EXPECT_EQ(out[1].text, fifty);
  // The record holds the text length 34 without the trailing blanks of the source line, a counter
  // of 0 and the flag, then the text padded with 16 blanks to 50.
  EXPECT_EQ(dbs::message_record(out[0]),
            "Y  0  E00834  0YValue out of range; the limits are" + std::string(16, ' '));
}

TEST(MessageCatalogueTest, RepositoryCatalogueIsCompleteAndFitsTheRecord) {
  std::ifstream in(std::string(DBSUITE_SOURCE_DIR) + "/sysfiles/messages.txt", std::ios::binary);
  ASSERT_TRUE(in.good());
  std::stringstream ss;
  ss << in.rdbuf();
  std::vector<dbs::MessageEntry> from_file;
  std::string error;
  ASSERT_TRUE(dbs::parse_message_catalogue(ss.str(), from_file, error)) << error;

  std::vector<dbs::MessageEntry> built_in;
  ASSERT_TRUE(dbs::parse_message_catalogue(dbs::builtin_message_catalogue(), built_in, error))
      << error;
  // The built-in catalogue is compared with the file by number of entries, not by content. A
  // message added to one must be added to the other.
  ASSERT_EQ(built_in.size(), from_file.size());

  std::set<std::string> codes;
  for (const dbs::MessageEntry& e : from_file) {
    EXPECT_LE(e.text.size(), 50u) << e.code;
    EXPECT_FALSE(e.text.empty()) << e.code;
    codes.insert(e.code);
  }
  // Every code the programs show.
  const char* used[] = {
      "A001", "A007", "A008", "A010", "A014", "A015", "A016", "A017", "A019", "A020", "A021",
      "A023", "A024", "A025", "A027", "A028", "A040", "A101", "A102", "A103", "A104", "E002",
      "E004", "E007", "E008", "E010", "E013", "E020", "E021", "E022", "E023", "E024", "E026",
      "E027", "E028", "E030", "E032", "E033", "E999", "I002", "I003", "I007", "S000", "S001",
      "S006", "S012", "S014", "S016", "S020", "S021", "S022", "S023", "S024", "S025", "S026"};
  for (const char* code : used) EXPECT_EQ(codes.count(code), 1u) << code;
}

// Some callers show these codes with no extra text at all (E032 in the lookup runtime, for
// one), so their texts must not end as if something followed.
TEST(MessageCatalogueTest, TextsShownAloneDoNotLeadIntoAMissingExtraText) {
  std::vector<dbs::MessageEntry> entries;
  std::string error;
  ASSERT_TRUE(dbs::parse_message_catalogue(dbs::builtin_message_catalogue(), entries, error))
      << error;
  const std::set<std::string> shown_alone = {
      "A001", "A007", "A008", "A014", "A015", "A016", "A019", "A024", "A025", "A027",
      "A028", "A101", "E021", "E022", "E027", "E032", "E033", "I002", "S000"};
  // The leading blank makes these match whole words: a text ending in "this" does not count as
  // ending in " is".
  const char* dangling[] = {" is", " are", " the", " of", " for", " in", " block"};
  for (const dbs::MessageEntry& e : entries) {
    if (shown_alone.count(e.code) == 0) continue;
    SCOPED_TRACE(e.code + " " + e.text);
    // back() needs a text that is not empty, which holds because the parser refuses a line without
    // text.
    EXPECT_NE(e.text.back(), ':');
    for (const char* word : dangling) {
      std::string w = word;
      EXPECT_FALSE(e.text.size() >= w.size() &&
                   e.text.compare(e.text.size() - w.size(), w.size(), w) == 0);
    }
  }
}

TEST_F(ShowMessageTest, LoadingTheCatalogueTwiceRewritesInsteadOfDuplicating) {
  make_message_file(kSmallCatalogue);
  std::vector<dbs::MessageEntry> entries;
  std::string error;
  ASSERT_TRUE(dbs::parse_message_catalogue("I003 Y Not found, sorry\n", entries, error));
  dbs::IxFile file;
  ASSERT_EQ(dbs::register_indexed(file, dos("A06B"), 66, 4, "TXT", "ISI"), 0);
  dbs::load_message_catalogue(file, entries);
  dbs::close_indexed(file);
  // The code is followed by the new length 16, the counter 0 and the new flag Y, so the old I003
  // record was replaced as a whole. The file size confirms it: three records of 66 characters plus
  // CR LF, not four.
  EXPECT_EQ(stored("I003").substr(6, 10), "I00316  0Y");
  EXPECT_EQ(read_host("A06B.TXT").size(), 3u * 68u);
}

}  // namespace
