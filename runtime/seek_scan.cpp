// The scan of a query command: the progress line, the candidate records from the chosen
// source, the restriction check, the criteria, the action per selected record, the closing
// summary.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "program/status_screens.h"
#include "runtime/data_entry.h"
#include "runtime/runtime_state.h"
#include "runtime/seek.h"
#include "runtime/show_record.h"
#include "sysfiles/dictionary.h"
#include "terminal/field_input.h"
#include "terminal/keys.h"
#include "terminal/screen.h"

namespace dbrun {

namespace {

constexpr int kF1 = 1, kF2 = 2, kF10 = 10;

// The keyboard is looked at every kPollRecords candidates or kPollMillis, whichever comes
// first, so that F10 interrupts at once without a keyboard call per record.
constexpr int kPollRecords = 256;
constexpr int64_t kPollMillis = 50;
constexpr int kClockRecords = 32;

constexpr const char* kInterruptedNote =
    "\aNOTE: Seek was INTERRUPTED.  Results may be incomplete!";
constexpr const char* kNoRecordsLine = "\aNo records found which meet specified criteria.";
constexpr const char* kLastRecordLine = "This is the last record meeting criteria.";
constexpr const char* kTotalLine = "Total number records meeting criteria = ";
constexpr const char* kContinuePrompt = "Tap ENTER when ready to continue. ";

// A waiting function key that the table binds is taken and dispatched; any other key is
// left waiting for the prompt it was typed for.
void poll_function_key() {
  const int key = dbs::peek_key();
  if (!dbs::is_function_key(key)) return;
  const int entry = key - dbs::kKeyF1 + 1;
  if (dbs::fkey_table()[entry].kind == dbs::FkeyKind::None) return;
  dbs::poll_key();
  dbs::fkey_table()[entry].pressed = false;
  dbs::fkey_dispatch(key);
}

bool f10_pressed() { return dbs::fkey_table()[kF10].pressed; }

// Field 1's width, cut to 0 for the scan so that reads unpack only the record prefix, and
// put back however the scan ends.
class PrefixOnly {
 public:
  explicit PrefixOnly(bool on) {
    std::vector<dbs::FieldDesc>& f = dbs::dictionary().fields;
    if (on && f.size() > 1) {
      field_ = &f[1];
      width_ = field_->length;
      field_->length = 0;
    }
  }
  ~PrefixOnly() {
    if (field_ != nullptr) field_->length = width_;
  }
  PrefixOnly(const PrefixOnly&) = delete;
  PrefixOnly& operator=(const PrefixOnly&) = delete;

 private:
  dbs::FieldDesc* field_ = nullptr;
  uint8_t width_ = 0;
};

// The restriction code of the record prefix ("%3d" at characters 1 to 3), read in place: this
// runs for every candidate record.
int prefix_restriction(const char* prefix) {
  int code = 0;
  bool negative = false;
  for (int i = 1; i <= 3; ++i) {
    const char c = prefix[i];
    if (c >= '0' && c <= '9') {
      code = code * 10 + (c - '0');
    } else if (c == '-' && code == 0) {
      negative = true;
    } else if (c != ' ' || code != 0) {
      break;
    }
  }
  return negative ? -code : code;
}

// What decides whether a candidate record is selected: the restriction check, the
// installable per-record routine and the criteria, in that order.
struct Selection {
  bool all = false;                // "!" as the first criterion: every record
  bool check_restriction = false;  // records the user may not see are dropped
  int user_code = 0;
  int (*seek_hook)() = nullptr;    // the installable per-record routine (no build installs one)
  MatchRules rules;
};

Selection current_selection() {
  const SeekState& s = seek_state();
  const RuntimeState& rt = runtime_state();
  Selection sel;
  sel.all = s.criteria.count > 0 && s.criteria.items[0].op == '!';
  // Records the user may not see: a code that is not 0 and not the user's, unless the screen
  // grants every record (the lookup runtime always does).
  sel.check_restriction = !is_lookup() && rt.settings.restricted != 'Y';
  sel.user_code = rt.user_restriction;
  sel.seek_hook = dbs::runtime_hooks().seek_record;
  sel.rules.lookup_variant = is_lookup();
  sel.rules.display_hook = dbs::runtime_hooks().display;
  return sel;
}

bool selects(const Selection& sel, dbs::FieldList fields) {
  if (sel.check_restriction) {
    const int code = prefix_restriction(fields[0].buffer);
    if (code != 0 && code != sel.user_code) return false;
  }
  if (sel.seek_hook != nullptr) sel.seek_hook();
  return sel.all || record_selected(seek_state().criteria, fields, sel.rules);
}

// One line per scan for tests that check how much a scan read, when DBSUITE_SCAN_LOG names
// a file.
void log_scan(int source, int64_t read, int32_t selected) {
  const char* path = std::getenv("DBSUITE_SCAN_LOG");
  if (path == nullptr || *path == '\0') return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "source=%d read=%lld selected=%ld\n", source, static_cast<long long>(read),
                 static_cast<long>(selected));
    std::fclose(f);
  }
}

void pause_and_clear() { dbs::screen_control(23, 1, 0, dbs::kOpPause | dbs::kOpClearBelow); }

void wait_for_enter_key() {
  for (;;) {
    char reply[2] = " ";
    if (dbs::field_input(0, 0, reply, dbs::kFieldSingle | dbs::kFieldNoEcho) == -1) return;
  }
}

}  // namespace

void show_banner() {
  SeekState& s = seek_state();
  s.stop_flag = false;
  dbs::screen_control(23, 1, 0, dbs::kOpClearBelow);
  switch (runtime_state().current_command) {
    case 'L':
    case 'M':
      dbs::show_text(24, 26, "(Analysis is in progress...)");
      break;
    case 'S':
      dbs::show_text(24, 28, "(Seek is in progress...)");
      break;
    case 'T':
      dbs::show_text(24, 28, "(Total is in progress...)");
      break;
    case 'X':
      dbs::show_text(24, 27, "(Extract is in progress...)");
      break;
    default:
      break;
  }
  dbs::fkey_unbind(kF1);
  dbs::fkey_unbind(kF2);
}

void run_scan(const char* key_text, RecordAction action) {
  SeekState& s = seek_state();
  dbs::Dictionary& d = dbs::dictionary();
  const RuntimeState& rt = runtime_state();
  dbs::fkey_bind_abandon(kF10);
  dbs::fkey_table()[kF10].pressed = false;

  const Selection selection = current_selection();
  PrefixOnly prefix_only(selection.all && rt.current_command == 'T');
  dbs::FieldList fields = d.fields.data();
  const size_t limit_length =
      s.scan_source == kScanIndexRange && s.index_high != nullptr ? std::strlen(s.index_high) : 0;

  dbs::IxFile* seq_file = nullptr;
  if (s.scan_source == kScanData) seq_file = &d.data_file;
  if (s.scan_source == kScanPrimary) seq_file = &s.primary;
  if (s.scan_source == kScanSecondary) seq_file = &s.secondary;
  std::unique_ptr<dbs::SeqReader> reader;
  if (seq_file != nullptr) reader = std::make_unique<dbs::SeqReader>(*seq_file);
  // An action that waits for the user or writes the data file makes the read-ahead stale;
  // Total, eXtract, Limits and Measure only look at the records they are given.
  const char cmd = rt.current_command;
  const bool action_keeps_buffer = cmd == 'T' || cmd == 'X' || cmd == 'L' || cmd == 'M';

  // Key-order reads take the index lock once for a run of records instead of once each,
  // while the action neither waits for the user nor writes the data file.
  std::unique_ptr<dbs::FileOperation> batch;
  int in_batch = 0;

  const int64_t read_before = dbs::ixfile_state().records_read;
  int since_poll = kPollRecords;
  int64_t last_poll = plat::clock_millis();
  bool interrupted = false;
  for (;;) {
    // The clock is read every kClockRecords candidates, the keyboard looked at when enough
    // records or time went by.
    if (since_poll >= kPollRecords ||
        (since_poll % kClockRecords == 0 && plat::clock_millis() - last_poll >= kPollMillis)) {
      since_poll = 0;
      last_poll = plat::clock_millis();
      poll_function_key();
      if (f10_pressed()) {
        interrupted = true;
        break;
      }
    }
    ++since_poll;

    int r = -1;
    if (reader != nullptr) {
      r = reader->next(fields);
    } else {
      if (action_keeps_buffer && batch == nullptr) {
        batch = std::make_unique<dbs::FileOperation>(d.data_file, false);
        in_batch = 0;
      }
      r = dbs::read_next(d.data_file, fields);
      if (batch != nullptr && (r != 0 || ++in_batch >= kPollRecords)) {
        batch->finish();
        batch.reset();
      }
      if (r == 0 && s.scan_source == kScanIndexRange &&
          std::strncmp(fields[1].buffer, s.index_high, limit_length) > 0) {
        r = -1;
      }
    }
    if (r != 0) break;

    if (!selects(selection, fields)) continue;
    if (action == nullptr) continue;

    const ScanStep step = action(key_text);
    if (reader != nullptr && !action_keeps_buffer) reader->drop();
    if (step == ScanStep::kInterrupted || f10_pressed()) {
      interrupted = true;
      break;
    }
    if (step == ScanStep::kStop) break;
  }
  if (batch != nullptr) batch->finish();
  s.interrupted = interrupted;
  log_scan(s.scan_source, dbs::ixfile_state().records_read - read_before, s.selected_count);

  if (interrupted) {
    dbs::screen_control(23, 1, 0, dbs::kOpClearBelow);
    dbs::show_text(24, 13, kInterruptedNote);
    pause_and_clear();
  }
}

bool record_still_selected() {
  return selects(current_selection(), dbs::dictionary().fields.data());
}

void finish_seek(void (*summary)()) {
  SeekState& s = seek_state();
  const char command = runtime_state().current_command;
  dbs::fkey_unbind(kF10);
  if (command != 'R') dbs::screen_control(23, 1, 0, dbs::kOpClearBelow);
  if (command != 'S') blank_record();

  switch (command) {
    case 'S':
      if (s.selected_count == 0) {
        dbs::screen_control(23, 1, 0, dbs::kOpClearBelow);
        dbs::show_text(24, 19, kNoRecordsLine);
        dbs::screen_control(24, 1, 0, dbs::kOpPause | dbs::kOpClearLine);
      } else if (!s.stop_flag) {
        dbs::show_text(23, 21, kLastRecordLine);
      }
      if (!s.stop_flag) blank_record();
      break;
    case 'T': {
      char line[64];
      std::snprintf(line, sizeof line, "%s%6ld", kTotalLine, static_cast<long>(s.selected_count));
      dbs::show_text(23, 18, line);
      break;
    }
    case 'X':
      break;
    default:
      if (summary != nullptr) summary();
      break;
  }

  if (command != 'C' && command != 'D' && command != 'P') end_of_command();

  const bool prompt = std::strchr("CDLMT", command) != nullptr ||
                      (command == 'S' && s.selected_count > 0 && !s.stop_flag);
  if (prompt) {
    dbs::show_text(24, command == 'M' ? 41 : 25, kContinuePrompt);
    wait_for_enter_key();
    dbs::screen_control(23, 1, 0, dbs::kOpClearBelow);
  }
}

void run_query(const char* key_text, RecordAction action) {
  if (choose_seek_file() != 0) return;
  enter_criteria();
  show_banner();
  run_scan(key_text, action);
  finish_seek();
}

}  // namespace dbrun
