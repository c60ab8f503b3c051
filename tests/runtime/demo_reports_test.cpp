// The demo's report formats, run by the report writer over the demo's own records: each
// loads, names fields of its block with the right item kind, and ends with the totals the
// records add up to.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "program/print_route.h"
#include "program/program_reset.h"
#include "runtime/report_run.h"
#include "runtime/report_state.h"
#include "storage/ixfile.h"
#include "sysfiles/call_block.h"
#include "sysfiles/dictionary.h"
#include "sysfiles/named_file.h"
#include "sysfiles/report_format.h"
#include "platform/spool_pdf.h"
#include "tests/support/pdf_text.h"

namespace dbrun {
namespace {

class DemoReports : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/dbs_demo_reports_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    std::string cmd = std::string("'") + DBSUITE_BIN_DIR + "/dbtool' demo '" + root_ +
                      "/inst' >/dev/null 2>&1";
    demo_made_ = std::system(cmd.c_str()) == 0;
  }
  static void TearDownTestSuite() {
    if (!root_.empty()) std::filesystem::remove_all(root_);
  }

  void SetUp() override {
    if (!demo_made_) GTEST_SKIP() << "dbtool must be built to lay out the demo installation";
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(root_ + "/inst");
    dbs::reset_program_state();
    report_run_reset();
    dbs::set_cb_system_dir("SYS\\");
    dbs::set_cb_port("01");
    dbs::set_cb_user_name("DEMO");
  }

  void TearDown() override {
    if (!demo_made_) return;
    report_run_reset();
    dbs::free_dictionary();
    dbs::reset_program_state();
    std::filesystem::current_path(old_cwd_);
  }

  // Runs report `name` of `block` over every record of the block in key order to the spool
  // file and returns the file's bytes; `fields` gets the record kinds of the items' fields.
  std::string run(const char* block, const char* name) {
    std::string error;
    dbs::set_cb_block_id(std::string(block) + "   ");
    EXPECT_TRUE(dbs::load_dictionary_quiet(block, error)) << error;
    dbs::Dictionary& d = dictionary_ref();
    dbs::IxFile formats;
    dbs::open_named_file(dbs::kReportFormatCode, formats, dbs::kReportFormatRecordLength,
                         dbs::kReportFormatKeyLength, "TXT", "ISI");
    dbs::ReportFormat format;
    EXPECT_EQ(dbs::read_report_format(formats, block, name, format),
              dbs::ReportReadResult::kFound);
    dbs::close_indexed(formats);
    for (const auto& rec : format.records) {
      if (rec.kind[0] != 'V' && rec.kind[0] != 'O') continue;
      const int field = dbs::rf_number(rec.number);
      EXPECT_EQ(rec.kind[0] == 'V', dbs::is_stored_kind(d.fields[field].kind))
          << name << " field " << field;
    }

    ReportRun& r = report_run();
    std::snprintf(r.name, sizeof r.name, "%-6.6s", name);
    r.destination = dbs::kDestSpool;
    r.sequence_check = 'N';
    EXPECT_EQ(dbs::open_print_dest(dbs::kDestScreen, dbs::kDestSpool), 0);
    EXPECT_EQ(report_take_format(format), ReportTake::kTaken);
    r.sequence_check = 'N';  // as after a Y to the sequence check: the records are in key order
    dbs::open_named_file(d.block_code, d.data_file, d.record_length, d.key_length, "TXT",
                         "ISI");
    while (dbs::read_next(d.data_file, d.fields.data()) == 0) report_record();
    end_report();
    dbs::close_print_handle();
    dbs::close_indexed(d.data_file);
    dbs::free_dictionary();

    std::ifstream in("SYS/P01.Prt", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::filesystem::remove("SYS/P01.Prt");
    return ss.str();
  }

  static dbs::Dictionary& dictionary_ref() { return dbs::dictionary(); }

  static std::string root_;
  static bool demo_made_;
  std::filesystem::path old_cwd_;
};

std::string DemoReports::root_;
bool DemoReports::demo_made_ = false;

TEST_F(DemoReports, EachReportRunsOverItsBlockAndEndsWithItsTotals) {
  struct Case {
    const char* block;
    const char* name;
    std::vector<std::string> lines;  // texts the report must hold
  };
  const Case cases[] = {
      {"CUST", "CLIST", {"  CUSTOMERS LISTED:    300", "END OF REPORT # -CUST     (CLIST )"}},
      {"ORDL", "BYCUST", {"CUSTOMERS", "GRAND TOTAL", "(BYCUST)"}},
      {"ORDL", "PARTS", {"ORDER LINES         2,972", "UNITS ORDERED"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = run(c.block, c.name);
    for (const std::string& line : c.lines) {
      EXPECT_NE(out.find(line), std::string::npos)
          << line << "\n" << out.substr(out.size() > 1500 ? out.size() - 1500 : 0);
    }
    EXPECT_EQ(out.back(), '\f');
  }
}

// Each demo report printed to a PDF reads back line for line as the spool file, one page per
// form feed, the 132-column report on landscape pages.
TEST_F(DemoReports, EachReportPrintedToAPdfReadsBackAsItsSpoolFile) {
  if (!dbs_test::poppler_present()) GTEST_SKIP() << "pdftotext and pdfinfo (poppler-utils) are not installed";
  struct Case {
    const char* block;
    const char* name;
    bool landscape;
  };
  const Case cases[] = {{"CUST", "CLIST", false}, {"ORDL", "BYCUST", false}, {"ORDL", "PARTS", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string spool = run(c.block, c.name);
    const std::string pdf = std::string(c.name) + ".pdf";
    std::string error;
    ASSERT_TRUE(plat::write_spool_pdf(spool, pdf, error)) << error;
    const long form_feeds = std::count(spool.begin(), spool.end(), '\f');
    EXPECT_EQ(dbs_test::pdf_page_count(pdf), form_feeds);
    EXPECT_EQ(dbs_test::pdf_is_landscape(pdf), c.landscape);
    const plat::PdfLayout layout = plat::pdf_layout(plat::printed_pages(spool));
    const float pitch = 0.6f * layout.font_size;
    auto pages =
        dbs_test::pdf_page_lines(pdf, pitch, static_cast<size_t>(std::lround(layout.margin / pitch)));
    // The spool's pages and lines as they stand, CR LF and trailing blanks off. A text
    // extractor cannot see the blank lines at the head of a page, so those go on both sides.
    std::vector<std::vector<std::string>> expected(1);
    std::string line;
    for (char ch : spool) {
      if (ch == '\r') continue;
      if (ch == '\n' || ch == '\f') {
        line.erase(line.find_last_not_of(' ') + 1);
        if (!line.empty() || !expected.back().empty()) expected.back().push_back(line);
        line.clear();
        if (ch == '\f') expected.emplace_back();
      } else {
        line += ch;
      }
    }
    expected.pop_back();  // the report ends with a form feed
    for (auto* side : {&expected, &pages}) {
      for (auto& page : *side) {
        while (!page.empty() && page.front().empty()) page.erase(page.begin());
        while (!page.empty() && page.back().empty()) page.pop_back();
      }
    }
    ASSERT_EQ(pages.size(), expected.size());
    for (size_t p = 0; p < pages.size(); ++p) {
      SCOPED_TRACE(p + 1);
      EXPECT_EQ(pages[p], expected[p]);
    }
    std::filesystem::remove(pdf);
  }
}

}  // namespace
}  // namespace dbrun
