// Reading a PDF back for tests with poppler's pdftotext and pdfinfo: the text of its pages on
// the column grid it was set on, and its page count and sizes.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/command_output.h"

namespace dbs_test {

inline bool poppler_present() {
  return std::system("command -v pdftotext >/dev/null 2>&1 && command -v pdfinfo >/dev/null 2>&1") == 0;
}

// The pages of `pdf` as pdftotext lays them out on a fixed pitch of `pitch` points (one column
// of the monospaced font), each page's lines without their line ends, the margin's columns
// (`margin_columns`) taken off every line, and blank lines at the foot of each page dropped.
inline std::vector<std::vector<std::string>> pdf_page_lines(const std::string& pdf, float pitch,
                                                            size_t margin_columns) {
  char pitch_text[32];
  std::snprintf(pitch_text, sizeof pitch_text, "%.4f", static_cast<double>(pitch));
  const std::string text =
      command_output("pdftotext -layout -fixed " + std::string(pitch_text) + " '" + pdf + "' -");
  std::vector<std::vector<std::string>> pages(1);
  std::string line;
  auto end_line = [&] {
    pages.back().push_back(line.size() > margin_columns ? line.substr(margin_columns) : "");
    line.clear();
  };
  for (char c : text) {
    if (c == '\n') {
      end_line();
    } else if (c == '\f') {
      if (!line.empty()) end_line();
      pages.emplace_back();
    } else {
      line += c;
    }
  }
  if (!line.empty()) end_line();
  if (pages.back().empty()) pages.pop_back();
  for (auto& p : pages) {
    while (!p.empty() && p.back().find_first_not_of(' ') == std::string::npos) p.pop_back();
    for (auto& l : p) {
      while (!l.empty() && l.back() == ' ') l.pop_back();
    }
  }
  return pages;
}

// pdfinfo's "Pages:" and "Page size:" lines.
inline int pdf_page_count(const std::string& pdf) {
  const std::string info = command_output("pdfinfo '" + pdf + "'");
  const size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}
inline bool pdf_is_landscape(const std::string& pdf) {
  const std::string info = command_output("pdfinfo '" + pdf + "'");
  const size_t at = info.find("Page size:");
  if (at == std::string::npos) return false;
  double w = 0, h = 0;
  std::sscanf(info.c_str() + at + 10, "%lf x %lf", &w, &h);
  return w > h;
}

}  // namespace dbs_test
