/*
 * Turns passwords into hash text with libsodium, checks typed ones against it, and reads them from
 * the terminal without showing them. Hashing and checking both start the library on first use and
 * name the same cost limits, so these must change together or stored hashes stop verifying. The
 * prompt opens its own descriptor on the terminal and, once echo is off, restores the saved
 * settings before closing it.
 */
#include "platform/password_hash.h"

#include <sodium.h>

#include <cstring>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace plat {

static_assert(crypto_pwhash_STRBYTES == kPasswordHashMax + 1);

namespace {

bool library_ready() {
  // sodium_init gives 0 on the first start and 1 when already started, so only a negative result
  // is a failure.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

bool password_hash(std::string_view password, std::string& out) {
  out.clear();
  if (!library_ready()) return false;
  char buf[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(buf, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    return false;
  }
  out.assign(buf, strnlen(buf, sizeof buf));
  sodium_memzero(buf, sizeof buf);
  return true;
}

bool password_verify(std::string_view hash, std::string_view password) {
  if (!library_ready() || hash.empty() || hash.size() > kPasswordHashMax) return false;
  // The zero fill supplies the terminator: at most 127 characters are copied into 128 bytes.
  char buf[crypto_pwhash_STRBYTES] = {};
  std::memcpy(buf, hash.data(), hash.size());
  // The hash text carries its own cost settings: a damaged or planted one could ask for
  // gigabytes and minutes. Only the settings password_hash uses are worked through.
  if (crypto_pwhash_str_needs_rehash(buf, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                     crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    return false;
  }
  return crypto_pwhash_str_verify(buf, password.data(), password.size()) == 0;
}

}  // namespace plat

namespace plat {

bool can_ask_password() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

bool ask_password(const char* prompt, std::string& out) {
  out.clear();
  if (!can_ask_password()) return false;
  int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct termios saved;
  if (tcgetattr(fd, &saved) != 0) {
    ::close(fd);
    return false;
  }
  struct termios quiet = saved;
  // ECHONL must go too, or canonical mode would still echo the line end; the newline is written by
  // hand after the read.
  quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
  quiet.c_lflag |= ICANON;
  if (::write(fd, prompt, std::strlen(prompt)) < 0 || tcsetattr(fd, TCSAFLUSH, &quiet) != 0) {
    ::close(fd);
    return false;
  }
  bool ok = false;
  char c;
  for (;;) {
    ssize_t n = ::read(fd, &c, 1);
    // End of input or an error before the line end leaves ok false, so a partly typed password is
    // dropped.
    if (n <= 0) break;
    if (c == '\n' || c == '\r') {
      ok = true;
      break;
    }
    out += c;
  }
  tcsetattr(fd, TCSAFLUSH, &saved);
  if (::write(fd, "\n", 1) < 0) ok = false;
  ::close(fd);
  if (!ok) out.clear();
  return ok;
}

}  // namespace plat
