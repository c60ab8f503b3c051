// QVLKUP, the lookup runtime: its argument check, the commands it offers, its status screen
// and the key it hands back into the caller's key return area.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "sysfiles/call_block.h"
#include "platform/process.h"
#include "tests/support/scenario.h"

namespace dbrun_test {
namespace {

std::string trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

using LookupRuntime = RuntimeScenario;

TEST_F(LookupRuntime, WithoutAKeyReturnAreaItEndsAtOnceWithExitCode4) {
  for (const char* more : {"", "KEYAREA"}) {
    SCOPED_TRACE(more);
    RunResult r = run_with_call_block("QVLKUP", {}, "{F10}", more);
    EXPECT_EQ(r.exit_code, 4) << r.err;
    EXPECT_TRUE(r.snaps.empty()) << "no screen was started";
    // The call block was not taken: the file is still the caller's.
    EXPECT_EQ(dbs::cb_status(), dbs::kStatusCallBlock);
  }
}

TEST_F(LookupRuntime, OffersOnlyInquireAndShowAndHandsTheKeyBack) {
  const int fd = plat::far_memory_create(64);
  ASSERT_GE(fd, 0);
  RunResult r = run_with_call_block(
      "QVLKUP", {}, "MAIN{ENTER}{ENTER}{SNAP}{F4}{SNAP}{ENTER}{ENTER}{ENTER}{SNAP}{F10}",
      dbs::far_address_text(fd, 0));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_GE(r.snaps.size(), 3u) << r.dump;
  EXPECT_EQ(trimmed(r.row(0, 24)), "Inquire Show");
  EXPECT_EQ(r.row(1, 9).substr(23, 9), "QV Lookup");
  EXPECT_EQ(r.row(1, 16).substr(70, 3), "[Y]") << "keep-data is on in the lookup runtime";
  EXPECT_EQ(trimmed(r.row(2, 24)), "Inquire Show");

  EXPECT_EQ(dbs::cb_status(), dbs::kStatusNormalTerm);
  EXPECT_EQ(dbs::cb_data_path(), "") << "the lookup runtime leaves the data path alone";
  // The customer key (5 characters) of the blank record, without a terminator.
  char area[64];
  ASSERT_TRUE(plat::far_read(fd, 0, area, sizeof area));
  EXPECT_EQ(std::string(area, 5), "     ");
  EXPECT_EQ(area[5], '\0');
  plat::far_memory_close(fd);
}

TEST_F(LookupRuntime, AskedForThePasswordAndGivesNoScreenList) {
  const int fd = plat::far_memory_create(64);
  ASSERT_GE(fd, 0);
  // F5 at the name prompt is no list here: the password prompt follows as usual.
  RunResult r = run_with_call_block("QVLKUP", {}, "ADMIN{F5}{ENTER}SECRET{ENTER}{SNAP}{F10}",
                                    dbs::far_address_text(fd, 0));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(r.any_row_has(24, "Use Screen"));
  EXPECT_NE(r.row(0, 3).find("ALL RECORDS"), std::string::npos) << r.row(0, 3);
  plat::far_memory_close(fd);
}

}  // namespace
}  // namespace dbrun_test
