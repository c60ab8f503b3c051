// Reading a command file in pieces and finding label lines.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmdrun/command_file.h"

namespace {

// Reads the text to its end through next_piece() and returns the pieces in order. The text is
// given directly, so no file on disk is involved.
std::vector<std::string> pieces_of(const std::string& text) {
  cmdrun::CommandFile file;
  cmdrun::command_file_from_text(file, text);
  std::vector<std::string> pieces;
  std::string piece;
  while (cmdrun::next_piece(file, piece)) pieces.push_back(piece);
  // line_number counts pieces and not line ends: 80 characters followed by CR LF are one line of
  // text but two pieces, and count as 2. An empty text leaves it at 0.
  EXPECT_EQ(file.line_number, static_cast<int>(pieces.size()));
  return pieces;
}

TEST(CommandFile, PiecesCountTheLineEndAsOneCharacter) {
  const std::string x79(79, 'x');
  const std::string x80(80, 'x');
  using Pieces = std::vector<std::string>;
  struct Case {
    std::string text;
    Pieces pieces;
  };
  // A piece holds at most 80 characters, and CR LF counts as one of them. So 79 characters and CR
  // LF stay together at 81 bytes, while 80 characters leave the line end as a piece of its own. A
  // CR without LF is an ordinary character. The literal after \x1a is split because the b would
  // otherwise be read as another hex digit.
  const Case cases[] = {
      {"", {}},
      {"a\nb", {"a\n", "b"}},
      {x79 + "\r\n" + "b\r\n", {x79 + "\r\n", "b\r\n"}},
      {x79 + "\n", {x79 + "\n"}},
      {x80 + "\r\n", {x80, "\r\n"}},
      {x80 + "yz\n", {x80, "yz\n"}},
      {"a\rb\n", {"a\rb\n"}},
      {"a\n\x1a" "b\n", {"a\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(pieces_of(c.text), c.pieces);
  }
}

TEST(CommandFile, GotoFindsTheLabelAndItsLineNumber) {
  cmdrun::CommandFile file;
  cmdrun::command_file_from_text(file, "a\n//LABEL X\n//LABEL END\nafter\n");
  std::string piece;
  ASSERT_TRUE(cmdrun::next_piece(file, piece));
  // The label is passed with its line end, as it stands in the rest of a //GOTO line.
  ASSERT_TRUE(cmdrun::goto_label(file, "END\n"));
  // The position is now behind the label line, with that line counted; the next piece is therefore
  // number 4.
  EXPECT_EQ(file.line_number, 3);
  ASSERT_TRUE(cmdrun::next_piece(file, piece));
  EXPECT_EQ(piece, "after\n");
  // A label that is not there leaves the position alone.
  EXPECT_FALSE(cmdrun::goto_label(file, "NONE\n"));
  EXPECT_EQ(file.line_number, 4);
}

TEST(CommandFile, LineKindsAndControlText) {
  struct Case {
    const char* line;
    cmdrun::LineKind kind;
  };
  // The second character decides the kind. An empty line is ordinary, while a lone slash has no
  // second character and is invalid.
  const Case kinds[] = {
      {"echo\n", cmdrun::LineKind::Ordinary}, {"", cmdrun::LineKind::Ordinary},
      {"/& x\n", cmdrun::LineKind::Comment},  {"/. x\n", cmdrun::LineKind::Show},
      {"/: x\n", cmdrun::LineKind::Remark},   {"/* x\n", cmdrun::LineKind::Pause},
      {"//IF\n", cmdrun::LineKind::Statement}, {"/x\n", cmdrun::LineKind::Invalid},
      {"/", cmdrun::LineKind::Invalid},
  };
  for (const Case& c : kinds) EXPECT_EQ(cmdrun::line_kind(c.line), c.kind) << c.line;
  EXPECT_EQ(cmdrun::control_text("/: note\r\n"), "note\r\n");
  // One character after the two-character mark is dropped whatever it is, here a dash. A line end
  // in that place is kept, as the next check shows.
  EXPECT_EQ(cmdrun::control_text("/:-note\n"), "note\n");
  EXPECT_EQ(cmdrun::control_text("/:\r\n"), "\r\n");
  EXPECT_EQ(cmdrun::control_text("/:"), "");
}

}  // namespace
