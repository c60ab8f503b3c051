/*
 * Copies records during a query: run_query drives the scan and calls the action, which appends the
 * dictionary's fields to the output subset.
 */
#include "runtime/commands/extract_command.h"

#include "sysfiles/dictionary.h"

namespace dbrun {

ScanStep extract_record_action(const char* /*key_text*/) {
  SeekState& s = seek_state();
  // Stays null when the chosen subset is not open; the record is then passed over.
  dbs::IxFile* target = nullptr;
  if (s.subset_output == kScanPrimary && s.primary_open) target = &s.primary;
  if (s.subset_output == kScanSecondary && s.secondary_open) target = &s.secondary;
  if (target != nullptr) dbs::append_seq(*target, dbs::dictionary().fields.data());
  return ScanStep::kContinue;
}

void extract_command(const char* key_text) {
  SeekCommand guard;
  run_query(key_text, extract_record_action);
}

}  // namespace dbrun
