// The file choice of a query command and the port's subsets: reserving them, the subset
// mode, creating or opening the files, and giving them back.
#include <cstring>
#include <string>

#include "platform/shutdown.h"
#include "runtime/data_entry.h"
#include "runtime/runtime_state.h"
#include "runtime/seek.h"
#include "storage/fatal.h"
#include "sysfiles/call_block.h"
#include "sysfiles/dictionary.h"
#include "sysfiles/messages.h"
#include "sysfiles/named_file.h"
#include "terminal/field_input.h"
#include "terminal/pick_choice.h"
#include "terminal/screen.h"

namespace dbrun {

namespace {

// Settles which file a query reads and which subset it writes, and holds the port's two subset
// files for one command at a time. choose_seek_file clears the previous seek, asks for the file
// and calls open_subsets when a subset is involved. That reserves the port's control record with a
// flag and a claim, then picks one of these modes: keep the files, reassign both to another data
// file, append, or start the output afresh. release_subsets undoes whatever was reached, and runs
// at the next choice, when a SeekCommand is destroyed and at shutdown. The files share the one
// seek_state.
enum class SubsetMode { kKeep, kReassign, kAppend, kFresh };

constexpr const char* kFileQuestion = "Which file should this seek be done on?";
constexpr const char* kAddQuestion = "Do you want to ADD to the existing subsets? ";

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Serves both as the key of the control record and as part of the subset path, so both uses need
// the same trimmed form.
std::string port_id() { return trimmed(dbs::cb_port()); }

// The screen's data file code, blank-padded to the width the control record keeps.
std::string data_code() {
  // Cut and padded to a fixed width because the code is compared and copied with memcmp and memcpy
  // over kScFileCodeSize bytes.
  std::string code = runtime_state().block_code.substr(0, dbs::kScFileCodeSize);
  code.resize(dbs::kScFileCodeSize, ' ');
  return code;
}

// The port's control record as a one-field record.
struct ControlRecord {
  // The first entry maps the whole record onto s.record, so a read through any ControlRecord
  // replaces what the state held; the null entry closes the list.
  dbs::FieldDesc list[2];
  explicit ControlRecord(SeekState& s)
      : list{{s.record, static_cast<uint8_t>(dbs::kSubsetControlRecordLength), 'K'}, {nullptr, 0, ' '}} {}
};

void close_control(SeekState& s) {
  if (!s.control_open) return;
  dbs::release_claim(s.control);
  dbs::close_indexed(s.control);
  s.control_open = false;
}

void open_control(SeekState& s) {
  // The flag alone is not enough: a file that is no longer registered is opened again.
  if (s.control_open && dbs::is_registered(s.control)) return;
  dbs::open_named_file(dbs::kSubsetControlCode, s.control, dbs::kSubsetControlRecordLength, dbs::kSubsetControlKeyLength,
                       "TXT", "ISI");
  s.control_open = true;
}

void release_for_shutdown() {
  try {
    release_subsets();
  } catch (...) {
    // The program is ending; the claim goes with it and the next command takes over.
  }
}

// Takes the port's subsets: false when a live command of this port has them.
bool reserve(SeekState& s) {
  // The read, the check of the claim, the claim and the rewrite stay inside one operation, so that
  // two commands cannot both find the subsets free.
  ControlRecord rec(s);
  dbs::FileOperation op(s.control, true);
  if (dbs::read_by_key(s.control, rec.list, port_id().c_str()) != 0) {
    op.finish();
    return false;
  }
  const char flag = s.record[dbs::kScAvailableOffset];
  // An 'N' is only in force while its claim lives; without one the command that wrote it
  // has died and its subsets are free.
  if (flag != dbs::kSubsetsFree && dbs::claimed_by_other(s.control, dbs::kScAvailableOffset)) {
    op.finish();
    return false;
  }
  if (dbs::claim_current(s.control, dbs::kScAvailableOffset) != 0) {
    op.finish();
    return false;
  }
  s.record[dbs::kScAvailableOffset] = dbs::kSubsetsInUse;
  dbs::rewrite_current(s.control, rec.list);
  op.finish();
  s.reserved = true;
  // Registered only once the reservation stands; release_subsets removes it again through the
  // stored number.
  s.shutdown_hook = plat::add_shutdown_hook(release_for_shutdown);
  return true;
}

void store_code(SeekState& s) {
  ControlRecord rec(s);
  dbs::FileOperation op(s.control, true);
  // Read again before the change so that the rewrite applies to this port's record. If the read
  // fails, nothing is written.
  if (dbs::read_by_key(s.control, rec.list, port_id().c_str()) == 0) {
    std::memcpy(s.record + dbs::kScFileCodeOffset, data_code().data(), dbs::kScFileCodeSize);
    dbs::rewrite_current(s.control, rec.list);
  }
  op.finish();
}

void open_subset(dbs::IxFile& file, bool& open, char letter, bool create) {
  const std::string path = subset_path(letter);
  const int reclen = dbs::dictionary().record_length;
  const int r = create ? dbs::create_sequential(file, path, reclen, "TXT")
                       : dbs::register_sequential(file, path, reclen, "TXT");
  if (r != 0) dbs::fatal(dbs::kFatalNotOpened);
  // Set only after success, so release_subsets closes just the files that were really opened.
  open = true;
}

char ask_add() {
  for (;;) {
    dbs::show_text(24, 19, kAddQuestion);
    char reply[2] = " ";
    dbs::field_input(0, 0, reply, dbs::kFieldSingle | dbs::kFieldUpper);
    dbs::screen_control(24, 1, 0, dbs::kOpClearLine);
    if (reply[0] == 'Y' || reply[0] == 'N') return reply[0];
  }
}

[[noreturn]] void end_without_subsets() { dbs::fatal(dbs::kFatalBackToCommand); }

}  // namespace

SeekState& seek_state() {
  static SeekState state;
  return state;
}

void seek_state_reset() { seek_state() = SeekState{}; }

// C and D count as queries only with a subcommand: C with = is one, C with a blank is not.
bool is_query_command() {
  const RuntimeState& rt = runtime_state();
  if (rt.current_command == 'C' || rt.current_command == 'D') return rt.subcommand != ' ';
  return rt.current_command != ' ' && std::strchr("LMPRSTX", rt.current_command) != nullptr;
}

// For port T01 and letter P the name is T01P in the system directory; the TXT type is given when
// the file is opened.
std::string subset_path(char letter) {
  return dbs::system_directory() + port_id() + letter;
}

int open_subsets() {
  SeekState& s = seek_state();
  const char command = runtime_state().current_command;
  const char choice = s.file_choice;
  const std::string user = dbs::cb_user_name();

  open_control(s);
  {
    ControlRecord rec(s);
    // Checked ahead of reserve, which answers false both for a missing record and for a busy one.
    // A missing record ends the program, a busy one only this command.
    if (dbs::read_by_key(s.control, rec.list, port_id().c_str()) != 0) {
      dbs::show_message("S016", port_id());
      close_control(s);
      dbs::fatal(dbs::kFatalQuit);
    }
  }
  if (!reserve(s)) {
    dbs::show_message("I007", user);
    close_control(s);
    return -1;
  }

  const bool same_data = std::memcmp(s.record + dbs::kScFileCodeOffset, data_code().data(),
                                     dbs::kScFileCodeSize) == 0;
  SubsetMode mode = SubsetMode::kKeep;
  // Subsets taken from another data file are of no use to this screen, so the command is refused
  // and the reservation given back. The exception is an extract from the target file, which reads
  // no subset and may reassign both. An extract on matching data asks whether to add.
  if (command != 'X' || (!same_data && choice != 'T')) {
    if (!same_data) {
      dbs::show_message("S000", "");
      release_subsets();
      return -1;
    }
  } else if (!same_data) {
    store_code(s);
    mode = SubsetMode::kReassign;
  } else {
    mode = ask_add() == 'Y' ? SubsetMode::kAppend : SubsetMode::kFresh;
  }

  const bool extract = command == 'X';
  if (choice == 'P' || extract) {
    // The primary is created anew only when it is the output. With choice P it is the source of
    // the extract, so it is opened as it stands and the secondary takes the output.
    const bool create = mode == SubsetMode::kReassign ||
                        (extract && choice != 'P' && mode == SubsetMode::kFresh);
    open_subset(s.primary, s.primary_open, 'P', create);
    if (mode == SubsetMode::kAppend && choice != 'P') dbs::seek_end(s.primary);
  }
  if (choice == 'S' || mode == SubsetMode::kReassign || (choice == 'P' && extract)) {
    const bool create = mode == SubsetMode::kReassign ||
                        (extract && choice == 'P' && mode == SubsetMode::kFresh);
    open_subset(s.secondary, s.secondary_open, 'S', create);
    if (mode == SubsetMode::kAppend && choice == 'P') dbs::seek_end(s.secondary);
    // A reassignment comes only with choice T, whose output is the primary. The secondary is
    // created so that it too belongs to the new data file, then closed since this command does not
    // use it.
    if (mode == SubsetMode::kReassign) {
      dbs::close_sequential(s.secondary);
      s.secondary_open = false;
    }
  }
  return 0;
}

// May be called repeatedly or after a partial opening, as each step tests its own flag. The record
// is marked free while the claim is still held; close_control then ends the claim.
void release_subsets() {
  SeekState& s = seek_state();
  if (s.reserved && s.control_open) {
    ControlRecord rec(s);
    dbs::FileOperation op(s.control, true);
    if (dbs::read_by_key(s.control, rec.list, port_id().c_str()) == 0) {
      s.record[dbs::kScAvailableOffset] = dbs::kSubsetsFree;
      dbs::rewrite_current(s.control, rec.list);
    }
    op.finish();
  }
  s.reserved = false;
  if (s.shutdown_hook >= 0) {
    plat::remove_shutdown_hook(s.shutdown_hook);
    s.shutdown_hook = -1;
  }
  close_control(s);
  if (s.primary_open) {
    dbs::close_sequential(s.primary);
    s.primary_open = false;
  }
  if (s.secondary_open) {
    dbs::close_sequential(s.secondary);
    s.secondary_open = false;
  }
}

int choose_seek_file() {
  RuntimeState& rt = runtime_state();
  SeekState& s = seek_state();
  // Anything still held from an earlier seek is given back before the state that describes it is
  // cleared.
  release_subsets();
  s.criteria = CriteriaTable{};
  s.alternatives = false;
  for (std::string& line : s.lines) line.clear();
  s.selected_count = s.read_count = s.processed_count = 0;
  s.total_accumulator = s.second_accumulator = 0;
  s.stop_flag = s.interrupted = false;
  // They point into the criteria table cleared above, so they must not outlive it.
  s.index_low = s.index_high = nullptr;
  entry_state().chosen_field = 0;
  dbs::rewind_file(dbs::dictionary().data_file);

  dbs::fkey_bind_call(1, abandon_command_key);
  if (!is_lookup()) dbs::fkey_bind_call(2, abandon_command_key);

  const char command = rt.current_command;
  s.subset_output = kScanPrimary;
  // These commands do not ask for a file: they use the target, P in key order and C and D in file
  // order, and reserve no subsets.
  if (command == 'P' || command == 'C' || command == 'D') {
    s.scan_source = command == 'P' ? kScanKeyOrder : kScanData;
    s.file_choice = 'T';
    rt.file_choice = 'T';
    return 0;
  }

  static const char* const kLabels[] = {"Target", "Primary", "Secondary"};
  dbs::show_text(23, 21, kFileQuestion);
  char reply[2] = "";
  dbs::pick_choice(23, 62, reply, kLabels, "TPS", "YYY");
  if (reply[0] == '\0') abandon_command();
  s.file_choice = reply[0];
  rt.file_choice = reply[0];
  bool subsets = true;
  switch (reply[0]) {
    case 'P':
      s.scan_source = kScanPrimary;
      // The output is the subset that is not being read, so an extract never writes into its own
      // source.
      s.subset_output = kScanSecondary;
      break;
    case 'S':
      s.scan_source = kScanSecondary;
      s.subset_output = kScanPrimary;
      break;
    default:
      s.scan_source = kScanData;
      s.subset_output = kScanPrimary;
      // Reading the target needs subsets only when an extract will write one, so other commands
      // leave the port's reservation alone.
      subsets = command == 'X';
      break;
  }
  if (subsets && open_subsets() != 0) {
    // The lookup runtime leaves through the fatal path here, while the main runtime returns -1 and
    // run_query drops the command.
    if (is_lookup()) end_without_subsets();
    return -1;
  }
  return 0;
}

SeekCommand::SeekCommand() = default;

// Gives the subsets back however the command's scope is left, including by an exception. The catch
// is needed because an exception leaving a destructor would end the program.
SeekCommand::~SeekCommand() {
  try {
    release_subsets();
  } catch (...) {
    // Leaving through the restart point already; the claim ends with the program at worst.
  }
}

}  // namespace dbrun
