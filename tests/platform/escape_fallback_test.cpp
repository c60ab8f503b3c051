// Esc then a digit is a function key whatever the gap between the two keys; the terminal's
// own escape sequences (already whole keys when they get here) are not touched.
#include "platform/escape_fallback.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"

namespace plat {
namespace {

constexpr BiosKey kEsc{27, 0x01};
constexpr BiosKey kUpKey{0, scan::kUp};

std::string show(const BiosKey& k) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02X/%02X", k.ascii, k.scan);
  return buf;
}

// Feeds the keys with `gap_ms` of the virtual clock between any two of them and returns what
// the program receives, blank-separated.
std::string typed(const std::vector<BiosKey>& keys, int gap_ms) {
  EscapeFallback fallback;
  std::string got;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) clock_advance(gap_ms);
    BiosKey out;
    if (fallback.take(keys[i], out)) got += (got.empty() ? "" : " ") + show(out);
  }
  if (fallback.waiting()) got += (got.empty() ? "" : " ") + std::string("(waiting)");
  return got;
}

class EscapeFallbackTest : public ::testing::Test {
 protected:
  void SetUp() override { clock_set_virtual(DosDateTime{}); }
  void TearDown() override { clock_set_real(); }
};

TEST_F(EscapeFallbackTest, EscThenDigitIsTheFunctionKeyAtAnyTypingSpeed) {
  struct Case {
    const char* what;
    std::vector<BiosKey> keys;
    const char* want;
  };
  const Case cases[] = {
      {"Esc 1", {kEsc, {'1', 0}}, "00/3B"},
      {"Esc 9", {kEsc, {'9', 0}}, "00/43"},
      {"Esc 0", {kEsc, {'0', 0}}, "00/44"},
      {"Esc Esc 1", {kEsc, kEsc, {'1', 0}}, "00/3B"},
      {"Esc a drops the Esc", {kEsc, {'a', 0}}, "61/00"},
      {"Esc then an arrow key", {kEsc, kUpKey}, "00/48"},
      {"Esc Enter", {kEsc, {13, 0x1C}}, "0D/1C"},
      {"a lone Esc waits", {kEsc}, "(waiting)"},
      {"a digit alone is a digit", {{'1', 0}, {'0', 0}}, "31/00 30/00"},
      {"a sequence key alone", {kUpKey, {0, scan::kF10}}, "00/48 00/44"},
      {"F10 by Esc 0 then typing", {kEsc, {'0', 0}, {'x', 0}}, "00/44 78/00"},
  };
  for (int gap_ms : {50, 500, 3000}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", gap " + std::to_string(gap_ms) + " ms");
      int64_t before = clock_millis();
      EXPECT_EQ(typed(c.keys, gap_ms), c.want);
      EXPECT_EQ(clock_millis() - before, gap_ms * static_cast<int64_t>(c.keys.size() - 1));
    }
  }
}

}  // namespace
}  // namespace plat
