/*
 * Turns a printer byte stream into a paged PDF through libharu. write_spool_pdf drives it:
 * printed_pages replays the bytes into trimmed lines grouped by page, pdf_layout derives one
 * orientation and font size for the whole document, and each line is then drawn as one string.
 * Text stays in CP437 until winansi converts it during drawing, one byte for one byte, so string
 * lengths remain column counts throughout.
 */
#include "platform/spool_pdf.h"

#include <hpdf.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>

#include "platform/video.h"

namespace plat {

namespace {

constexpr size_t kTabStop = 8;
constexpr float kMarginPt = 36.0f;     // half an inch
constexpr float kMaxFontPt = 10.0f;
constexpr float kCourierAdvance = 0.6f;  // every Courier glyph is 600/1000 of the font size
constexpr float kLeading = 1.1f;         // line pitch as a multiple of the font size
constexpr size_t kPortraitColumns = 80;
constexpr size_t kLandscapeColumns = 132;
constexpr size_t kPageLines = 66;        // 11 inches at 6 lines per inch

// Lines get here already trimmed by end_line, so a page holding only spaces and line feeds counts
// as printing nothing.
bool prints_something(const PrintedPage& page) {
  return std::any_of(page.begin(), page.end(), [](const std::string& l) { return !l.empty(); });
}

void rtrim_line(std::string& line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
}

// A CP437 byte as the byte of the PDF's WinAnsi encoding that prints it.
char winansi(uint8_t ch) {
  if (ch < 0x80) return static_cast<char>(ch);
  const char32_t cp = cp437_to_unicode(ch);
  // WinAnsi keeps these Latin-1 code points at their own values, so the low byte is the answer:
  // 0x82 maps to U+00E9 and comes out as 0xE9.
  if (cp >= 0xA0 && cp <= 0xFF) return static_cast<char>(static_cast<uint8_t>(cp));
  if (cp >= 0x2500 && cp <= 0x257F) {
    // Box drawing: horizontal pieces as -, vertical as |, corners and crossings as +.
    static const char32_t horizontal[] = {0x2500, 0x2501, 0x2550};
    static const char32_t vertical[] = {0x2502, 0x2503, 0x2551};
    for (char32_t h : horizontal) if (cp == h) return '-';
    for (char32_t v : vertical) if (cp == v) return '|';
    return '+';
  }
  if (cp >= 0x2580 && cp <= 0x259F) return '#';
  // A substitute rather than nothing, so the columns after it stay in place.
  return '?';
}

}  // namespace

std::vector<PrintedPage> printed_pages(std::string_view bytes) {
  std::vector<PrintedPage> pages;
  PrintedPage page;
  std::string line;
  size_t col = 0;
  auto end_line = [&] {
    rtrim_line(line);
    page.push_back(line);
    line.clear();
    col = 0;
  };
  // Pushes the page even when it has no lines, so the second of two form feeds in a row yields a
  // blank sheet.
  auto end_page = [&] {
    if (!line.empty()) end_line();
    // Blank lines at the foot of a page are paper, not text.
    while (!page.empty() && page.back().empty()) page.pop_back();
    pages.push_back(page);
    page.clear();
    line.clear();
    // A tab moves col without growing line, so col can be nonzero here even when line was empty
    // and end_line did not run.
    col = 0;
  };
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto ch = static_cast<uint8_t>(bytes[i]);
    switch (ch) {
      case '\n': end_line(); break;
      // Only the column moves. ABC, CR, blank, X gives AXC: the blank passes over A and X replaces
      // B.
      case '\r': col = 0; break;
      case '\f': end_page(); break;
      // Column 3 goes to 8; column 8, already on a stop, goes to 16.
      case '\t': col = (col / kTabStop + 1) * kTabStop; break;
      case '\b': if (col > 0) --col; break;
      case 0x1B: ++i; break;
      default:
        if (ch < 0x20 || ch == 0x7F) break;
        // Fills the gap a tab left with blanks and makes line[col] valid for the write below.
        if (line.size() <= col) line.resize(col + 1, ' ');
        if (ch != ' ') line[col] = static_cast<char>(ch);
        ++col;
        break;
    }
  }
  if (!line.empty()) end_line();
  if (prints_something(page)) end_page();
  return pages;
}

size_t widest_line(const std::vector<PrintedPage>& pages) {
  size_t widest = 0;
  for (const auto& p : pages) {
    for (const auto& l : p) widest = std::max(widest, l.size());
  }
  return widest;
}

PdfLayout pdf_layout(const std::vector<PrintedPage>& pages) {
  const size_t widest = widest_line(pages);
  size_t longest = kPageLines;
  for (const auto& p : pages) longest = std::max(longest, p.size());
  PdfLayout layout;
  layout.landscape = widest > kPortraitColumns;
  layout.margin = kMarginPt;
  const size_t columns = std::max(widest, layout.landscape ? kLandscapeColumns : kPortraitColumns);
  const float long_side = 841.89f - 2 * kMarginPt;  // A4, 297 mm
  const float short_side = 595.28f - 2 * kMarginPt;  // 210 mm
  const float width = layout.landscape ? long_side : short_side;
  const float height = layout.landscape ? short_side : long_side;
  // The tightest limit wins. A widest line of 100 reserves 132 landscape columns: 769.89 / (132 *
  // 0.6) is about 9.7 points, but 66 lines in 523.28 points allow only about 7.2, so the height
  // decides. For 80 columns and 66 lines in portrait both quotients exceed 10 and the cap applies.
  layout.font_size = std::min({kMaxFontPt, width / (static_cast<float>(columns) * kCourierAdvance),
                               height / (static_cast<float>(longest) * kLeading)});
  return layout;
}

bool write_spool_pdf(std::string_view bytes, const std::string& path, std::string& error) {
  std::vector<PrintedPage> pages = printed_pages(bytes);
  // Input that prints nothing gives no pages at all, and the document still needs one.
  if (pages.empty()) pages.emplace_back();
  const PdfLayout layout = pdf_layout(pages);
  const bool landscape = layout.landscape;

  HPDF_Doc pdf = HPDF_New(nullptr, nullptr);
  if (!pdf) {
    error = "the PDF library could not start";
    return false;
  }
  HPDF_SetCompressionMode(pdf, HPDF_COMP_ALL);
  HPDF_Font font = HPDF_GetFont(pdf, "Courier", "WinAnsiEncoding");
  bool ok = font != nullptr;
  for (size_t n = 0; ok && n < pages.size(); ++n) {
    HPDF_Page page = HPDF_AddPage(pdf);
    if (!page || HPDF_Page_SetSize(page, HPDF_PAGE_SIZE_A4,
                                   landscape ? HPDF_PAGE_LANDSCAPE : HPDF_PAGE_PORTRAIT) != HPDF_OK) {
      ok = false;
      break;
    }
    const float size = layout.font_size;
    const float pitch = size * kLeading;
    // The sheet has already been added, so a page without lines stays in the PDF as a blank one.
    if (pages[n].empty()) continue;
    HPDF_Page_BeginText(page);
    HPDF_Page_SetFontAndSize(page, font, size);
    // PDF coordinates start at the bottom left, so y begins one font size below the top margin and
    // falls with each line.
    float y = HPDF_Page_GetHeight(page) - kMarginPt - size;
    for (const std::string& l : pages[n]) {
      if (!l.empty()) {
        std::string text;
        text.reserve(l.size());
        for (char c : l) text += winansi(static_cast<uint8_t>(c));
        HPDF_Page_TextOut(page, kMarginPt, y, text.c_str());
      }
      // Empty lines draw nothing but still move down, which keeps the vertical spacing.
      y -= pitch;
    }
    HPDF_Page_EndText(page);
    // The results of the text calls are not looked at one by one; libharu keeps the error in the
    // document, so one look per page catches it.
    if (HPDF_GetError(pdf) != HPDF_OK) ok = false;
  }
  if (!ok) {
    error = "the PDF could not be laid out";
    HPDF_Free(pdf);
    return false;
  }
  const std::string tmp = path + ".tmp";
  const bool saved = HPDF_SaveToFile(pdf, tmp.c_str()) == HPDF_OK;
  // Freed before the result is examined, so the failure returns below have no document left to
  // release.
  HPDF_Free(pdf);
  if (!saved) {
    ::unlink(tmp.c_str());
    error = "cannot write " + path;
    return false;
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace plat
