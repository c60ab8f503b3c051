/*
 * Runs another program with the program-wide call block as the channel in both directions.
 * fill_call_block loads the block from a request, call_program copies it to shared memory, runs
 * the program and copies the result back over the same block, and returned_counters_text then
 * reads the counters from it. ensure_port_record finds its file through the block's directory and
 * prefix, so the block must be filled before that call too. Small guard structs undo the directory
 * change, the shared memory and the open file on every way out.
 */
#include "program/call_program.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/text.h"
#include "storage/fatal.h"
#include "storage/ixfile.h"
#include "sysfiles/call_block.h"
#include "sysfiles/named_file.h"
#include "sysfiles/subset_control.h"

namespace dbs {

namespace {

// Keeps the last two digits, so a year of 2024 becomes 24 and a month of 3 becomes 03.
std::string two_digits(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v % 100);
  return buf;
}

using plat::upper;

// resize also cuts, so the result has exactly `width` characters whatever the input length.
std::string padded(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

// Restores the current directory when the run is over, whatever way it ends.
struct DirectoryGuard {
  // Empty when the current directory could not be read; the destructor then has nowhere to return
  // to and does nothing.
  std::filesystem::path saved;
  ~DirectoryGuard() {
    std::error_code ec;
    if (!saved.empty()) std::filesystem::current_path(saved, ec);
  }
};

// Releases the shared memory the call block travels in.
struct FarMemory {
  int fd;
  ~FarMemory() {
    if (fd >= 0) plat::far_memory_close(fd);
  }
};

// A08B with its one record buffer.
struct PortFile {
  // desc points into this object's own text, so a copied PortFile would still read and write the
  // first one's buffer. The single field spans the whole record, and the null entry ends the list.
  IxFile file;
  char text[kSubsetControlRecordLength + 1] = {};
  FieldDesc desc[2] = {{text, static_cast<uint8_t>(kSubsetControlRecordLength), 'I'},
                       {nullptr, 0, 0}};
  ~PortFile() {
    try {
      // Skipped once the normal path has closed the file. A signal thrown here must not leave the
      // destructor, since that would end the process.
      if (is_registered(file)) close_indexed(file);
    } catch (const RestartSignal&) {
      // Already on a failure path; the failure that matters is on its way.
    }
  }
};

}  // namespace

void fill_call_block(const CallRequest& r) {
  reset_call_block();
  set_cb_status(kStatusCallBlock);
  set_cb_user_name(r.user);
  // Without a history ID, user johnson gives JOHN.
  set_cb_history_id(r.history_id.empty() ? upper(r.user.substr(0, 4)) : upper(r.history_id));
  set_cb_restriction(r.restriction);
  set_cb_port(r.port);
  set_cb_prefix(r.prefix);
  set_cb_system_dir(r.system_dir);
  set_cb_block_id(padded(r.block.substr(0, kCbBlockIdLength - 1), kCbBlockIdLength - 1));
  set_cb_screen_name(
      padded(upper(r.screen).substr(0, kCbScreenNameLength - 1), kCbScreenNameLength - 1));
  set_cb_title(r.title);
  // Exactly six characters are split, so 031524 gives month 03, day 15, year 24. Any other length,
  // not just an empty date, takes the clock's date.
  if (r.date.size() == 6) {
    set_cb_month(r.date.substr(0, 2));
    set_cb_day(r.date.substr(2, 2));
    set_cb_year(r.date.substr(4, 2));
  } else {
    plat::DosDateTime now = plat::clock_now();
    set_cb_month(two_digits(now.month));
    set_cb_day(two_digits(now.day));
    set_cb_year(two_digits(now.year));
  }
  set_cb_period(r.period);
  set_cb_attribute(r.attribute);
  for (int row = 0; row < static_cast<int>(kCbCounterRows); ++row) {
    for (int col = 0; col < static_cast<int>(kCbCounterCols); ++col) set_cb_counter(row, col, 0);
  }
}

std::string program_path(const std::string& program) {
  namespace fs = std::filesystem;
  if (!program.empty() && program[0] == '/') return program;
  return (fs::path(plat::executable_dir()) / program).string();
}

bool program_exists(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(path, ec)) return true;
  std::string up = upper(path);
  // The suffix is tested in upper case but cut from the original path, so MENU.Exe is looked up as
  // MENU with its case kept.
  if (up.size() > 4 && (up.ends_with(".EXE") || up.ends_with(".COM"))) {
    return fs::exists(path.substr(0, path.size() - 4), ec);
  }
  return false;
}

CallResult call_program(const std::string& path, const std::string& directory,
                        const std::string& more) {
  CallResult result;
  int fd = plat::far_memory_create(kCallBlockSize);
  // Declared at function level so that the region outlives the run and can still be read back
  // below.
  FarMemory region{fd};
  if (fd < 0 || !plat::far_write(fd, 0, call_block.bytes, kCallBlockSize)) {
    result.error = "cannot make shared memory for the call block";
    return result;
  }
  close_all(0);
  std::string tail = far_address_text(fd, 0);
  if (!more.empty()) tail += " " + more;
  {
    std::error_code ec;
    // Takes the old directory before the change. The enclosing block ends right after the run, so
    // the directory is back before the result is examined, and the early return inside restores it
    // as well.
    DirectoryGuard guard{std::filesystem::current_path(ec)};
    if (!directory.empty()) {
      std::filesystem::current_path(directory, ec);
      if (ec) {
        result.error = "cannot enter " + directory + ": " + ec.message();
        return result;
      }
    }
    // Pushes out buffered text so that it appears ahead of whatever the started program prints.
    std::fflush(stdout);
    std::fflush(stderr);
    result.word = plat::run_program(path, tail);
  }
  if (result.word == -1) {
    result.error = "could not be started";
    return result;
  }
  result.started = true;
  // The low byte is the code and a high byte of 1 marks a signal: 0x010B gives signalled with
  // exit_code 11, while 0x0003 is a plain exit with 3.
  result.exit_code = result.word & 0xff;
  result.signalled = (result.word >> 8) == 1;
  if (!plat::far_read(fd, 0, call_block.bytes, kCallBlockSize)) {
    // started stays true here, so a caller has to look at error as well to know whether the block
    // holds the program's answer.
    result.error = "the call block could not be read back";
  }
  return result;
}

std::string returned_counters_text() {
  return "added " + std::to_string(cb_counter(0, kCounterAdded)) + " changed " +
         std::to_string(cb_counter(0, kCounterChanged)) + " deleted " +
         std::to_string(cb_counter(0, kCounterDeleted));
}

std::string free_port_record(const std::string& port) {
  std::string rec(static_cast<size_t>(kSubsetControlRecordLength), ' ');
  char buf[16];
  // The width pads a short port and the precision cuts a long one, so the replace below leaves the
  // record length unchanged.
  std::snprintf(buf, sizeof buf, "%-*.*s", kScPortSize, kScPortSize, port.c_str());
  rec.replace(kScPortOffset, kScPortSize, buf);
  rec[kScAvailableOffset] = kSubsetsFree;
  return rec;
}

bool ensure_port_record(const std::string& port) {
  PortFile pf;
  open_named_file(kSubsetControlCode, pf.file, kSubsetControlRecordLength,
                  kSubsetControlKeyLength, "TXT", "ISI");
  char key[kSubsetControlKeyLength + 1];
  // The key is always six characters: port 01 becomes 01 followed by four blanks.
  std::snprintf(key, sizeof key, "%-6.6s", port.c_str());
  bool added = false;
  {
    // One step, so that two programs starting on a new port at once add it only once.
    FileOperation op(pf.file, true);
    if (read_by_key(pf.file, pf.desc, key) != 0) {
      std::string rec = free_port_record(port);
      // add_record gets the record through pf.desc, so the text must be in the buffer first.
      std::memcpy(pf.text, rec.data(), kSubsetControlRecordLength);
      add_record(pf.file, pf.desc, key);
      added = true;
    }
    op.finish();
  }
  // Closed here rather than left to ~PortFile, which would swallow a RestartSignal raised by the
  // close.
  close_indexed(pf.file);
  return added;
}

}  // namespace dbs
