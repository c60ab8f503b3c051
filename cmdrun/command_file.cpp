/*
 * Keeps the whole command file in memory and hands it out piece by piece from a moving position.
 * Opening reads all the bytes before cutting them at the first Control-Z, so next_piece needs no
 * end marker test. A GOTO search runs next_piece over a copy, which makes it count and split lines
 * just as normal reading does.
 */
#include "cmdrun/command_file.h"

#include "platform/dosfile.h"

namespace cmdrun {

namespace {

constexpr char kControlZ = 0x1A;
constexpr std::string_view kLabelPrefix = "//LABEL ";

void keep_up_to_control_z(std::string& text) {
  size_t z = text.find(kControlZ);
  if (z != std::string::npos) text.resize(z);
}

// `text` with a closing CR LF written as LF: the two forms end a line alike, so a label is
// found whichever line end its line and the GOTO line have.
std::string with_plain_line_end(std::string_view text) {
  std::string_view end = line_end_of(text);
  std::string out(text.substr(0, text.size() - end.size()));
  if (!end.empty()) out += '\n';
  return out;
}

}  // namespace

bool command_file_open(CommandFile& file, std::string_view dos_path) {
  int handle = plat::dos_open(dos_path, plat::OpenMode::Read);
  if (handle < 0) return false;
  std::string text;
  char buf[4096];
  bool ok = true;
  for (;;) {
    long n = plat::dos_read(handle, buf, sizeof buf);
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  // Closed before the result is looked at, so a failed read does not leave the handle open; `file`
  // is then still untouched.
  plat::dos_close(handle);
  if (!ok) return false;
  command_file_from_text(file, text);
  return true;
}

void command_file_from_text(CommandFile& file, std::string_view text) {
  file.text = std::string(text);
  keep_up_to_control_z(file.text);
  file.pos = 0;
  file.line_number = 0;
}

bool next_piece(CommandFile& file, std::string& piece) {
  piece.clear();
  const std::string& t = file.text;
  if (file.pos >= t.size()) return false;
  size_t count = 0;
  // The line end is taken without raising `count`. A line of 79 characters and its LF is one
  // piece; with 80 characters the LF becomes a piece of its own and counts in line_number too.
  while (count < kMaxPiece && file.pos < t.size()) {
    char c = t[file.pos];
    if (c == '\n') {
      piece += c;
      ++file.pos;
      break;
    }
    // Only a CR directly before an LF ends the piece; any other CR is copied and counted like a
    // normal character.
    if (c == '\r' && file.pos + 1 < t.size() && t[file.pos + 1] == '\n') {
      piece += "\r\n";
      file.pos += 2;
      break;
    }
    piece += c;
    ++file.pos;
    ++count;
  }
  ++file.line_number;
  return true;
}

bool goto_label(CommandFile& file, std::string_view label) {
  const std::string wanted = with_plain_line_end(label);
  CommandFile search = file;
  search.pos = 0;
  search.line_number = 0;
  std::string piece;
  while (next_piece(search, piece)) {
    std::string_view line = piece;
    if (line.substr(0, kLabelPrefix.size()) != kLabelPrefix) continue;
    std::string rest = with_plain_line_end(line.substr(kLabelPrefix.size()));
    // Both sides include the line end, so label "A" does not match GOTO AB. A label on a last line
    // without a line end matches as a mere prefix. The first match in the file wins.
    if (wanted.compare(0, rest.size(), rest) == 0 && rest.size() <= wanted.size()) {
      file.pos = search.pos;
      file.line_number = search.line_number;
      return true;
    }
  }
  return false;
}

LineKind line_kind(std::string_view line) {
  if (line.empty() || line[0] != '/') return LineKind::Ordinary;
  if (line.size() < 2) return LineKind::Invalid;
  switch (line[1]) {
    case '&': return LineKind::Comment;
    case '.': return LineKind::Show;
    case ':': return LineKind::Remark;
    case '*': return LineKind::Pause;
    case '/': return LineKind::Statement;
    default: return LineKind::Invalid;
  }
}

std::string_view line_end_of(std::string_view line) {
  // CR LF must be tested before LF, or the CR would be left behind as text.
  if (line.size() >= 2 && line.substr(line.size() - 2) == "\r\n") return line.substr(line.size() - 2);
  if (!line.empty() && line.back() == '\n') return line.substr(line.size() - 1);
  return {};
}

std::string_view control_text(std::string_view line) {
  if (line.size() <= 2) return {};
  std::string_view rest = line.substr(2);
  // "/. Hi" gives "Hi", while "/." directly followed by its line end gives that line end, so an
  // empty line is still written.
  if (rest == line_end_of(line)) return rest;
  return rest.substr(1);
}

}  // namespace cmdrun
