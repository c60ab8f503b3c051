/*
 * Checks the path from raw printer bytes to a finished PDF: bytes are laid out as pages of text
 * lines, a layout is chosen from the widest line, and the file is written and read back with the
 * poppler tools. The first two tests need no files, while the fixture's tests work in a temporary
 * directory and are skipped without poppler. The last test goes through the printer device, which
 * finds its target in DBSUITE_PRN.
 */
#include "platform/spool_pdf.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/devices.h"
#include "platform/dosfile.h"
#include "tests/support/pdf_text.h"

namespace {

namespace fs = std::filesystem;
using Pages = std::vector<plat::PrintedPage>;

TEST(PrintedPages, BytesAreLaidOutAsALinePrinterDoes) {
  struct Case {
    const char* name;
    std::string bytes;
    Pages pages;
  };
  // In the overstrike case "x" replaces "a", the blanks leave "b" alone and "d" lands in column 3
  // before the old "e", giving "xb de". In the tab case "c" stands at column 8 and two more tabs
  // put "d" at 24. The ESC case passes its length because of the NUL byte inside, and its literals
  // are split so that the letters after \x1b and \x0f are not read as more hex digits.
  const Case cases[] = {
      {"CR LF ends a line", "one\r\ntwo\r\n\f", {{"one", "two"}}},
      {"LF alone ends a line", "one\ntwo\n\f", {{"one", "two"}}},
      {"one page per form feed, blank ones kept", "a\f\fb\f", {{"a"}, {}, {"b"}}},
      {"text after the last form feed is a page", "a\fb", {{"a"}, {"b"}}},
      {"blank lines after the last form feed are not", "a\f\r\n\r\n", {{"a"}}},
      {"a CR overstrikes; a blank does not erase", "ab  e\rx  d\n", {{"xb de"}}},
      {"a tab goes to the next multiple of 8", "ab\tc\t\td\n", {{"ab      c               d"}}},
      {"backspace steps back; the later mark wins", "a_\b\bxy\n", {{"xy"}}},
      {"ESC and its command byte print nothing", std::string("a\x1b" "Eb\x0f" "c\0d\n", 8),
       {{"abcd"}}},
      {"trailing blanks and foot blank lines go", "a   \n\n\n\f", {{"a"}}},
      {"nothing at all is no page", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plat::printed_pages(c.bytes), c.pages);
  }
}

TEST(PdfLayout, WidthChoosesOrientationAndAWiderReportIsScaledDown) {
  auto layout = [](size_t width) {
    return plat::pdf_layout(Pages{{std::string(width, 'x')}});
  };
  // Portrait holds up to 80 columns. From 81 to 132 the page turns to landscape with one font
  // size, and only beyond 132 does the font shrink.
  EXPECT_FALSE(layout(80).landscape);
  EXPECT_TRUE(layout(81).landscape);
  EXPECT_TRUE(layout(132).landscape);
  EXPECT_EQ(layout(81).font_size, layout(132).font_size);
  EXPECT_LT(layout(200).font_size, layout(132).font_size);
  // The widest line fits between the margins.
  const plat::PdfLayout wide = layout(200);
  // Takes each character as 0.6 of the font size wide, the same pitch read_back uses to find
  // columns.
  EXPECT_LE(200 * 0.6f * wide.font_size, 841.9f - 2 * wide.margin);
}

class SpoolPdfFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping leaves SetUp before dir_ is set, but TearDown still runs, which is why it tests
    // dir_ for being empty before removing anything.
    if (!dbs_test::poppler_present()) GTEST_SKIP() << "pdftotext and pdfinfo (poppler-utils) are not installed";
    char tmpl[] = "/tmp/dbs_spool_pdf_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    ::unsetenv("DBSUITE_PRN");
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  // The pages of `pdf` read back on the grid of `bytes`' layout.
  static std::vector<std::vector<std::string>> read_back(const std::string& pdf,
                                                         const std::string& bytes) {
    // The layout is computed again from the same bytes, so the pitch and margin match those of the
    // written file. Dividing the margin by the pitch gives the number of blank columns at the
    // left, rounded to the nearest whole one. Other bytes could give another font size and shift
    // every column.
    const plat::PdfLayout l = plat::pdf_layout(plat::printed_pages(bytes));
    const float pitch = 0.6f * l.font_size;
    return dbs_test::pdf_page_lines(pdf, pitch, static_cast<size_t>(std::lround(l.margin / pitch)));
  }
  std::string dir_;
};

TEST_F(SpoolPdfFiles, PagesComeBackAsPrinted) {
  const std::string bytes = "  TITLE\r\n\r\nname    amount\r\n\fpage \xe9 2\r\n\f";
  const std::string pdf = dir_ + "/out.pdf";
  std::string error;
  ASSERT_TRUE(plat::write_spool_pdf(bytes, pdf, error)) << error;
  EXPECT_EQ(dbs_test::pdf_page_count(pdf), 2);
  EXPECT_FALSE(dbs_test::pdf_is_landscape(pdf));
  const auto pages = read_back(pdf, bytes);
  ASSERT_EQ(pages.size(), 2u);
  // The empty line between the title and the next line must survive, since only blank lines at the
  // foot of a page are dropped.
  EXPECT_EQ(pages[0], (std::vector<std::string>{"  TITLE", "", "name    amount"}));
  // CP437 0xE9 is the Greek capital theta, which the PDF's Latin font has not: a "?".
  EXPECT_EQ(pages[1], (std::vector<std::string>{"page ? 2"}));
  EXPECT_FALSE(fs::exists(pdf + ".tmp"));
}

TEST_F(SpoolPdfFiles, AnUnwritablePathIsAFailureAndLeavesNothing) {
  std::string error;
  EXPECT_FALSE(plat::write_spool_pdf("x\f", dir_ + "/missing/out.pdf", error));
  EXPECT_FALSE(error.empty());
  // The directory must stay empty: a failed write may leave neither a partial PDF nor a temporary
  // file.
  EXPECT_TRUE(fs::is_empty(dir_));
}

// A run that prints two reports to the printer set to pdf:PATH leaves one PDF with both.
TEST_F(SpoolPdfFiles, APdfPrinterCollectsEveryReportOfTheRun) {
  const std::string pdf = dir_ + "/run.pdf";
  ::setenv("DBSUITE_PRN", ("pdf:" + pdf).c_str(), 1);
  ASSERT_TRUE(plat::device_ready(plat::Device::Printer));
  for (const char* report : {"first\r\n\f", "second\r\n\f"}) {
    // Each report opens and closes the printer by itself, so the second close has to keep the
    // first report's page in the PDF.
    const int h = plat::device_open(plat::Device::Printer);
    ASSERT_GT(h, 0);
    const std::string text = report;
    ASSERT_EQ(plat::dos_write(h, text.data(), text.size()), static_cast<long>(text.size()));
    ASSERT_EQ(plat::device_close(h), 0);
  }
  EXPECT_EQ(dbs_test::pdf_page_count(pdf), 2);
  // Both reports are passed together because the finished PDF has one layout for all its pages.
  const auto pages = read_back(pdf, "first\r\n\fsecond\r\n\f");
  EXPECT_EQ(pages, (std::vector<std::vector<std::string>>{{"first"}, {"second"}}));

  ::setenv("DBSUITE_PRN", "pdf:", 1);
  // A "pdf:" without a path is not ready, and neither is a path in a missing directory; both show
  // before any report is opened.
  EXPECT_FALSE(plat::device_ready(plat::Device::Printer));
  ::setenv("DBSUITE_PRN", ("pdf:" + dir_ + "/missing/x.pdf").c_str(), 1);
  EXPECT_FALSE(plat::device_ready(plat::Device::Printer));
}

}  // namespace
