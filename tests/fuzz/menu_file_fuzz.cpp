// A menu file SYS/NAME.MNU as an application designer writes it (or a damaged one): parsed,
// and when it parses, every entry checked against what the menu relies on when it shows the
// entries and starts them.
//
// Input: the menu file's text.
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "menu/menu_file.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "==fuzz== %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  dbmenu::MenuFile menu;
  std::string error;
  if (!dbmenu::parse_menu(text, menu, error)) {
    if (error.rfind("line ", 0) != 0) finding("refusal without its line number");
    return 0;
  }
  if (menu.entries.size() > static_cast<size_t>(dbmenu::kMaxMenuEntries)) finding("too many");
  if (menu.title.size() > dbmenu::kMaxLabelLength) finding("title too long");
  std::set<char> keys;
  for (const dbmenu::MenuEntry& e : menu.entries) {
    if (!keys.insert(e.key).second) finding("a key used twice");
    if (e.label.empty() || e.label.size() > dbmenu::kMaxLabelLength) finding("bad label");
    if (e.restriction < 0 || e.restriction > 999) finding("bad restriction code");
    switch (e.kind) {
      case dbmenu::EntryKind::Cmdrun:
        if (!dbmenu::inside_installation_name(e.file) ||
            !dbmenu::inside_installation_name(e.batch)) {
          finding("a command or batch file outside the installation");
        }
        break;
      case dbmenu::EntryKind::Menu:
        if (!dbmenu::valid_menu_name(e.menu)) finding("bad menu name");
        break;
      default:
        if (e.block.empty() || e.block.size() > 7 || e.screen.size() > 6) finding("bad block");
    }
  }
  return 0;
}

namespace fuzz {

// The demo's menu as dbtool demo writes it, and one entry of every kind.
std::vector<std::string> fuzz_seeds() {
  std::vector<std::string> seeds;
  const std::string work = scratch_dir() + "/seeds";
  copy_installation(work);
  seeds.push_back(read_file(work + "/SYS/MAIN.MNU"));
  seeds.push_back(
      "title | KINDS\r\n"
      "C | 0 | Customers | screen CUST1 MAIN\r\n"
      "R | 5 | Reports | report ORDL1 MAIN\r\n"
      "S | 999 | Screens | scrdef CUST1\r\n"
      "D | 9 | Report layouts | repdef PART1\r\n"
      "M | 0 | Month end | cmdrun CMD/MONTH.CMD OUT\\MONTH.BAT\r\n"
      "9 | 0 | More | menu SUB-1\r\n"
      "# a comment\n");
  return seeds;
}

}  // namespace fuzz
