// spool_pdf: printer output (a spool file, or what a run sent to a printer) laid out as the
// pages a printer makes of it, and written as a PDF in the monospaced base font Courier, which
// every PDF reader has built in, so no font file is shipped.
//
// The bytes are taken as a line printer takes them:
//   LF       ends the line (CR LF is one line end: CR first returns to column 1)
//   CR       back to column 1; what follows overstrikes the line
//   FF       ends the page; the bytes after the last form feed make a last page only when they
//            print something, so a report that ends with FF has one page per form feed
//   TAB      to the next column after a multiple of 8
//   BS       back one column
//   ESC x    a printer command of two bytes, skipped
//   other control bytes (below 0x20, and 0x7F) print nothing
// Overstruck characters keep the last one that is not a blank; a blank never erases. Lines lose
// their trailing blanks. Bytes of 0x80 and above are the PC character set (CP437): letters that
// the PDF's Latin encoding has print as themselves, box-drawing lines as + - |, shades and
// blocks as #, anything else as ?.
//
// Page: A4, portrait when the widest line is at most 80 columns, landscape above that. The font
// size is the largest (at most 10 points) that fits the widest line (at least 80 columns wide in
// portrait, 132 in landscape) and the longest page (at least 66 lines) within half-inch margins,
// so a wider report is scaled down rather than cut. Every line is one text run, left-aligned on
// a fixed grid, so a text extractor gives the lines back with their spacing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plat {

// One page's lines (CP437, trailing blanks removed); a page may have no lines.
using PrintedPage = std::vector<std::string>;

// The pages a printer makes of `bytes`.
std::vector<PrintedPage> printed_pages(std::string_view bytes);

// The widest line of `pages`, in columns.
size_t widest_line(const std::vector<PrintedPage>& pages);

// How the pages are set: the orientation and the font size in points (a column is 0.6 of it).
struct PdfLayout {
  bool landscape = false;
  float font_size = 0;
  float margin = 0;  // points on every side
};
PdfLayout pdf_layout(const std::vector<PrintedPage>& pages);

// Writes the PDF of `bytes` to `path` (through a temporary file beside it, renamed over `path`
// when complete, so a reader never sees half a file). An empty input gives one blank page.
// False with `error` when the PDF cannot be made or written.
bool write_spool_pdf(std::string_view bytes, const std::string& path, std::string& error);

}  // namespace plat
