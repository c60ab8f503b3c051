/*
 * Prints a run's exceptions as fixed-width text through the print handle shared with print_route.
 * exception_report picks one of three writers by code; each builds its text with format and passes
 * it to write_or_fail, which ends the operation when the write fails. The heading has to come
 * first, since it is the step that moves a screen or empty destination to the spool file; lines
 * and trailer go to whatever handle is then current. The trailer reads the tally as the caller
 * left it and does not clear it.
 */
#include "program/exception_report.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "sysfiles/call_block.h"
#include "storage/fatal.h"
#include "program/print_route.h"
#include "platform/clock.h"
#include "platform/dosfile.h"

namespace dbs {

namespace {

constexpr int kRuleWidth = 76;

const char* or_empty(const char* s) { return s == nullptr ? "" : s; }

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Measures first, then prints: the first vsnprintf returns the length, the second fills a string
// of that size. The first pass uses up its argument list, hence the copy. A zero or negative
// length gives an empty string.
std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, args);
  va_end(args);
  return out;
}

void write_or_fail(const std::string& text) {
  if (!print_write(text)) fatal(kFatalPrint);
}

std::string rule() { return std::string(kRuleWidth, '-'); }

// The screen cannot take the report: it goes to the port's spool file instead.
void route_to_spool() {
  PrintState& ps = print_state();
  if (ps.destination != kDestScreen && ps.destination != kDestNone) return;
  close_print_handle();
  // Set before the steps that can fail, so that the print error names the spool file as its
  // target.
  ps.destination = kDestSpool;
  ps.handle = 0;
  if (device_ready(kDestSpool) != 0) fatal(kFatalPrint);
  std::string name = cb_system_dir() + "P" + cb_port();
  while (!name.empty() && name.back() == ' ') name.pop_back();
  int h = plat::dos_open_append(name + ".PRT");
  if (h <= 0) fatal(kFatalPrint);
  ps.handle = h;
  ps.handle_is_device = false;
}

void write_heading(const char* process_name) {
  route_to_spool();
  plat::DosDateTime now = plat::clock_now();
  char time_text[16];
  // The remainders hold each part to two digits: 9:05:07 becomes "09:05:07", which fits the
  // buffer.
  std::snprintf(time_text, sizeof time_text, "%02d:%02d:%02d", now.hour % 100,
                now.minute % 100, now.second % 100);
  std::string out;
  out += format("\n\f\n\n\n  %s/%s/%-11s", cb_month().c_str(), cb_day().c_str(),
                cb_year().c_str());
  out += "SUMMARY OF INTERACTIVE PROCESSING OPERATION";
  out += format("%16s\n\n  %s-%-13s", time_text, cb_prefix().c_str(), cb_block_id().c_str());
  out += format("PROCESS: %-40s%8s%c)\n\n\n  ", or_empty(process_name), "(P",
                process_tally().subcommand);
  out += rule();
  out += format("\n%8s%14s%11s%10s%33s", "FILE", "RECORD", "ERROR", "FIELD", "ERROR");
  out += format("\n%8s%12s%13s%10s%21s%12s\n  ", "NAME", "ID", "FIELD", "VALUE", "PROBLEM",
                "LEVEL");
  out += rule();
  out += "\n";
  write_or_fail(out);
}

void write_trailer() {
  const ProcessTally& t = process_tally();
  std::string out = "\n\n\n  " + rule();
  out += format("\n    RECORDS READ = %ld     RECORDS PROCESSED = %ld", t.read_count,
                t.processed_count);
  out += format("     EXCEPTIONS = %d\n  ", t.exception_count);
  out += rule();
  write_or_fail(out);
}

void write_line(int code, const char* file, const char* record, const char* field,
                const char* value, const char* text, char level) {
  const char* problem = code == kExceptionNonNumeric ? "NON-NUMERIC DATA"
                        : code == kExceptionNotOnFile ? "RECORD NOT ON FILE"
                                                      : or_empty(text);
  // In each column the precision cuts and the width pads: an 18-character record ID loses its last
  // three characters, while "AB" gets 13 blanks after it.
  write_or_fail(format("   %-7.7s  %-15.15s  %-3.3s  %-15.15s  %-20.20s  %c\n", or_empty(file),
                       or_empty(record), or_empty(field), or_empty(value), problem, level));
}

}  // namespace

ProcessTally& process_tally() {
  static ProcessTally tally;
  return tally;
}

// Assigns into the one instance, so references already taken from process_tally stay valid and see
// the cleared counts.
void process_tally_reset() { process_tally() = ProcessTally{}; }

void exception_report(int code, const char* a, const char* b, const char* c, const char* d,
                      const char* text, char level) {
  switch (code) {
    case kExceptionHeading:
      write_heading(a);
      break;
    case kExceptionTrailer:
      write_trailer();
      break;
    default:
      write_line(code, a, b, c, d, text, level);
      break;
  }
}

}  // namespace dbs
