#include "runtime/commands/mass_delete_command.h"

#include <string>

#include "program/program_exit.h"
#include "runtime/commands/mass_operation.h"
#include "runtime/commands/record_access.h"
#include "storage/ixfile.h"

namespace dbrun {

namespace {

constexpr const char* kDeletedLabel = "Number records MASS DELETED =";

char& view_each() {
  static char flag = 'N';
  return flag;
}

}  // namespace

void prepare_mass_delete() { view_each() = ask_mass_start("DELETE", "delete? "); }

ScanStep mass_delete_record(const char* key_text) {
  if (view_each() == 'Y') {
    const char answer = confirm_mass_record("DELETE");
    if (answer == 0) return ScanStep::kInterrupted;
    if (answer == 'N') return ScanStep::kContinue;
  }
  record_access::build_key();
  const std::string key = record_access::key_of(key_text);
  dbs::IxFile& file = record_access::data_file();
  const int16_t source = seek_state().scan_source;
  const bool deleted = write_unless_held(file, [&file, &key, source] {
    dbs::delete_by_key(file, key.c_str());
    if (source == kScanIndexRange || source == kScanKeyOrder) {
      dbs::read_flag_by_key(file, nullptr, key.c_str());
    }
  });
  if (!deleted) return ScanStep::kContinue;
  ++dbs::exit_state().deleted;
  ++seek_state().selected_count;
  show_mass_count();
  return ScanStep::kContinue;
}

void mass_delete_summary() { show_mass_summary(kDeletedLabel); }

void mass_delete_command(const char* key_text) {
  SeekCommand guard;
  if (choose_seek_file() != 0) return;
  enter_criteria();
  prepare_mass_delete();
  show_banner();
  show_mass_banner(kDeletedLabel);
  run_scan(key_text, mass_delete_record);
  finish_seek(mass_delete_summary);
}

}  // namespace dbrun
