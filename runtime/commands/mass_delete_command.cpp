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
  dbs::IxFile& file = record_access::data_file();
  const dbs::FieldList fields = record_access::record_fields();
  const int16_t source = seek_state().scan_source;
  // The record as the scan read it; after a change by another user, as it was read again.
  std::string seen = record_image();
  // A key-order scan goes on after the key it met the record at.
  std::string scan_key;
  for (;;) {
    if (view_each() == 'Y') {
      const char answer = confirm_mass_record("DELETE");
      if (answer == 0) return ScanStep::kInterrupted;
      if (answer == 'N') return ScanStep::kContinue;
    }
    record_access::build_key();
    const std::string key = record_access::key_of(key_text);
    if (scan_key.empty()) scan_key = key;
    run_mass_write_hook(key);
    int r = dbs::kRecordWritten;
    {
      dbs::FileOperation step(file, true);
      r = dbs::delete_current_checked(file, fields, key.c_str(), seen);
      if (r == dbs::kRecordWritten && (source == kScanIndexRange || source == kScanKeyOrder)) {
        dbs::read_flag_by_key(file, nullptr, scan_key.c_str());
      }
      step.finish();
    }
    // Another user changed the record since it was read: it is in the fields as it is now.
    if (r == dbs::kRecordChanged && record_still_selected()) continue;
    if (r != dbs::kRecordWritten) return ScanStep::kContinue;
    ++dbs::exit_state().deleted;
    ++seek_state().selected_count;
    show_mass_count();
    return ScanStep::kContinue;
  }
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
