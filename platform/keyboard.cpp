// keyboard: the keyboard BIOS over the console's key source.
#include "platform/keyboard.h"

#include "platform/console_keys.h"

namespace plat {

BiosKey bios_wait_key() {
  BiosKey key;
  console_read_key(key, true);
  return key;
}

bool bios_poll_key(BiosKey& key) { return console_read_key(key, false); }

bool bios_peek_key(BiosKey& key) { return console_peek_key(key); }

}  // namespace plat
