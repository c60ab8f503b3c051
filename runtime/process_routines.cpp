/*
 * Keeps one pointer to the installed table and answers lookups from it; process numbers start at 1
 * and are checked against the range before they index the table.
 */
#include "runtime/process_routines.h"

namespace dbrun {

namespace {
const ProcessRoutine* g_table = nullptr;
}  // namespace

void install_process_routines(const ProcessRoutine* table) { g_table = table; }

bool process_routines_installed() { return g_table != nullptr; }

const ProcessRoutine* process_routine(int number) {
  if (g_table == nullptr || number < 1 || number > kProcessCount) return nullptr;
  return &g_table[number - 1];
}

bool process_available(int number) {
  const ProcessRoutine* p = process_routine(number);
  return p != nullptr && p->available == 'Y';
}

}  // namespace dbrun
