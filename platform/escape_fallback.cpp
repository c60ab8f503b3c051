/*
 * Filters keys one at a time through a single remembered flag, so one object must see the keys in
 * typing order.
 */
#include "platform/escape_fallback.h"

namespace plat {

bool is_bare_escape(const BiosKey& key) { return key.ascii == 27 && key.scan == 0x01; }

bool EscapeFallback::take(const BiosKey& in, BiosKey& out) {
  if (is_bare_escape(in)) {
    waiting_ = true;
    return false;
  }
  if (waiting_) {
    // Cleared before the digit test, so any other key ends the wait too.
    waiting_ = false;
    if (in.ascii >= '0' && in.ascii <= '9') {
      // '0' counts as 10 and gives kF1 + 9, right after '9' at kF1 + 8.
      int n = in.ascii == '0' ? 10 : in.ascii - '0';
      out = BiosKey{0, static_cast<uint8_t>(scan::kF1 + n - 1)};
      return true;
    }
  }
  out = in;
  return true;
}

}  // namespace plat
