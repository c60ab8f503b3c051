/*
 * Rewrites line ends in one pass, dropping the CR of each CR LF pair and adding one before each LF
 * when asked, so neither input form ends up with doubled CRs.
 */
#include "cmdrun/console_text.h"

#include "platform/console.h"

namespace cmdrun {

std::string convert_line_ends(std::string_view text, bool crlf) {
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;  // LF follows
    if (c == '\n' && crlf) out += '\r';
    out += c;
  }
  return out;
}

void screen_write(std::string_view text) {
  bool crlf = plat::console_kind() != plat::ConsoleKind::Plain;
  plat::console_write(convert_line_ends(text, crlf));
}

}  // namespace cmdrun
