#include "runtime/runtime_state.h"

namespace dbrun {

RuntimeState& runtime_state() {
  static RuntimeState state;
  return state;
}

void runtime_state_reset() { runtime_state() = RuntimeState{}; }

}  // namespace dbrun
