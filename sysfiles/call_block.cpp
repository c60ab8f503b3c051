/*
 * Owns the program's single parameter record as raw bytes and moves it in and out of the program.
 * load_call_block() picks the source from the first argument and fills the record,
 * call_block_origin remembers that source, and hand_back_call_block() writes the bytes back to it.
 * In between, the accessors read and change text in place at fixed offsets through get_field() and
 * put_field(). A load reads into a local copy first, so a refused argument changes neither the
 * record nor the origin.
 */
#include "sysfiles/call_block.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/dosfile.h"
#include "platform/process.h"

namespace dbs {

CallBlock call_block{};
CallBlockOrigin call_block_origin;

namespace {

// No bounds check is made: the offset must come from the layout constants, or from
// counter_offset() with a row and column in range.
uint8_t* field(size_t offset) { return call_block.bytes + offset; }

std::string get_field(size_t offset, size_t length) {
  const char* p = reinterpret_cast<const char*>(field(offset));
  // The length bound matters for fields that may fill all their bytes, since no NUL stops the scan
  // there.
  size_t n = 0;
  while (n < length && p[n] != '\0') ++n;
  return std::string(p, n);
}

// Clears the field and copies at most `max_chars` characters into it.
void put_field(size_t offset, size_t length, size_t max_chars, std::string_view text) {
  // Clearing the whole field first removes the tail of a longer old text. max_chars must not
  // exceed length, or the copy would run into the next field.
  std::memset(field(offset), 0, length);
  size_t n = text.size() < max_chars ? text.size() : max_chars;
  std::memcpy(field(offset), text.data(), n);
}

// Keeps the last byte of the field as NUL: in a 5-byte field "ABCDEF" is stored as "ABCD".
void set_string(size_t offset, size_t length, std::string_view text) {
  put_field(offset, length, length - 1, text);
}

// Reads as far as the digits go: "  12" gives 12, "-5" gives -5, "12x" gives 12, and an empty or
// blank text gives 0.
int decimal_value(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  long value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + (text[i] - '0');
    // Stopping here keeps the value at 10000009 or less, so neither the multiplication nor the
    // cast to int can overflow.
    if (value > 1000000) break;  // far beyond anything the fields can hold
    ++i;
  }
  return static_cast<int>(negative ? -value : value);
}

// Row by row: row 1, column 2 is counter 1 * 3 + 2 = 5, which starts at 214 + 5 * 4 = 234.
size_t counter_offset(int row, int col) {
  return kCbCountersOffset +
         (static_cast<size_t>(row) * kCbCounterCols + static_cast<size_t>(col)) *
             kCbCounterLength;
}

bool load_far(const char* arg) {
  int fd = -1;
  int64_t offset = 0;
  if (!parse_far_address(arg, fd, offset)) {
    std::fprintf(stderr, "call block: \"%s\" is not a \"*descriptor-offset\" address\n", arg);
    return false;
  }
  // Read into a local record, so that a failed or partial read leaves call_block as it was.
  CallBlock in;
  if (!plat::far_read(fd, offset, in.bytes, kCallBlockSize)) {
    std::fprintf(stderr, "call block: cannot read 280 bytes at %s: %s\n", arg,
                 std::strerror(errno));
    return false;
  }
  call_block = in;
  call_block_origin.source = CallBlockSource::FarMemory;
  call_block_origin.fd = fd;
  call_block_origin.offset = offset;
  return true;
}

// Takes the record from a file and removes the file once its bytes are accepted. A file that
// cannot be opened is not an error: the record keeps its contents and the result is true.
bool load_file(const char* arg) {
  std::string path = plat::host_path(arg);
  int h = plat::dos_open(path, plat::OpenMode::Read);
  if (h < 0) {
    // Nothing to read. A missing file is where the record goes at the end; a file that
    // exists but cannot be read is never overwritten with a record it did not give.
    if (errno == ENOENT) {
      call_block_origin.source = CallBlockSource::File;
      call_block_origin.path = path;
    }
    return true;
  }
  CallBlock in;
  long got = plat::dos_read(h, in.bytes, kCallBlockSize);
  // Saved before the close, which may change errno, so that the message names the read error.
  int saved_errno = errno;
  plat::dos_close(h);
  if (got != static_cast<long>(kCallBlockSize)) {
    if (got < 0) {
      std::fprintf(stderr, "call block: cannot read %s: %s\n", arg, std::strerror(saved_errno));
    } else {
      std::fprintf(stderr,
                   "call block: %s holds %ld bytes, not 280; it is left as it is\n", arg, got);
    }
    return false;
  }
  call_block = in;
  // Deleted only after the full record has arrived; a short or unreadable file has already
  // returned above and stays in place.
  plat::dos_delete(path);
  call_block_origin.source = CallBlockSource::File;
  call_block_origin.path = path;
  return true;
}

}  // namespace

// Clears the origin together with the bytes, so a later hand-back finds no target until a load
// sets one.
void reset_call_block() {
  std::memset(call_block.bytes, 0, kCallBlockSize);
  call_block_origin = CallBlockOrigin{};
}

bool load_call_block(int argc, const char* const* argv) {
  // Running without an argument is normal and succeeds with the record untouched.
  if (argc < 2 || argv == nullptr || argv[1] == nullptr) return true;
  const char* arg = argv[1];
  if (arg[0] == '*') return load_far(arg);
  return load_file(arg);
}

// Goes by the remembered origin alone and does not look at the argument again. The origin is kept
// afterwards, so a second call would write the record again.
HandBack hand_back_call_block() {
  switch (call_block_origin.source) {
    case CallBlockSource::None:
      return HandBack::NoTarget;
    case CallBlockSource::FarMemory:
      return plat::far_write(call_block_origin.fd, call_block_origin.offset, call_block.bytes,
                             kCallBlockSize)
                 ? HandBack::Done
                 : HandBack::Failed;
    case CallBlockSource::File: {
      int h = plat::dos_create(call_block_origin.path);
      if (h < 0) return HandBack::Failed;
      long put = plat::dos_write(h, call_block.bytes, kCallBlockSize);
      // Kept because the close below may overwrite errno.
      int saved_errno = errno;
      int closed = plat::dos_close(h);
      if (put != static_cast<long>(kCallBlockSize)) {
        // A short write does not set errno, so EIO stands in for it; a write that returned a
        // negative count gets its own error back.
        errno = put < 0 ? saved_errno : EIO;
        return HandBack::Failed;
      }
      // Some write errors show up only at the close, so a failed close counts as a failed
      // hand-back.
      return closed == 0 ? HandBack::Done : HandBack::Failed;
    }
  }
  return HandBack::Failed;
}

// Descriptor 5 and offset 4096 give "*5-1000". The longest result is 1 + 8 + 1 + 16 characters and
// a NUL, 27 bytes, which fits the buffer.
std::string far_address_text(int fd, int64_t offset) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "*%x-%llx", static_cast<unsigned>(fd),
                static_cast<unsigned long long>(offset));
  return buf;
}

// Reads the form that far_address_text() writes, in either letter case. fd and offset are assigned
// only at the end, so a refused text leaves the caller's values alone.
bool parse_far_address(std::string_view text, int& fd, int64_t& offset) {
  if (text.empty() || text[0] != '*') return false;
  size_t i = 1;
  // Advances the shared index i over the digits and stops at the first other character, leaving
  // the caller to check what follows.
  auto hex_number = [&](uint64_t& out, uint64_t limit) {
    size_t start = i;
    out = 0;
    while (i < text.size()) {
      char c = text[i];
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else break;
      out = out * 16 + static_cast<uint64_t>(d);
      if (out > limit) return false;
      ++i;
    }
    // At least one digit is required, so "*-10" and "*5-" are refused.
    return i > start;
  };
  uint64_t f = 0, o = 0;
  // The limit is the largest 32-bit int, which makes the later cast to int exact.
  if (!hex_number(f, 0x7fffffff)) return false;
  if (i >= text.size() || text[i] != '-') return false;
  ++i;
  if (!hex_number(o, 0x7fffffffffffffffULL)) return false;
  if (i != text.size()) return false;
  fd = static_cast<int>(f);
  offset = static_cast<int64_t>(o);
  return true;
}

std::string cb_port() { return get_field(kCbPortOffset, kCbPortLength); }
void set_cb_port(std::string_view t) { set_string(kCbPortOffset, kCbPortLength, t); }
std::string cb_prefix() { return get_field(kCbPrefixOffset, kCbPrefixLength); }
void set_cb_prefix(std::string_view t) { set_string(kCbPrefixOffset, kCbPrefixLength, t); }
std::string cb_month() { return get_field(kCbMonthOffset, kCbDatePartLength); }
void set_cb_month(std::string_view t) { set_string(kCbMonthOffset, kCbDatePartLength, t); }
std::string cb_day() { return get_field(kCbDayOffset, kCbDatePartLength); }
void set_cb_day(std::string_view t) { set_string(kCbDayOffset, kCbDatePartLength, t); }
std::string cb_year() { return get_field(kCbYearOffset, kCbDatePartLength); }
void set_cb_year(std::string_view t) { set_string(kCbYearOffset, kCbDatePartLength, t); }
std::string cb_history_id() { return get_field(kCbHistoryIdOffset, kCbHistoryIdLength); }
// The identifier is a 4-character field (change-history records copy all four); the byte
// after it is unused, so a full identifier needs no terminator of its own.
void set_cb_history_id(std::string_view t) {
  put_field(kCbHistoryIdOffset, kCbHistoryIdLength, kCbHistoryIdLength, t);
}
std::string cb_user_name() { return get_field(kCbUserNameOffset, kCbUserNameLength); }
void set_cb_user_name(std::string_view t) {
  set_string(kCbUserNameOffset, kCbUserNameLength, t);
}
std::string cb_restriction() { return get_field(kCbRestrictionOffset, kCbRestrictionLength); }
void set_cb_restriction(std::string_view t) {
  set_string(kCbRestrictionOffset, kCbRestrictionLength, t);
}
std::string cb_system_dir() { return get_field(kCbSystemDirOffset, kCbSystemDirLength); }
void set_cb_system_dir(std::string_view t) {
  set_string(kCbSystemDirOffset, kCbSystemDirLength, t);
}
std::string cb_block_id() { return get_field(kCbBlockIdOffset, kCbBlockIdLength); }
void set_cb_block_id(std::string_view t) { set_string(kCbBlockIdOffset, kCbBlockIdLength, t); }
std::string cb_screen_name() { return get_field(kCbScreenNameOffset, kCbScreenNameLength); }
void set_cb_screen_name(std::string_view t) {
  set_string(kCbScreenNameOffset, kCbScreenNameLength, t);
}
std::string cb_title() { return get_field(kCbTitleOffset, kCbTitleLength); }
void set_cb_title(std::string_view t) { set_string(kCbTitleOffset, kCbTitleLength, t); }
std::string cb_period() { return get_field(kCbPeriodOffset, kCbPeriodLength); }
void set_cb_period(std::string_view t) { set_string(kCbPeriodOffset, kCbPeriodLength, t); }
std::string cb_data_path() { return get_field(kCbDataPathOffset, kCbDataPathLength); }
void set_cb_data_path(std::string_view t) {
  set_string(kCbDataPathOffset, kCbDataPathLength, t);
}
std::string cb_status() { return get_field(kCbStatusOffset, kCbStatusLength); }
void set_cb_status(std::string_view t) {
  // substr() cuts a long text and resize() pads a short one: "I/O ERROR" has 9 characters and gets
  // 3 blanks. put_field() then leaves the 13th byte as NUL.
  std::string text(t.substr(0, kCbStatusTextChars));
  text.resize(kCbStatusTextChars, ' ');
  put_field(kCbStatusOffset, kCbStatusLength, kCbStatusTextChars, text);
}
std::string cb_attribute() { return get_field(kCbAttributeOffset, kCbAttributeLength); }
void set_cb_attribute(std::string_view t) {
  // All 3 bytes may be used, leaving no NUL; reading it back relies on get_field() stopping at the
  // field length.
  put_field(kCbAttributeOffset, kCbAttributeLength, kCbAttributeLength, t);
}

int cb_restriction_value() { return decimal_value(cb_restriction()); }
int cb_attribute_value() { return decimal_value(cb_attribute()); }

std::string cb_counter_text(int row, int col) {
  return get_field(counter_offset(row, col), kCbCounterLength);
}

int cb_counter(int row, int col) { return decimal_value(cb_counter_text(row, col)); }

void set_cb_counter(int row, int col, int value) {
  // Clamped before formatting, because "%3d" is a minimum width: 1200 would print four characters
  // and be cut to "120", whereas it is now held as "999".
  if (value > 999) value = 999;
  if (value < -99) value = -99;
  char buf[8];
  std::snprintf(buf, sizeof buf, "%3d", value);
  put_field(counter_offset(row, col), kCbCounterLength, kCbCounterLength - 1, buf);
}

}  // namespace dbs
