// menu_file: the installation's menu files, one text file per menu, SYS/<NAME>.MNU.
//
// One entry a line, four fields separated by '|' (blanks around a field do not count):
//
//   KEY | CODE | LABEL | WHAT
//
//   KEY    one letter or digit, typed to choose the entry (case-blind); unique in the menu
//   CODE   the restriction code a user needs for the entry, 0 to 999; a user whose code is
//          lower does not see the entry
//   LABEL  1 to 40 characters, shown beside the key
//   WHAT   what the entry starts, a word and its arguments:
//            screen BLOCK [SCREEN]   dbrun on the block's screen (no SCREEN: dbrun asks)
//            report BLOCK SCREEN     dbrun on the block's screen, where Report prints
//            scrdef BLOCK            the screen designer on the block
//            repdef BLOCK            the report designer on the block
//            cmdrun FILE BATCH       the command-file processor on FILE, writing BATCH, and
//                                    then the programs that BATCH names
//            menu NAME               another menu of the installation
//
// A line "title | TEXT" gives the menu's title (at most 40 characters); blank lines and
// lines that begin with '#' are skipped. A BLOCK is 1 to 7 letters or digits (the first four
// the data file code), a SCREEN 1 to 6, a menu NAME 1 to 8 letters, digits, '-' or '_'.
// FILE and BATCH are names relative to the installation: letters, digits, '.', '_', '-' and
// '/' or '\' between names, never "..", never a leading separator or a drive. At most
// kMaxMenuEntries entries, since the menu screen shows them all at once.
//
// parse_menu refuses the whole file at its first bad line, naming the line and what is
// wrong ("line 4: the key X is used twice"), so that a damaged menu is never half shown.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dbmenu {

inline constexpr int kMaxMenuEntries = 18;
inline constexpr size_t kMaxLabelLength = 40;

enum class EntryKind { Screen, Report, Scrdef, Repdef, Cmdrun, Menu };

struct MenuEntry {
  char key = ' ';           // upper case
  int restriction = 0;      // the code a user needs
  std::string label;
  EntryKind kind = EntryKind::Screen;
  std::string block;        // Screen, Report, Scrdef, Repdef: upper case
  std::string screen;       // Screen (may be empty), Report: upper case
  std::string file;         // Cmdrun: the command file
  std::string batch;        // Cmdrun: the batch file it writes
  std::string menu;         // Menu: the menu's name, upper case
};

struct MenuFile {
  std::string title;
  std::vector<MenuEntry> entries;
};

// Parses the text of a menu file. False with `error` ("line N: ...") at the first bad line.
bool parse_menu(std::string_view text, MenuFile& menu, std::string& error);

// The path of menu `name`, relative to the installation: "SYS/NAME.MNU".
std::string menu_path(const std::string& name);

// Reads and parses menu `name` from the current directory (the installation). False with
// `error` naming the file when it cannot be read or does not parse.
bool load_menu(const std::string& name, MenuFile& menu, std::string& error);

// True for a file name relative to the installation that cannot leave it: the rule for FILE
// and BATCH above.
bool inside_installation_name(std::string_view name);

// True for a name a menu may have (1 to 8 letters, digits, '-' or '_').
bool valid_menu_name(std::string_view name);

}  // namespace dbmenu
