// The runtime's one reset, which start-up and the in-process tests call between runs.
#include "runtime/startup.h"

#include <gtest/gtest.h>

#include "runtime/change_history.h"
#include "runtime/data_entry.h"

namespace dbrun {
namespace {

// A Change that ended through a fatal number leaves its history file marked open; a later
// run in the same process then wrote its first history record to a file it never opened.
// Data entry left the field it was in and its skip-rest mark to the next run the same way.
TEST(ResetRuntime, ForgetsTheChangeHistoryAndDataEntryOfAnEarlierRun) {
  change_history_state().open = true;
  change_history_state().time = "10:00:00";
  entry_state().chosen_field = 7;
  entry_state().skip_rest = true;
  reset_runtime(Variant::Full);
  EXPECT_FALSE(change_history_state().open);
  EXPECT_TRUE(change_history_state().time.empty());
  EXPECT_EQ(entry_state().chosen_field, 0);
  EXPECT_FALSE(entry_state().skip_rest);
}

}  // namespace
}  // namespace dbrun
