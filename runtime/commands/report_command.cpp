/*
 * Runs the report query: the file and criteria are chosen, a stored report format is loaded, the
 * scan hands its records to the report, and the run leaves through dbs::fatal with a code that
 * depends on the destination. Loading is a series of attempts, in which a refusal shows its
 * message and throws AttemptFailed, and load_report_format() counts these until its limit. The
 * answers collect in report_run(), which the later steps read, so the format must be loaded before
 * the banners and the scan. The format file stays open from the first attempt until one succeeds
 * or the last fails.
 */
#include "runtime/commands/report_command.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/text.h"
#include "program/print_route.h"
#include "runtime/report_run.h"
#include "runtime/report_state.h"
#include "runtime/runtime_state.h"
#include "storage/fatal.h"
#include "sysfiles/call_block.h"
#include "sysfiles/dictionary.h"
#include "sysfiles/messages.h"
#include "sysfiles/named_file.h"
#include "sysfiles/report_format.h"
#include "terminal/field_input.h"
#include "terminal/screen.h"

namespace dbrun {

namespace {

constexpr int kListKey = 5;  // F5 at the name asks for the list of reports

// Carries no data: whatever message the user needs was shown before the throw, so the catch has
// only to count.
struct AttemptFailed {};

[[noreturn]] void fail_with(const char* code, const std::string& extra) {
  dbs::show_message(std::string_view(code), std::string_view(extra));
  throw AttemptFailed{};
}

void clear_row24() { dbs::screen_control(24, 1, 0, dbs::kOpClearLine); }

// Fills the buffer with blanks to the full name width plus the terminating zero, so `buf` needs
// kReportNameWidth + 1 bytes. The password check relies on this padding.
void blank_name(char* buf) {
  std::snprintf(buf, kReportNameWidth + 1, "%*s", kReportNameWidth, "");
}

// Waits until the user types ENTER.
void wait_enter() {
  for (;;) {
    char reply[2] = " ";
    if (dbs::field_input(0, 0, reply, dbs::kFieldSingle | dbs::kFieldNoEcho) == -1) return;
  }
}

// The list of F5: the block's reports from the name typed so far on, one at a time. Returns
// true with `name` (and `password` for a protected report) when the user took one.
bool browse_reports(dbs::IxFile& file, const std::string& block, char* name, char* password) {
  dbs::ReportFormatRecord rec;
  dbs::report_format_clear(rec);
  dbs::FieldDesc fields[dbs::kRfFieldListSize];
  dbs::report_format_fields(rec, fields);
  // The same key, with number 1, under which attempt() reads the header.
  const std::string key = dbs::report_format_key(block, name, 1);
  clear_row24();
  dbs::show_text(24, 27, "Use Report ");
  // A report under exactly the name typed is offered first; read_next goes on after it.
  bool have = dbs::read_by_key(file, fields, key.c_str()) == 0;
  if (!have) have = dbs::read_next(file, fields) == 0;
  for (; have; have = dbs::read_next(file, fields) == 0) {
    // The walk follows key order, so the first record of another block ends the list.
    if (std::string_view(rec.block_id, dbs::kRfBlockWidth) != block) break;
    // Records of another kind share the file and are passed over.
    if (rec.kind[0] != 'R') continue;
    dbs::set_attr_flags(dbs::kAttrReverse);
    dbs::show_text(24, 38, rec.name);
    dbs::set_attr_flags(0);
    dbs::show_text(0, 0, "?   ");
    // The answer starts as N, so anything but a Y moves on to the next report.
    char reply[2] = "N";
    dbs::field_input(0, 0, reply, dbs::kFieldSingle | dbs::kFieldUpper | dbs::kFieldRestore);
    if (reply[0] != 'Y') continue;
    std::memcpy(name, rec.name, kReportNameWidth);
    // An unprotected report asks nothing; `password` keeps the blanks attempt() put there, which
    // match the blank one in the record.
    if (!plat::is_blank_text(rec.password, dbs::kRfPasswordWidth)) {
      clear_row24();
      dbs::show_text(24, 30, "Password: ");
      dbs::field_input(0, 0, password, dbs::kFieldNoEcho);
    }
    clear_row24();
    return true;
  }
  return false;
}

// One attempt: the name and password, the header checks, the items.
void attempt(RuntimeState& rt, bool first) {
  ReportRun& r = report_run();
  // Padded with blanks because browse_reports() compares it with the fixed-width block field of
  // the record.
  const std::string block = (dbs::cb_block_id() + "    ").substr(0, dbs::kRfBlockWidth);
  dbs::fkey_bind_abandon(kListKey);
  // Cleared so that an F5 from an earlier attempt does not open the list again.
  dbs::fkey_table()[kListKey].pressed = false;
  blank_name(r.name);
  blank_name(r.password);
  clear_row24();
  dbs::show_text(24, 17, "Enter Report Format Name & Password: ");
  dbs::field_input(0, 0, r.name, 0);
  dbs::show_text(0, 0, " ");
  const bool browsing = dbs::fkey_table()[kListKey].pressed;
  // After F5 the password prompt is skipped, since the list asks for it once a protected report is
  // taken.
  if (!browsing) dbs::field_input(0, 0, r.password, dbs::kFieldNoEcho);
  clear_row24();
  dbs::fkey_unbind(kListKey);

  // Later attempts reuse the open file; it is closed below on success, or by load_report_format()
  // when the attempts run out.
  if (first) {
    dbs::open_named_file(dbs::kReportFormatCode, rt.report_file,
                         dbs::kReportFormatRecordLength, dbs::kReportFormatKeyLength, "TXT",
                         "ISI");
  }
  // Leaving the list without taking a report counts as a failed attempt, without a further
  // message.
  if (browsing && !browse_reports(rt.report_file, block, r.name, r.password)) {
    throw AttemptFailed{};
  }

  dbs::ReportFormatRecord header;
  dbs::report_format_clear(header);
  dbs::FieldDesc fields[dbs::kRfFieldListSize];
  dbs::report_format_fields(header, fields);
  const std::string key = dbs::report_format_key(block, r.name, 1);
  if (dbs::read_by_key(rt.report_file, fields, key.c_str()) != 0) {
    fail_with("E024", dbs::cb_user_name());
  }
  // A report taken from the list passes through here as well, so this one comparison covers both
  // ways of naming it. It takes the full width, trailing blanks included.
  if (std::memcmp(header.password, r.password, kReportNameWidth) != 0) fail_with("A001", "");
  if (header.kind[0] != 'R') fail_with("E028", dbs::cb_user_name());

  // Runs once the header is accepted and before the items are read; an attempt that fails on the
  // items and is repeated runs it again.
  if (auto start = dbs::runtime_hooks().report_start; start != nullptr) start();
  dbs::ReportFormat format;
  if (dbs::read_report_format(rt.report_file, block, r.name, format) !=
      dbs::ReportReadResult::kFound) {
    fail_with("E024", dbs::cb_user_name());
  }
  switch (report_take_format(format)) {
    case ReportTake::kTooMany:
      fail_with("A019", "");
    case ReportTake::kNoItems:
      fail_with("A017", dbs::cb_user_name());
    case ReportTake::kTaken:
      break;
  }
  dbs::close_indexed(rt.report_file);
}

void ask_title(ReportRun& r) {
  std::snprintf(r.title, sizeof r.title, "%*s", kReportTitleWidth, "");
  dbs::screen_control(23, 21, 0, dbs::kOpClearLine);
  dbs::show_text(23, 21, "Enter desired report title (centered): ");
  // The arrows fill columns 18-19 and 60-61, which leaves columns 20 to 59 for the title.
  dbs::show_text(24, 18, "->");
  dbs::show_text(24, 60, "<-");
  dbs::field_input(24, 20, r.title, 0);
  dbs::screen_control(23, 1, 0, dbs::kOpClearBelow);
}

void ask_paper(ReportRun& r) {
  // Paper matters only for the two printer destinations; any other asks nothing.
  if (r.destination != dbs::kDestParallel && r.destination != dbs::kDestSerial) return;
  if (r.form_size != 3) {
    dbs::show_text(24, 19, r.form_size == 2 ? "Tap ENTER when 11 x 14 paper is mounted..."
                                            : "Tap ENTER when 8.5 x 11 paper is mounted...");
    wait_enter();
    clear_row24();
    return;
  }
  for (;;) {
    clear_row24();
    dbs::show_text(24, 19, "Tap ENTER when special forms are mounted...");
    wait_enter();
    // Prints a mark at the left margin for judging the position of the forms; the carriage return
    // alone does not advance the paper. It is flushed so that it is out before the question, and
    // an N repeats the whole round.
    report_print("+\r");
    report_flush();
    char reply[2] = " ";
    do {
      clear_row24();
      dbs::show_text(24, 20, "Are the special forms mounted correctly? ");
      reply[0] = ' ';
      dbs::field_input(0, 0, reply, dbs::kFieldSingle | dbs::kFieldUpper);
    } while (reply[0] != 'Y' && reply[0] != 'N');
    clear_row24();
    if (reply[0] == 'Y') return;
  }
}

}  // namespace

void load_report_format() {
  RuntimeState& rt = runtime_state();
  ReportRun& r = report_run();
  r.destination = dbs::print_state().destination;
  r.command = rt.current_command;
  r.subcommand = rt.subcommand;
  for (int attempts = 0;;) {
    // Only AttemptFailed is caught, so any other exception leaves at once without using up an
    // attempt. If the limit were 3, the third failure would make `++attempts < 3` false and fall
    // through to the refusal below.
    try {
      attempt(rt, attempts == 0);
      break;
    } catch (const AttemptFailed&) {
      if (++attempts < kReportAttempts) continue;
    }
    dbs::set_cb_status(kStatusNoReportOk);
    clear_row24();
    dbs::show_text(24, 11, ("Please contact System Control for access authority, " +
                            dbs::cb_user_name()).c_str());
    dbs::screen_control(24, 1, 0, dbs::kOpPause | dbs::kOpClearLine);
    dbs::close_indexed(rt.report_file);
    dbs::fatal(dbs::kFatalReportEnd);
  }
  // Title and paper wait until a format is accepted, so a refused user is never asked for them.
  if (r.needs_title) ask_title(r);
  ask_paper(r);
  const plat::DosDateTime now = plat::clock_now();
  char buf[16];
  // The remainders keep each part to two digits, as in "09:05:07".
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", now.hour % 100, now.minute % 100,
                now.second % 100);
  r.start_time = buf;
}

ScanStep report_record_action(const char* /*key_text*/) {
  // A false result stops the scan early. The report is closed here because this way out does not
  // reach finish_seek() in report_command().
  if (!report_record()) {
    end_report();
    dbs::fatal(dbs::kFatalRedraw);
  }
  // Keeps the scan's own count equal to the report's after each record.
  seek_state().selected_count = static_cast<int32_t>(report_run().selected);
  return ScanStep::kContinue;
}

void report_command(const char* key_text) {
  SeekCommand guard;
  if (choose_seek_file() != 0) return;
  enter_criteria();
  load_report_format();
  show_banner();
  report_banner();
  run_scan(key_text, report_record_action);
  // The report's closing is handed to finish_seek() as its end step, the counterpart of the early
  // end in report_record_action().
  finish_seek(end_report);
  dbs::fatal(report_run().destination == dbs::kDestScreen ? dbs::kFatalRedraw
                                                          : dbs::kFatalBackToCommand);
}

}  // namespace dbrun
