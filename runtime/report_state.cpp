/*
 * Holds the one report run and carries its text to the output. report_print() sends screen text
 * straight to the pager, while other text collects in pending until report_flush() hands it to the
 * print handle. The pager's row, column and unread count persist between calls, so a line may be
 * printed in pieces.
 */
#include "runtime/report_state.h"

#include <cstring>
#include <string>

#include "program/print_route.h"
#include "sysfiles/dictionary.h"
#include "terminal/field_input.h"
#include "terminal/screen.h"

namespace dbrun {

namespace {

ReportRun g_run;

// The window is full of unread rows: wait for the user before one scrolls away.
void pager_wait(ReportPager& p) {
  dbs::screen_control(24, 1, 0, dbs::kOpClearLine);
  dbs::show_text(24, kPagerPromptColumn, kPagerPrompt);
  char reply[2] = " ";
  dbs::field_input(0, 0, reply, dbs::kFieldSingle | dbs::kFieldNoEcho);
  dbs::screen_control(24, 1, 0, dbs::kOpClearLine);
  p.unread = 0;
}

void pager_new_line(ReportPager& p) {
  p.col = 1;
  if (p.row < kPagerBottom) {
    ++p.row;
  } else {
    // The window has 20 rows (22 - 3 + 1). unread starts at 1, so 19 new lines reach row 22 with a
    // count of 20 and the next one waits before scrolling.
    if (p.unread >= kPagerBottom - kPagerTop + 1) pager_wait(p);
    dbs::screen_control(kPagerTop, kPagerBottom, 0, dbs::kOpScrollUp);
  }
  ++p.unread;
}

void pager_write(ReportPager& p, std::string_view text) {
  std::string run;  // characters for the current row, written in one go
  int run_col = p.col;
  auto flush = [&] {
    if (!run.empty()) dbs::show_text(p.row, run_col, run.c_str());
    run.clear();
  };
  for (char c : text) {
    switch (c) {
      case '\n':
        flush();
        pager_new_line(p);
        run_col = p.col;
        break;
      case '\r':
        flush();
        p.col = 1;
        run_col = 1;
        break;
      case '\f':
      case '\0':
        break;
      default:
        // Characters past the right edge are dropped, but col still counts them until the next
        // line or carriage return.
        if (p.col <= dbs::kScreenCols) run += c;
        ++p.col;
        break;
    }
  }
  flush();
}

}  // namespace

ReportRun& report_run() { return g_run; }

void report_run_reset() { g_run = ReportRun{}; }

void report_print(std::string_view text) {
  ReportRun& r = g_run;
  if (r.destination == dbs::kDestScreen) {
    pager_write(r.pager, text);
    return;
  }
  r.pending.append(text);
  if (r.pending.size() >= kReportBufferSize) report_flush();
}

void report_flush() {
  ReportRun& r = g_run;
  if (r.pending.empty()) return;
  if (!dbs::print_write(r.pending)) r.print_failed = true;
  // Cleared after a failed write too, so that block is not tried again.
  r.pending.clear();
}

std::string report_field_text(int field) {
  const dbs::Dictionary& d = dbs::dictionary();
  // The FieldList ends with its width-0 terminator; entry 0 is the record prefix.
  if (field < 1 || static_cast<size_t>(field) + 1 >= d.fields.size()) return {};
  // With 5 entries only fields 1 to 3 get here, as entry 4 is the terminator.
  const dbs::FieldDesc& f = d.fields[field];
  if (f.buffer == nullptr || f.length == 0) return {};
  return std::string(f.buffer, strnlen(f.buffer, f.length));
}

}  // namespace dbrun
