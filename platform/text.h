// text: the small helpers for the system's 8-bit text, shared by every folder (cmdrun, which
// builds on this folder alone, included).
//
// Two kinds of text meet here:
//   - separated text (command tails, command-file lines, CSV values): words are separated by
//     blanks, which are space and tab; a line ends at CR or LF;
//   - fixed-width field text (stored fields, record prefixes, call-block fields): padded at
//     the end with spaces or NULs, so a field is blank when every byte is one of them.
// Case folding is ASCII only: bytes outside 'a'..'z' (the PC character set's letters above
// 0x80 included) are left as they are, whatever the locale says.
//
// Header-only: the helpers are a few lines each and need nothing of Linux, so every library
// (and every test) may use them without linking anything.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plat {

// Space or tab: the separator of separated text.
constexpr bool is_blank(char c) { return c == ' ' || c == '\t'; }

// CR or LF.
constexpr bool is_line_end(char c) { return c == '\r' || c == '\n'; }

// The first position at or after `pos` that is not a blank (text.size() when none).
constexpr size_t skip_blanks(std::string_view text, size_t pos) {
  while (pos < text.size() && is_blank(text[pos])) ++pos;
  return pos;
}

// 'a'..'z' to 'A'..'Z'; every other byte (or key code) unchanged.
constexpr char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr int upper(int c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }
inline std::string upper(std::string s) {
  for (char& c : s) c = upper(c);
  return s;
}

// True when each of the n bytes at p is a space or a NUL (n <= 0: true).
constexpr bool is_blank_text(const char* p, int n) {
  for (int i = 0; i < n; ++i) {
    if (p[i] != ' ' && p[i] != '\0') return false;
  }
  return true;
}

// The length of the n bytes at p without their trailing spaces and NULs.
constexpr int trimmed_length(const char* p, int n) {
  while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\0')) --n;
  return n;
}

// Field text without its trailing spaces and NULs.
inline std::string rtrim(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
  return std::string(s.substr(0, n));
}

// Separated text without its leading and trailing spaces (tabs and NULs stay).
inline std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace plat
