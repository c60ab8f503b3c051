/*
 * Checks that a key script's text becomes the right sequence of steps, or is refused with the
 * position of the fault. Both tests push a table of cases through parse_key_script: one renders
 * the steps back to text and compares strings, the other looks at the error's line, column and one
 * word of its message. Steps and error are fresh objects in each round, so no case depends on an
 * earlier one.
 */
#include "platform/keyscript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plat {
namespace {

// Renders parsed steps as "aa/ss" pairs in hex, "SNAP" / "PSNAP" for snapshots, joined by blanks.
std::string render(const std::vector<ScriptStep>& steps) {
  std::string out;
  char buf[16];
  for (const ScriptStep& s : steps) {
    if (!out.empty()) out += ' ';
    if (s.snap) {
      out += s.at_pause ? "PSNAP" : "SNAP";
    } else {
      std::snprintf(buf, sizeof buf, "%02X/%02X", s.key.ascii, s.key.scan);
      out += buf;
    }
  }
  return out;
}

TEST(KeyScript, ParsesKeysNamesAndLayout) {
  struct Case {
    const char* name;
    std::string script;
    std::string want;
  };
  // Plain characters carry scan code 00. In "{{x}" the doubled brace gives one 7B, so no name is
  // open and the later "}" is an ordinary 7D. A broken UTF-8 lead byte costs one FF, and the "("
  // after it is still read as 28.
  const Case cases[] = {
      {"plain characters", "aZ ", "61/00 5A/00 20/00"},
      {"control keys", "{ENTER}{LF}{BS}{TAB}{ESC}", "0D/1C 0A/1C 08/0E 09/0F 1B/01"},
      {"cursor keys", "{UP}{DOWN}{LEFT}{RIGHT}", "00/48 00/50 00/4B 00/4D"},
      {"paging keys", "{HOME}{END}{PGUP}{PGDN}{INS}{DEL}",
       "00/47 00/4F 00/49 00/51 00/52 00/53"},
      {"control cursor keys", "{CHOME}{CEND}{CLEFT}{CRIGHT}", "00/77 00/75 00/73 00/74"},
      {"function keys", "{F1}{F2}{F9}{F10}", "00/3B 00/3C 00/43 00/44"},
      {"names are case-blind", "{enter}{f10}", "0D/1C 00/44"},
      {"snapshot", "a{SNAP}b", "61/00 SNAP 62/00"},
      {"snapshot at a pause", "a{snappause}{SNAP}", "61/00 PSNAP SNAP"},
      {"doubled brace", "{{x}", "7B/00 78/00 7D/00"},
      {"line ends ignored", "a\nb\r\nc\rd", "61/00 62/00 63/00 64/00"},
      {"control bytes are keys", "\x18\x1a", "18/00 1A/00"},
      {"utf-8 to cp437", "\u00E9\u2550\u00A0", "82/00 CD/00 FF/00"},
      {"no cp437 glyph", "\u20AC", "FF/00"},
      {"glyph below 0x80 is not a key code", "\u263A", "FF/00"},
      {"malformed utf-8", "\xE2(", "FF/00 28/00"},
      {"empty", "", ""},
  };
  for (const Case& tc : cases) {
    std::vector<ScriptStep> steps;
    KeyScriptError err;
    ASSERT_TRUE(parse_key_script(tc.script, steps, err)) << tc.name << ": " << err.message;
    EXPECT_EQ(render(steps), tc.want) << tc.name;
  }
}

TEST(KeyScript, BadNamesReportLineAndColumnOfTheBrace) {
  struct Case {
    const char* name;
    std::string script;
    int line, column;
    const char* word;
  };
  const Case cases[] = {
      {"unknown name", "ab{ENTRE}", 1, 3, "unknown"},
      {"unknown on a later line", "abc\r\nxy{F11}", 2, 3, "unknown"},
      {"column counts characters", "\u00E9\u00E9{X}", 1, 3, "unknown"},
      {"unclosed at the end", "a\nb{ENTER", 2, 2, "unclosed"},
      {"unclosed at a line end", "{ENT\nER}", 1, 1, "unclosed"},
      {"empty name", "{}", 1, 1, "unknown"},
      {"after a doubled brace", "{{{Q}", 1, 3, "unknown"},
  };
  for (const Case& tc : cases) {
    std::vector<ScriptStep> steps;
    KeyScriptError err;
    EXPECT_FALSE(parse_key_script(tc.script, steps, err)) << tc.name;
    EXPECT_EQ(err.line, tc.line) << tc.name;
    EXPECT_EQ(err.column, tc.column) << tc.name;
    EXPECT_NE(err.message.find(tc.word), std::string::npos) << tc.name << ": " << err.message;
  }
}

}  // namespace
}  // namespace plat
