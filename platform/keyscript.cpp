// keyscript: parsing the text form of key sequences.
#include "platform/keyscript.h"

#include <cctype>

#include "platform/video.h"

namespace plat {

namespace {

// name must be in capitals, since same_name raises only the script's side before comparing.
struct NamedKey {
  const char* name;
  uint8_t ascii;
  uint8_t scan;
};

// Control keys carry the PC scan code of their key; extended keys have ascii 0.
constexpr NamedKey kNamedKeys[] = {
    {"ENTER", 13, 0x1C},
    {"LF", 10, 0x1C},
    {"BS", 8, 0x0E},
    {"TAB", 9, 0x0F},
    {"ESC", 27, 0x01},
    {"UP", 0, scan::kUp},
    {"DOWN", 0, scan::kDown},
    {"LEFT", 0, scan::kLeft},
    {"RIGHT", 0, scan::kRight},
    {"HOME", 0, scan::kHome},
    {"END", 0, scan::kEnd},
    {"PGUP", 0, scan::kPgUp},
    {"PGDN", 0, scan::kPgDn},
    {"CHOME", 0, scan::kCtrlHome},
    {"CEND", 0, scan::kCtrlEnd},
    {"INS", 0, scan::kIns},
    {"DEL", 0, scan::kDel},
    {"CLEFT", 0, scan::kCtrlLeft},
    {"CRIGHT", 0, scan::kCtrlRight},
    {"F1", 0, 0x3B},
    {"F2", 0, 0x3C},
    {"F3", 0, 0x3D},
    {"F4", 0, 0x3E},
    {"F5", 0, 0x3F},
    {"F6", 0, 0x40},
    {"F7", 0, 0x41},
    {"F8", 0, 0x42},
    {"F9", 0, 0x43},
    {"F10", 0, 0x44},
};

// Matches only when both texts end together: "F1" against "F10" leaves the loop at i = 2, where b
// still holds '0', so a prefix is not taken for the whole name.
bool same_name(std::string_view a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != 0; ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return i == a.size() && b[i] == 0;
}

}  // namespace

// Works in one pass, each branch moving pos and the line or column past what it consumed. After a
// failure steps still holds the keys parsed before the bad name, so the return value must be
// checked before using them.
bool parse_key_script(std::string_view text, std::vector<ScriptStep>& steps,
                      KeyScriptError& error) {
  steps.clear();
  int line = 1;
  int column = 1;
  size_t pos = 0;
  while (pos < text.size()) {
    char c = text[pos];
    if (c == '\r' || c == '\n') {
      // CR LF, a lone LF and a lone CR each end one line.
      if (c == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ++pos;
      ++pos;
      ++line;
      column = 1;
      continue;
    }
    if (c == '{') {
      // Tested before the scan for a name, which would otherwise take the second brace as part of
      // one.
      if (pos + 1 < text.size() && text[pos + 1] == '{') {
        steps.push_back(ScriptStep{false, false, BiosKey{'{', 0}});
        pos += 2;
        column += 2;
        continue;
      }
      size_t close = pos + 1;
      // Stopping at a line end keeps an unclosed brace from swallowing later lines up to some
      // unrelated "}".
      while (close < text.size() && text[close] != '}' && text[close] != '\r' &&
             text[close] != '\n')
        ++close;
      if (close >= text.size() || text[close] != '}') {
        error = KeyScriptError{line, column, "unclosed \"{\" in key script"};
        return false;
      }
      std::string_view name = text.substr(pos + 1, close - pos - 1);
      if (same_name(name, "SNAP") || same_name(name, "SNAPPAUSE")) {
        // "SNAP" has 4 letters and "SNAPPAUSE" 9, so the length alone decides at_pause.
        steps.push_back(ScriptStep{true, name.size() > 4, BiosKey{}});
      } else {
        const NamedKey* found = nullptr;
        for (const NamedKey& k : kNamedKeys)
          if (same_name(name, k.name)) found = &k;
        if (found == nullptr) {
          error = KeyScriptError{line, column,
                                 "unknown key name \"{" + std::string(name) + "}\" in key script"};
          return false;
        }
        steps.push_back(ScriptStep{false, false, BiosKey{found->ascii, found->scan}});
      }
      // With "{UP}" at pos 0, close is 3: column grows by 4 and pos becomes 4, just after the
      // brace.
      column += static_cast<int>(close - pos + 1);
      pos = close + 1;
      continue;
    }
    uint8_t b = static_cast<uint8_t>(c);
    if (b < 0x80) {
      steps.push_back(ScriptStep{false, false, BiosKey{b, 0}});
      ++pos;
    } else {
      // next_utf8 moves pos past the whole sequence while column grows by one below, so columns
      // count characters, not bytes.
      char32_t cp = next_utf8(text, pos);
      uint8_t code = unicode_to_cp437(cp);
      if (code < 0x80) code = 0xFF;  // no CP437 glyph: the BIOS "unknown" code
      steps.push_back(ScriptStep{false, false, BiosKey{code, 0}});
    }
    ++column;
  }
  return true;
}

}  // namespace plat
