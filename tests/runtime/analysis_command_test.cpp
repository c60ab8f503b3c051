// Limits and Measure in whole dbrun runs over a small block of the test's own: the summary
// lines over sets of stored values, the texts that are not numbers, the field prompt, and
// the demo's credit limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "sysfiles/screen_format.h"
#include "tests/support/records.h"

namespace records_test {
namespace {

using dbrun_test::RunResult;

constexpr int kReclen = 21;  // prefix 6, KEY 3, VAL 12

class Analysis : public RecordScenario {
 protected:
  // Block TEST with the given VAL texts under the keys K01, K02, ...
  void make_block(const std::vector<std::string>& values) {
    add_block("TEST", {{.number = 1, .name = "KEY", .width = 3, .kind = 'K'},
                       {.number = 2, .name = "VAL", .width = 12, .kind = 'K'}});
    std::vector<std::string> records;
    for (size_t i = 0; i < values.size(); ++i) {
      char key[24];
      std::snprintf(key, sizeof key, "K%02zu", i + 1);
      std::string val = values[i];
      val.resize(12, ' ');
      records.push_back(std::string("Y  0  ") + key + val);
    }
    if (!records.empty()) add_records("TEST", kReclen, 6, 3, records);
    dbs::ScreenFormat s;
    s.header = dbs::make_screen_header("TEST", "MAIN", "");
    s.items.push_back(dbs::make_field_item("TEST", "MAIN", 5, 'V', 7, 28, 1, 7, 5));
    s.items.push_back(dbs::make_field_item("TEST", "MAIN", 10, 'V', 8, 28, 2, 8, 5));
    add_screen(s);
  }
  RunResult dbrun(const std::string& keys) {
    dbrun_test::CallBlockFields cb;
    cb.block = "TEST1";
    cb.screen = "MAIN";
    return run_with_call_block("dbrun", cb, keys);
  }
  // The command over every record, VAL measured, snapshot at the summary.
  RunResult every(char command) {
    return dbrun(std::string(1, command) + "!{ENTER}T{ENTER}X{ENTER}{SNAP}{ENTER}{F10}");
  }
};

std::string limits_line(double lo, double hi) {
  char line[96];
  std::snprintf(line, sizeof line, "Minimum value found = %15.2f; Maximum value = %15.2f", lo, hi);
  return line;
}

struct MeasureLines {
  std::string row23, row24;
};
MeasureLines measure_lines(double total, double average, long count) {
  char a[48], b[48], c[48];
  std::snprintf(a, sizeof a, "Grand total = %15.2f;", total);
  std::snprintf(b, sizeof b, "Average value = %15.2f;", average);
  std::snprintf(c, sizeof c, "Total # records = %6ld", count);
  std::string row23 = a;
  row23.resize(40, ' ');
  row23 += b;
  return {row23, c};
}

constexpr const char* kNoRecords = "No records found which meet specified criteria.";

struct ValuesCase {
  const char* name;
  std::vector<std::string> values;
  double lo, hi, total;
  long count;
};

class AnalysisOfValues : public Analysis, public ::testing::WithParamInterface<ValuesCase> {};

TEST_P(AnalysisOfValues, SummaryLines) {
  const ValuesCase& c = GetParam();
  make_block(c.values);
  RunResult limits = every('L');
  ASSERT_EQ(limits.exit_code, 0) << limits.err;
  if (c.values.empty()) {
    EXPECT_EQ(limits.row(0, 23).substr(16, 47), kNoRecords) << limits.row(0, 23);
  } else {
    EXPECT_EQ(limits.row(0, 23).substr(1, 70), limits_line(c.lo, c.hi));
  }
  EXPECT_EQ(limits.row(0, 24).substr(24, 33), "Tap ENTER when ready to continue.");
  RunResult measure = every('M');
  ASSERT_EQ(measure.exit_code, 0) << measure.err;
  const MeasureLines want = measure_lines(c.total, c.count ? c.total / c.count : 0, c.count);
  EXPECT_EQ(measure.row(0, 23).substr(0, want.row23.size()), want.row23);
  EXPECT_EQ(measure.row(0, 24).substr(0, want.row24.size()), want.row24);
  EXPECT_EQ(measure.row(0, 24).substr(40, 33), "Tap ENTER when ready to continue.");
  EXPECT_EQ(check(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Sets, AnalysisOfValues,
    ::testing::Values(
        ValuesCase{"none", {}, 0, 0, 0, 0},
        ValuesCase{"mixed", {"   10.00", "  -12.50", "      +3", "     100"}, -12.5, 100, 100.5, 4},
        // A blank field is a 0: counted, and the smallest value here.
        ValuesCase{"blank", {"       5", "        ", "      20"}, 0, 20, 25, 3},
        // Every value negative: the maximum is one of them, not 0.
        ValuesCase{"negative", {"  -3.25", "     -7", "    -1.5"}, -7, -1.5, -11.75, 3},
        // Every value above 999999999.99: the minimum is one of them.
        ValuesCase{"large", {" 12345678901", " 99999999999"}, 12345678901.0, 99999999999.0,
                   112345678900.0, 2}),
    [](const ::testing::TestParamInfo<ValuesCase>& info) { return std::string(info.param.name); });

// A text that is not a number ends the command at once with E004: no summary, no prompt,
// the command bar back.
class AnalysisOfBadText : public Analysis, public ::testing::WithParamInterface<const char*> {};

TEST_P(AnalysisOfBadText, EndsTheCommandWithE004) {
  make_block({"       1", GetParam(), "       2"});
  for (char command : {'L', 'M'}) {
    SCOPED_TRACE(command);
    RunResult r =
        dbrun(std::string(1, command) + "!{ENTER}T{ENTER}X{ENTER}{SNAP}{ENTER}{SNAP}{F10}");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_GE(r.snaps.size(), 2u);
    EXPECT_NE(r.row(0, 24).find("The measured field is not a number"), std::string::npos)
        << r.row(0, 24);
    EXPECT_EQ(r.dump.find("Tap ENTER when ready"), std::string::npos);
    EXPECT_EQ(r.dump.find("Minimum value found"), std::string::npos);
    EXPECT_EQ(r.dump.find("Grand total"), std::string::npos);
    EXPECT_NE(r.row(1, 24).find("Add Change"), std::string::npos) << r.row(1, 24);
  }
  EXPECT_EQ(check(), 0);
}

INSTANTIATE_TEST_SUITE_P(Texts, AnalysisOfBadText,
                         ::testing::Values("     12-", "   1.2.3", "    12 3"));

TEST_F(Analysis, FieldPromptSaysFinallyOnlyAfterCriteriaAndAsksAgainWithE002) {
  make_block({"       1", "       2"});
  // '!': the short prompt; every field passed: E002 and the prompt again.
  RunResult r = dbrun("M!{ENTER}T{SNAP}{ENTER}{ENTER}{SNAP}{ENTER}{SNAP}{ENTER}X{ENTER}{SNAP}{ENTER}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_GE(r.snaps.size(), 4u);
  EXPECT_EQ(r.row(0, 23).substr(28, 23), "Enter an X in the field");
  EXPECT_EQ(r.row(0, 24).substr(26, 28), "which you want to measure...");
  EXPECT_NE(r.row(1, 24).find("No field was chosen"), std::string::npos) << r.row(1, 24);
  EXPECT_EQ(r.row(2, 23).substr(28, 23), "Enter an X in the field");
  EXPECT_NE(r.row(3, 24).find("Total # records =      2"), std::string::npos) << r.row(3, 24);

  // A criterion on the key: the long prompt, and only the selected record measured.
  RunResult c = dbrun("M={ENTER}TK02{ENTER}LS{SNAP}{ENTER}X{ENTER}{SNAP}{ENTER}{F10}");
  ASSERT_EQ(c.exit_code, 0) << c.err;
  EXPECT_EQ(c.row(0, 23).substr(23, 32), "Finally, enter an X in the field");
  EXPECT_NE(c.row(1, 24).find("Total # records =      1"), std::string::npos) << c.dump;
  EXPECT_EQ(check(), 0);
}

// The demo's customers: Limits and Measure of the credit limits against the stored records.
TEST_F(Analysis, DemoCreditLimits) {
  double lo = 1e300, hi = -1e300, total = 0;
  long count = 0;
  for (const std::string& rec : read_records(data_path("CUST"), kCustReclen)) {
    if (rec.substr(1, 3) != "  0") continue;
    const double v = std::stod(rec.substr(kCustCredit, 10));
    lo = std::min(lo, v);
    hi = std::max(hi, v);
    total += v;
    ++count;
  }
  ASSERT_GT(count, 0);
  const std::string to_credit = "{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}X{ENTER}";
  RunResult l = run_with_call_block("dbrun", customers("MAIN"),
                                    "L!{ENTER}T" + to_credit + "{SNAP}{ENTER}{F10}");
  ASSERT_EQ(l.exit_code, 0) << l.err;
  EXPECT_EQ(l.row(0, 23).substr(1, 70), limits_line(lo, hi)) << l.dump;
  RunResult m = run_with_call_block("dbrun", customers("MAIN"),
                                    "M!{ENTER}T" + to_credit + "{SNAP}{ENTER}{F10}");
  ASSERT_EQ(m.exit_code, 0) << m.err;
  const MeasureLines want = measure_lines(total, total / count, count);
  EXPECT_EQ(m.row(0, 23).substr(0, want.row23.size()), want.row23);
  EXPECT_EQ(m.row(0, 24).substr(0, want.row24.size()), want.row24);
  EXPECT_EQ(check(), 0);
}

}  // namespace
}  // namespace records_test
