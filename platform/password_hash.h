// password_hash: one-way password hashes for the sign-on of the installation's users.
//
// A hash is libsodium's crypto_pwhash_str text: the algorithm, its cost settings, a random
// salt and the digest, all in printable ASCII without blanks, at most kPasswordHashMax
// characters. The password itself is never kept: only its hash is stored, and a typed
// password is checked against the hash. Hashing takes its time and memory on purpose (the
// library's interactive limits), so that guessing passwords from a stolen users file is slow.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plat {

// The longest hash text (the library's buffer size less its terminator).
inline constexpr size_t kPasswordHashMax = 127;

// Hashes `password` with a fresh salt. Returns false (out stays empty) when the library
// cannot be started or has no memory for the hash.
bool password_hash(std::string_view password, std::string& out);

// True when `password` is the one `hash` was made from. False for a wrong password, for a
// text that is no hash of the library's, and for a hash with other cost settings than
// password_hash's (the settings are part of the text, so a damaged users file could
// otherwise make a sign-on take any time and memory it names).
bool password_verify(std::string_view hash, std::string_view password);

}  // namespace plat

namespace plat {

// True when someone at a terminal can be asked: standard input and output are both
// terminals. A program in a pipeline or under a test runner is never held up by a question.
bool can_ask_password();

// Asks for a password on the controlling terminal (/dev/tty) with echo off: writes `prompt`
// there, reads one line, puts the echo back and ends the line. False when there is no
// terminal to ask at (can_ask_password), or reading failed (out stays empty).
bool ask_password(const char* prompt, std::string& out);

}  // namespace plat
