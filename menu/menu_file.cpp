/*
 * Turns the text of a menu file into a MenuFile, or into one message that names the bad line.
 * load_menu checks the menu's name, reads the file under SYS and hands its text to parse_menu,
 * which splits each line into fields and leaves the last field to parse_what for the kind and its
 * arguments. The result grows in a local MenuFile and is moved to the caller after the last line
 * has passed, so a failed load leaves the caller's menu as it was. The menu program also applies
 * inside_installation_name to the programs named in batch files.
 */
#include "menu/menu_file.h"

#include <cctype>
#include <fstream>
#include <sstream>

#include "platform/text.h"

namespace dbmenu {

namespace {

// isalnum is undefined for negative values other than EOF, and a byte above 0x7F is negative where
// char is signed, hence the cast.
bool alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

bool letters_digits(std::string_view s, size_t max) {
  if (s.empty() || s.size() > max) return false;
  for (char c : s) {
    if (!alnum(c)) return false;
  }
  return true;
}

}  // namespace

bool inside_installation_name(std::string_view s) {
  if (s.empty() || s.size() > 64) return false;
  if (s[0] == '/' || s[0] == '\\') return false;
  size_t start = 0;
  // Runs one step past the last character so that the final part is checked like the others:
  // "A/B.CMD" is taken as "A" and "B.CMD". Since an empty part fails, "A//B" and "A/" are refused,
  // and "../X" fails on its first part.
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == '/' || s[i] == '\\') {
      std::string_view part = s.substr(start, i - start);
      if (part.empty() || part == "." || part == "..") return false;
      start = i + 1;
      continue;
    }
    const char c = s[i];
    // Leaving out ':' is what refuses a drive such as "C:X". Blanks are refused too, and
    // start_command_file relies on that when it joins two of these names with a blank into one
    // argument text.
    if (!alnum(c) && c != '.' && c != '_' && c != '-') return false;
  }
  return true;
}

namespace {

// Gives one field more than there are separators, keeping empty ones: "A||B" gives three fields
// and an empty text gives one. parse_menu can therefore read f[0] without a check, and a '|'
// inside a label shows up as a wrong field count.
std::vector<std::string> split(std::string_view text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == sep) {
      out.push_back(plat::trim(text.substr(start, i - start)));
      start = i + 1;
    }
  }
  return out;
}

// Unlike split, a run of blanks or tabs counts as one separator, so no empty word is ever
// returned.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// Fills the kind and its arguments of `e` from the WHAT field; empty or what is wrong.
std::string parse_what(const std::string& what, MenuEntry& e) {
  const std::vector<std::string> w = words(what);
  if (w.empty()) return "nothing to start (screen, report, scrdef, repdef, cmdrun or menu)";
  const std::string kind = plat::upper(w[0]);
  auto block_at = [&](size_t i) -> std::string {
    if (w.size() <= i) return "a block is missing";
    if (!letters_digits(w[i], 7)) return "a block is 1 to 7 letters or digits, not '" + w[i] + "'";
    e.block = plat::upper(w[i]);
    return {};
  };
  // Reads w[i] without a bounds check, so the caller must have made sure with count, or a test of
  // w.size(), that the word is there.
  auto screen_at = [&](size_t i) -> std::string {
    if (!letters_digits(w[i], 6)) return "a screen is 1 to 6 letters or digits, not '" + w[i] + "'";
    e.screen = plat::upper(w[i]);
    return {};
  };
  // min and max count the arguments without the kind word, hence the + 1. "report ABC" has 2 words
  // where 3 are needed and gives "report needs 2 arguments"; in "screen A B C" the word w[3], "C",
  // is one too many.
  auto count = [&](size_t min, size_t max) -> std::string {
    if (w.size() < min + 1) return kind == "CMDRUN" ? "cmdrun needs a command file and a batch file"
                                                    : w[0] + " needs " + std::to_string(min) +
                                                          (min == 1 ? " argument" : " arguments");
    if (w.size() > max + 1) return "'" + w[max + 1] + "' is one argument too many";
    return {};
  };
  std::string why;
  if (kind == "SCREEN") {
    e.kind = EntryKind::Screen;
    // The || stops at the first message, so the number of words is settled before a word is looked
    // at. On failure `e` may be partly filled; parse_menu then drops it.
    if (!(why = count(1, 2)).empty() || !(why = block_at(1)).empty()) return why;
    if (w.size() > 2) return screen_at(2);
    return {};
  }
  if (kind == "REPORT") {
    e.kind = EntryKind::Report;
    if (!(why = count(2, 2)).empty() || !(why = block_at(1)).empty()) return why;
    return screen_at(2);
  }
  if (kind == "SCRDEF" || kind == "REPDEF") {
    e.kind = kind == "SCRDEF" ? EntryKind::Scrdef : EntryKind::Repdef;
    if (!(why = count(1, 1)).empty()) return why;
    return block_at(1);
  }
  if (kind == "CMDRUN") {
    e.kind = EntryKind::Cmdrun;
    if (!(why = count(2, 2)).empty()) return why;
    for (size_t i = 1; i <= 2; ++i) {
      if (!inside_installation_name(w[i]))
        return "'" + w[i] + "' is no file name inside the installation";
    }
    e.file = w[1];
    e.batch = w[2];
    return {};
  }
  if (kind == "MENU") {
    e.kind = EntryKind::Menu;
    if (!(why = count(1, 1)).empty()) return why;
    if (!valid_menu_name(w[1]))
      return "a menu name is 1 to 8 letters, digits, '-' or '_', not '" + w[1] + "'";
    e.menu = plat::upper(w[1]);
    return {};
  }
  return "'" + w[0] + "' is not screen, report, scrdef, repdef, cmdrun or menu";
}

}  // namespace

bool valid_menu_name(std::string_view name) {
  if (name.empty() || name.size() > 8) return false;
  for (char c : name) {
    if (!alnum(c) && c != '-' && c != '_') return false;
  }
  return true;
}

bool parse_menu(std::string_view text, MenuFile& menu, std::string& error) {
  MenuFile out;
  int number = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(pos, end - pos);
    pos = end + 1;
    // Blank lines and '#' lines are counted as well, so the number in a message is the line's
    // number in a text editor.
    ++number;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    const std::string line = plat::trim(raw);
    auto fail = [&](const std::string& why) {
      error = "line " + std::to_string(number) + ": " + why;
      return false;
    };
    if (line.empty() || line[0] == '#') continue;
    for (char c : line) {
      if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return fail("a control character");
    }
    const std::vector<std::string> f = split(line, '|');
    // Tested before the field count, because a title line has two fields and an entry four. A
    // later title line replaces an earlier one, and an empty title is accepted; paint_menu then
    // shows the menu's name instead.
    if (plat::upper(f[0]) == "TITLE") {
      if (f.size() != 2) return fail("a title line is \"title | TEXT\"");
      if (f[1].size() > kMaxLabelLength) return fail("the title takes at most 40 characters");
      out.title = f[1];
      continue;
    }
    if (f.size() != 4) return fail("an entry is \"KEY | CODE | LABEL | WHAT\" (4 fields, " +
                                   std::to_string(f.size()) + " found)");
    MenuEntry e;
    if (f[0].size() != 1 || !alnum(f[0][0])) return fail("the key is one letter or digit");
    e.key = plat::upper(f[0][0]);
    // Keys are compared after they were made upper case, so "a" and "A" clash. run_menu depends on
    // this: a typed key can match one entry at most.
    for (const MenuEntry& other : out.entries) {
      if (other.key == e.key) return fail(std::string("the key ") + e.key + " is used twice");
    }
    if (f[1].empty() || f[1].size() > 3 || !letters_digits(f[1], 3))
      return fail("the restriction code is a number from 0 to 999");
    for (char c : f[1]) {
      if (c < '0' || c > '9') return fail("the restriction code is a number from 0 to 999");
    }
    // Cannot throw: the checks above leave one to three digits, so the value lies between 0 and
    // 999.
    e.restriction = std::stoi(f[1]);
    if (f[2].empty() || f[2].size() > kMaxLabelLength)
      return fail("the label takes 1 to 40 characters");
    e.label = f[2];
    if (std::string why = parse_what(f[3], e); !why.empty()) return fail(why);
    // Tested before the entry is added, so 18 entries pass and the 19th is refused.
    if (static_cast<int>(out.entries.size()) == kMaxMenuEntries)
      return fail("a menu holds at most " + std::to_string(kMaxMenuEntries) + " entries");
    out.entries.push_back(std::move(e));
  }
  menu = std::move(out);
  return true;
}

std::string menu_path(const std::string& name) { return "SYS/" + plat::upper(name) + ".MNU"; }

bool load_menu(const std::string& name, MenuFile& menu, std::string& error) {
  const std::string path = menu_path(name);
  // The name becomes part of a path, and menu_path does not check it. This test keeps separators
  // and dots out before the file is opened.
  if (!valid_menu_name(name)) {
    error = "'" + name + "' is no menu name";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "menu " + plat::upper(name) + ": there is no " + path;
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (!parse_menu(text.str(), menu, error)) {
    error = path + " " + error;
    return false;
  }
  return true;
}

}  // namespace dbmenu
