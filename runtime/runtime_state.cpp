/*
 * Holds the program's one RuntimeState; a reset also starts the report run afresh.
 */
#include "runtime/runtime_state.h"

#include "runtime/report_state.h"

namespace dbrun {

RuntimeState& runtime_state() {
  static RuntimeState state;
  return state;
}

void runtime_state_reset() {
  runtime_state() = RuntimeState{};
  report_run_reset();
}

}  // namespace dbrun
