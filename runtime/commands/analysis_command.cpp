/*
 * Measures one numeric field over the records a scan selects. run_analysis takes the file, the
 * criteria and the field in turn, then the scan calls limits_record or measure_record for the
 * records, and finish_seek receives the matching summary. The running figures live in the shared
 * seek state, while the chosen field and the first-value flag live in a static AnalysisState.
 */
#include "runtime/commands/analysis_command.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/data_entry.h"
#include "runtime/field_edits.h"
#include "storage/fatal.h"
#include "sysfiles/call_block.h"
#include "sysfiles/dictionary.h"
#include "sysfiles/messages.h"
#include "terminal/screen.h"

namespace dbrun {

namespace {

constexpr const char* kPromptTail = "nter an X in the field";
constexpr const char* kPromptSecond = "which you want to measure...";
constexpr const char* kNoRecordsLine = "No records found which meet specified criteria.";

// The field being measured and, for Limits, whether a value has been taken yet.
struct AnalysisState {
  // Zero stands for no field chosen; prepare_analysis returns only with another value.
  int field = 0;
  bool measured_any = false;
};

AnalysisState& analysis() {
  static AnalysisState state;
  return state;
}

// The measured value of the current record; ends the command with E004 when it is not a
// number.
double measured_value() {
  const dbs::FieldDesc& f = dbs::dictionary().fields[static_cast<size_t>(analysis().field)];
  // Works on a copy of exactly the field's length, so normalizing does not alter the record's own
  // buffer.
  std::string text(f.buffer, f.length);
  if (!normalize_number(text)) {
    // The subsets are released and the command is closed before fatal, because control does not
    // come back here afterwards.
    release_subsets();
    end_of_command();
    dbs::show_message("E004", dbs::cb_user_name());
    dbs::fatal(dbs::kFatalBackToCommand);
  }
  return std::strtod(text.c_str(), nullptr);
}

void show_number(int row, int col, const char* label, const char* format, double value) {
  char line[96];
  std::snprintf(line, sizeof line, format, value);
  dbs::show_text(row, col, (std::string(label) + line).c_str());
}

}  // namespace

// The width is preserved for blank text: four blanks become three blanks and "0", and an empty
// text becomes "0". Other text is handed over as writable data, since the test may change it in
// place.
bool normalize_number(std::string& text) {
  if (text.find_first_not_of(' ') == std::string::npos) {
    const size_t width = text.empty() ? 1 : text.size();
    text.assign(width - 1, ' ');
    text += '0';
    return true;
  }
  return dbs::is_number_text(text.data(), static_cast<int>(text.size()));
}

void prepare_analysis() {
  const SeekState& s = seek_state();
  // Reads the criteria already entered, so enter_criteria has to run before this.
  const bool every = s.criteria.count > 0 && s.criteria.items[0].op == '!';
  for (;;) {
    // Each round starts from a fresh state, which also clears the first-value flag left by an
    // earlier Limits.
    analysis() = AnalysisState{};
    dbs::screen_control(23, 1, 0, dbs::kOpClearBelow);
    if (every) {
      dbs::show_text(23, 29, (std::string("E") + kPromptTail).c_str());
    } else {
      dbs::show_text(23, 24, (std::string("Finally, e") + kPromptTail).c_str());
    }
    dbs::show_text(24, 27, kPromptSecond);
    std::string typed;
    const int field = choose_target_field(typed);
    dbs::screen_control(23, 1, 0, dbs::kOpClearBelow);
    if (field != 0) {
      analysis().field = field;
      return;
    }
    dbs::show_message("E002", dbs::cb_user_name());
  }
}

// Here total_accumulator holds the minimum and second_accumulator the maximum. Values 5, 3 and 9
// give 5 and 5, then 3 and 5, then 3 and 9. Starting from zero instead would report a minimum of 0
// that no record has.
ScanStep limits_record(const char* /*key_text*/) {
  const double x = measured_value();
  SeekState& s = seek_state();
  AnalysisState& a = analysis();
  if (!a.measured_any) {
    s.total_accumulator = x;
    s.second_accumulator = x;
    a.measured_any = true;
    return ScanStep::kContinue;
  }
  if (x < s.total_accumulator) s.total_accumulator = x;
  if (x > s.second_accumulator) s.second_accumulator = x;
  return ScanStep::kContinue;
}

// Adds to whatever the seek state holds, so the count and total must be zero when the scan starts.
ScanStep measure_record(const char* /*key_text*/) {
  const double x = measured_value();
  SeekState& s = seek_state();
  ++s.selected_count;
  s.total_accumulator += x;
  return ScanStep::kContinue;
}

void limits_summary() {
  const SeekState& s = seek_state();
  if (!analysis().measured_any) {
    dbs::show_text(23, 17, kNoRecordsLine);
    return;
  }
  char line[96];
  std::snprintf(line, sizeof line, "Minimum value found = %15.2lf; Maximum value = %15.2lf",
                s.total_accumulator, s.second_accumulator);
  dbs::show_text(23, 2, line);
}

void measure_summary() {
  SeekState& s = seek_state();
  // The test avoids dividing by zero when nothing was selected; three records totalling 12 give an
  // average of 4.
  if (s.selected_count != 0) s.second_accumulator = s.total_accumulator / s.selected_count;
  show_number(23, 1, "Grand total = ", "%15.2lf;", s.total_accumulator);
  show_number(23, 41, "Average value = ", "%15.2lf;", s.second_accumulator);
  char line[48];
  std::snprintf(line, sizeof line, "Total # records = %6ld", static_cast<long>(s.selected_count));
  dbs::show_text(24, 1, line);
}

namespace {

void run_analysis(const char* key_text, RecordAction action, void (*summary)()) {
  // Lives until the function returns, so it spans the early return as well as the whole scan.
  SeekCommand guard;
  if (choose_seek_file() != 0) return;
  enter_criteria();
  prepare_analysis();
  show_banner();
  run_scan(key_text, action);
  finish_seek(summary);
}

}  // namespace

void limits_command(const char* key_text) { run_analysis(key_text, limits_record, limits_summary); }

void measure_command(const char* key_text) {
  run_analysis(key_text, measure_record, measure_summary);
}

}  // namespace dbrun
