/*
 * Both conversions copy bytes below 0x80 themselves and ask the platform's tables only about the
 * rest, while the escaping for terminals looks at single bytes and leaves UTF-8 sequences whole,
 * since their bytes are all 0x80 or above.
 */
#include "tools/charset.h"

#include <cstdio>

#include "platform/video.h"

namespace dbtool {

namespace {

std::string hex_byte(unsigned char b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\x%02X", b);
  return buf;
}

}  // namespace

bool utf8_to_cp437(std::string_view text, std::string& out, CharsetProblem& problem) {
  out.clear();
  size_t pos = 0;
  while (pos < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++pos;
      continue;
    }
    const size_t start = pos;
    const char32_t cp = plat::next_utf8(text, pos);
    // next_utf8 gives U+FFFD for bytes that are not UTF-8; U+FFFD itself has no CP437 byte
    // either, so both are refused here.
    const uint8_t ch = plat::unicode_to_cp437(cp);
    // ASCII was copied above, so a result below 0x80 can only mean that there is no usable CP437
    // byte.
    if (ch < 0x80) {
      problem.offset = start;
      // A genuine U+FFFD is spelled EF BF BD; without those bytes it stands for broken input, and
      // a stray 0xFF is then reported as "\xFF".
      problem.malformed = cp == 0xFFFD && !text.substr(start).starts_with("\xEF\xBF\xBD");
      problem.character = problem.malformed ? hex_byte(b) : std::string(text.substr(start, pos - start));
      return false;
    }
    out += static_cast<char>(ch);
  }
  return true;
}

std::string cp437_to_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      plat::append_utf8(out, plat::cp437_to_unicode(b));
    }
  }
  return out;
}

std::string terminal_safe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      out += hex_byte(b);
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace dbtool
