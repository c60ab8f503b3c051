/*
 * Turns platform key pairs into int codes through translate_key, whether the key is awaited,
 * polled or peeked.
 */
#include "terminal/keys.h"

namespace dbs {

int translate_key(const plat::BiosKey& key) {
  if (!key.extended()) return key.ascii;
  for (const ExtendedKey& e : kExtendedKeys) {
    // The Up key's scan code, for instance, yields 0x1E.
    if (e.scan == key.scan) return e.code;
  }
  return kKeyUnknown;
}

int read_key() { return translate_key(plat::bios_wait_key()); }

int poll_key() {
  plat::BiosKey key;
  if (!plat::bios_poll_key(key)) return 0;
  return translate_key(key);
}

int peek_key() {
  plat::BiosKey key;
  if (!plat::bios_peek_key(key)) return 0;
  return translate_key(key);
}

}  // namespace dbs
