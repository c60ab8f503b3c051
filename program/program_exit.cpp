#include "program/program_exit.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sysfiles/call_block.h"
#include "storage/fatal.h"
#include "terminal/field_input.h"
#include "storage/ixfile.h"
#include "sysfiles/messages.h"
#include "program/print_route.h"
#include "terminal/screen.h"
#include "platform/console.h"
#include "sysfiles/named_file.h"
#include "platform/text.h"

namespace dbs {

namespace {

using plat::rtrim;

// True when the path (with or without its extension) names the message file.
bool is_message_file_path(const std::string& path) {
  std::string p = path;
  size_t slash = p.find_last_of("\\/:");
  size_t dot = p.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) p.resize(dot);
  if (p.size() < 4) return false;
  return plat::upper(p.substr(p.size() - 4)) == kMessageFileCode;
}

// The report of a missing message file: no message can be shown, so two fixed texts are.
void show_missing_message_file() {
  screen_control(23, 5, kAttrBright, 0);
  show_text(23, 5, kMissingMessageFileText);
  show_text(24, 25, kContactSystemControlText);
  char reply[2] = " ";
  field_input(0, 0, reply, kFieldSingle | kFieldNoEcho);
  screen_control(23, 1, 0, kOpClearBelow);
}

// Shows a fatal report message. When the message file cannot be used for it (missing,
// unreadable or damaged), the fixed texts of a missing message file stand in for it. No
// failure leaves the report: a fatal number escaping here would come straight back to the
// report and repeat it forever, and the status being reported is already set.
void report_message(const char* code, const std::string& extra) {
  try {
    show_message(code, extra);
  } catch (const RestartSignal&) {
    show_missing_message_file();
  }
}

// The file a report is about; a failure before any file was used still reads as a sentence.
std::string about(std::string path) { return path.empty() ? std::string("an unnamed file") : path; }

void end_with(const char* status) {
  set_cb_status(status);
  exit_state().quit = 1;
}

// Raises the main file's record count in its location record by added - deleted.
void update_record_count() {
  ExitState& es = exit_state();
  if (es.main_file_key.empty()) return;
  IxFile* file = es.location_file;
  if (file == nullptr) {
    file = &named_file_state().location_file;
    std::string path = cb_system_dir() + cb_prefix() + kLocationFileCode;
    if (register_indexed(*file, path, kLocationRecordLength, kLocationKeyLength, "TXT", "ISI") != 0) {
      return;  // no location file: nothing to count in
    }
  }
  // The record up to the count, the count, and the rest.
  char head[kLocationCountOffset + 1], count[kLocationCountLength + 1];
  char rest[kLocationRecordLength - kLocationCountOffset - kLocationCountLength + 1];
  FieldDesc fields[] = {{head, kLocationCountOffset, 'I'},
                        {count, kLocationCountLength, 'I'},
                        {rest, sizeof rest - 1, 'I'},
                        {nullptr, 0, 0}};
  char key[16];
  std::snprintf(key, sizeof key, "%-7.7s", es.main_file_key.c_str());
  if (read_by_key(*file, fields, key) != 0) return;
  long value = std::atol(count) + es.added - es.deleted;
  char text[32];
  std::snprintf(text, sizeof text, "%6ld", value);
  if (std::strlen(text) > static_cast<size_t>(kLocationCountLength)) return;  // would not fit
  std::memcpy(count, text, kLocationCountLength + 1);
  rewrite_current(*file, fields);
}

// Runs one exit step; a failure of the file layer there turns an orderly status into
// "I/O ERROR   " instead of leading back into the exit path.
template <typename Step>
void guarded_step(Step step) {
  try {
    step();
  } catch (const RestartSignal&) {
    if (cb_status() == kStatusNormalTerm) set_cb_status(kStatusIoError);
  }
}

// The steps an orderly end shares with an interrupted one: the A03B record count, the
// activity counters into the call block, the print handle and every file closed (index
// changes written).
void settle_files_and_counters() {
  ExitState& es = exit_state();
  guarded_step(update_record_count);

  set_cb_counter(0, kCounterAdded, es.added);
  set_cb_counter(0, kCounterChanged, es.changed);
  set_cb_counter(0, kCounterDeleted, es.deleted);
  for (int r = 1; r < static_cast<int>(kCbCounterRows); ++r) {
    for (int c = 0; c < static_cast<int>(kCbCounterCols); ++c) {
      set_cb_counter(r, c, cb_counter(r, c));
    }
  }

  close_print_handle();
  guarded_step([] { close_all(1); });
}

int finish(int code) {
  ExitState& es = exit_state();
  if (es.exit_fn == nullptr) std::exit(code);
  es.exit_fn(code);
  return code;
}

}  // namespace

ExitState& exit_state() {
  static ExitState state;
  return state;
}

void exit_state_reset() { exit_state() = ExitState{}; }

int report_fatal(int number) {
  if (number == 0) return 0;
  int attribute = cb_attribute_value();
  if (attribute != 0) set_attr_byte(kFatalReportAttr);
  int result = number;
  char decimal[16];
  switch (number) {
    case kFatalReloadScreen:
    case kFatalRedraw:
    case kFatalBackToCommand:
      break;
    case kFatalPrint:
      report_message("S012", print_target_name(print_state().destination));
      print_state().destination = kDestNone;
      result = 1001;
      break;
    case kFatalNoScreen:
    case kFatalLeaveScreen:
    case kFatalReportEnd:
    case kFatalQuit:
      exit_state().quit = 1;
      break;
    case kFatalNotOpened: {
      end_with(kStatusFileMissing);
      const std::string& path = ixfile_state().failed_path;
      if (is_message_file_path(path)) {
        show_missing_message_file();
      } else {
        report_message("S001", path);
      }
      break;
    }
    case kFatalIo:
      end_with(kStatusIoError);
      report_message("S006", about(operation_data_path()));
      break;
    case kFatalAppend:
      end_with(kStatusIoError);
      report_message("S021", about(operation_data_path()));
      break;
    case kFatalNoCurrent:
      end_with(kStatusIoError);
      report_message("S022", about(operation_data_path()));
      break;
    case kFatalDuplicate:
      end_with(kStatusIoError);
      report_message("S023", about(operation_data_path()));
      break;
    case kFatalKeyLength:
      end_with(kStatusIoError);
      report_message("S024", about(operation_index_path()));
      break;
    case kFatalDamagedNode:
      end_with(kStatusIoError);
      report_message("S026", about(operation_index_path()));
      break;
    case kFatalDamagedRecord:
      end_with(kStatusIoError);
      report_message("S025", about(operation_data_path()));
      break;
    default:
      end_with(kStatusBadLongjmp);
      std::snprintf(decimal, sizeof decimal, "%d", number);
      report_message("S020", decimal);
      break;
  }
  if (attribute != 0) set_attr_byte(attribute);
  return result;
}

namespace {

// A partial record cut from the end of a data file is said once, after the screen is
// given back, so that the user learns that a write before this run did not finish.
void report_torn_tails() {
  IxFileState& st = ixfile_state();
  if (st.torn_tails_cut == 0) return;
  std::fprintf(stderr, "dbsuite: cut a partial record (left by a write that did not finish) "
               "from the end of %s\n", st.torn_tail_path.c_str());
  st.torn_tails_cut = 0;
}

}  // namespace

int program_exit() {
  if (cb_status() == kStatusCallBlock) set_cb_status(kStatusNormalTerm);

  std::string title = rtrim(cb_title());
  screen_control(24, 1, 0, kOpClearLine);
  int col = 40 - (static_cast<int>(title.size()) + 9) / 2;
  show_text(24, col < 1 ? 1 : col, ("Exiting " + title).c_str());

  settle_files_and_counters();

  HandBack back = hand_back_call_block();
  if (back == HandBack::Done) {
    plat::console_stop();
    report_torn_tails();
    return finish(0);
  }
  int saved_errno = errno;
  plat::console_stop();
  report_torn_tails();
  if (back == HandBack::NoTarget) {
    std::fprintf(stderr, "dbsuite: no call block to hand back (started without one); status %s\n",
                 cb_status().c_str());
  } else {
    std::fprintf(stderr, "dbsuite: cannot hand the call block back: %s; status %s\n",
                 std::strerror(saved_errno), cb_status().c_str());
  }
  return finish(1);
}

void interrupted_end() {
  settle_files_and_counters();
  if (hand_back_call_block() == HandBack::Failed) {
    std::fprintf(stderr, "dbsuite: cannot hand the call block back: %s\n", std::strerror(errno));
  }
}

}  // namespace dbs
