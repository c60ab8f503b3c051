/*
 * Runs a numbered process over the records of a scan. prepare_process settles the number and name,
 * which the later steps read from the two variables below, and calls the start routine;
 * process_record then calls the record routine for each record handed to it, and finish_process
 * the end routine. A process may lack any of these routines: the scan and the counts work without
 * them.
 */
#include "runtime/commands/process_command.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "program/exception_report.h"
#include "runtime/process_routines.h"
#include "runtime/runtime_state.h"
#include "storage/fatal.h"
#include "storage/ixfile.h"
#include "sysfiles/call_block.h"
#include "sysfiles/messages.h"
#include "sysfiles/named_file.h"
#include "terminal/field_input.h"
#include "terminal/screen.h"

namespace dbrun {

namespace {

int g_process_number = 1;
std::string g_process_name;

void clear_row24_from(int col) { dbs::screen_control(24, col, 0, dbs::kOpClearLine); }

void show_count(int col, long value) {
  char text[24];
  std::snprintf(text, sizeof text, "%6ld", value);
  dbs::show_text(24, col, text);
}

// The process number: asked while process 2 or 3 is offered, else 1.
int choose_process() {
  if (!process_available(2) && !process_available(3)) return 1;
  for (;;) {
    dbs::show_text(24, 21, "Enter desired process number: ");
    dbs::beep();
    char reply[2] = " ";
    dbs::field_input(0, 0, reply, dbs::kFieldSingle);
    clear_row24_from(21);
    // Anything but 1 to 3 becomes 0, so a wrong character and a process that is not offered both
    // lead to E023 and a new question.
    const int n = reply[0] >= '1' && reply[0] <= '3' ? reply[0] - '0' : 0;
    if (n != 0 && process_available(n)) return n;
    dbs::show_message(std::string_view("E023"), std::string_view(reply));
  }
}

// The name of process `number` from the block's counter record; false when there is none.
bool read_process_name(int number, std::string& name) {
  dbs::IxFile& counters = dbs::named_file_state().counter_file;
  const std::string block = dbs::cb_block_id();
  const char* rec = nullptr;
  // A counter file that is not registered is treated like a missing record; prepare_process
  // answers both with S014.
  if (!dbs::is_registered(counters) || dbs::read_raw_by_key(counters, block.c_str(), rec) != 0) {
    return false;
  }
  const int offset = kProcessNameOffsets[number - 1];
  const size_t len = std::strlen(rec);
  // A record that ends at or before the name's offset gives an empty name, which still counts as
  // found. A longer one is cut at its own end or at the name's full length, whichever comes first.
  name.assign(len > static_cast<size_t>(offset) ? rec + offset : "",
              len > static_cast<size_t>(offset)
                  ? std::min<size_t>(kProcessNameLength, len - static_cast<size_t>(offset))
                  : 0);
  // Trailing blanks and the line end would otherwise count in the centring.
  while (!name.empty() && (name.back() == ' ' || name.back() == '\r' || name.back() == '\n')) {
    name.pop_back();
  }
  return true;
}

}  // namespace

void prepare_process() {
  clear_row24_from(21);
  g_process_number = choose_process();
  if (!read_process_name(g_process_number, g_process_name)) {
    dbs::show_message("S014", dbs::cb_block_id());
    dbs::fatal(dbs::kFatalBackToCommand);
  }
  // Centres the name around column 40: 10 characters start at column 35. A name of 80 or more
  // would start below column 1 and is put there instead.
  const int col = 40 - static_cast<int>(g_process_name.size()) / 2;
  dbs::screen_control(23, col < 1 ? 1 : col, dbs::kAttrReverse, 0);
  dbs::show_text(0, 0, g_process_name.c_str());
  dbs::screen_control(0, 0, 0, 0);

  char reply[2];
  do {
    dbs::show_text(24, 26, "Really perform this process? ");
    reply[0] = ' ';
    reply[1] = '\0';
    dbs::field_input(0, 0, reply, dbs::kFieldSingle | dbs::kFieldUpper | dbs::kFieldBlank);
  } while (reply[0] != 'Y' && reply[0] != 'N');
  dbs::screen_control(23, 1, 0, dbs::kOpClearBelow);
  if (reply[0] == 'N') dbs::fatal(dbs::kFatalBackToCommand);

  dbs::process_tally_reset();
  // Set after the reset and before the start routine, which can therefore rely on it.
  dbs::process_tally().subcommand = runtime_state().subcommand;
  const ProcessRoutine* p = process_routine(g_process_number);
  if (p != nullptr && p->start != nullptr) p->start();
}

void process_banner() {
  dbs::ProcessTally& t = dbs::process_tally();
  t.exception_count = 0;
  dbs::show_text(24, 18, "Records read = ");
  char line[64];
  // The columns must match those process_record writes to. The label at 18 is 15 characters long,
  // so the first number starts at 33; its 6 digits and the 23 characters after them put the second
  // at 62.
  std::snprintf(line, sizeof line, "%6ld;  Records processed = %6ld", t.read_count,
                t.processed_count);
  dbs::show_text(0, 0, line);
  dbs::exception_report(dbs::kExceptionHeading, g_process_name.c_str(), nullptr, nullptr,
                        nullptr, nullptr, ' ');
}

ScanStep process_record(const char* /*key_text*/) {
  dbs::ProcessTally& t = dbs::process_tally();
  SeekState& s = seek_state();
  ++t.read_count;
  s.read_count = static_cast<int32_t>(t.read_count);
  show_count(33, t.read_count);
  const ProcessRoutine* p = process_routine(g_process_number);
  // The record routine decides what counts as processed by returning a value other than 0. With no
  // routine the record is only counted as read, and the scan goes on in either case.
  if (p != nullptr && p->record != nullptr && p->record() != 0) {
    ++t.processed_count;
    s.processed_count = static_cast<int32_t>(t.processed_count);
    show_count(62, t.processed_count);
  }
  return ScanStep::kContinue;
}

void finish_process() {
  const ProcessRoutine* p = process_routine(g_process_number);
  // The end routine comes before the trailer, so exceptions it reports still fall inside the
  // report.
  if (p != nullptr && p->end != nullptr) p->end();
  dbs::exception_report(dbs::kExceptionTrailer, nullptr, nullptr, nullptr, nullptr, nullptr, ' ');
  dbs::screen_control(24, 1, 0, dbs::kOpClearLine);
}

void process_command(const char* key_text) {
  {
    // The inner block ends the guard's life before the redraw below. Leaving without a chosen file
    // skips that redraw.
    SeekCommand guard;
    if (choose_seek_file() != 0) return;
    enter_criteria();
    prepare_process();
    show_banner();
    process_banner();
    run_scan(key_text, process_record);
    finish_seek(finish_process);
  }
  dbs::fatal(dbs::kFatalRedraw);
}

}  // namespace dbrun
