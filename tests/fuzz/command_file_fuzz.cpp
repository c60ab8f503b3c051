// cmdrun's command-file reader on any bytes: the file cut into pieces, each piece's kind,
// control text and line end, and label searches from anywhere in it.
//
// Input: the command file. Every line that begins "//GOTO " is also searched for as a
// label after the first walk.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cmdrun/command_file.h"
#include "tests/fuzz/command_files.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Walks the file to its end. Every piece moves on by at least one byte, so the walk ends
// within the file's size.
std::vector<std::string> walk(cmdrun::CommandFile& file, size_t limit) {
  std::vector<std::string> gotos;
  std::string piece;
  size_t pieces = 0;
  while (cmdrun::next_piece(file, piece)) {
    if (++pieces > limit || piece.empty()) {
      std::fprintf(stderr, "==fuzz== the command file did not end after %zu pieces\n", pieces);
      std::abort();
    }
    cmdrun::line_kind(piece);
    cmdrun::control_text(piece);
    cmdrun::line_end_of(piece);
    if (piece.rfind("//GOTO ", 0) == 0) gotos.push_back(piece.substr(7));
  }
  return gotos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  cmdrun::CommandFile file;
  cmdrun::command_file_from_text(file, text);
  std::vector<std::string> gotos = walk(file, size + 1);
  for (const std::string& label : gotos) {
    if (cmdrun::goto_label(file, label)) walk(file, size + 1);
  }
  return 0;
}

namespace fuzz {

std::vector<std::string> fuzz_seeds() { return sample_command_files(); }

}  // namespace fuzz
