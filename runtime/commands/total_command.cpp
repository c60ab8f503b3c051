/*
 * Counts selected records: run_query calls an action that raises the shared count and continues.
 */
#include "runtime/commands/total_command.h"

namespace dbrun {

ScanStep total_record_action(const char* /*key_text*/) {
  ++seek_state().selected_count;
  return ScanStep::kContinue;
}

void total_command(const char* key_text) {
  SeekCommand guard;
  run_query(key_text, total_record_action);
}

}  // namespace dbrun
