#include "program/print_route.h"

#include "sysfiles/call_block.h"
#include "platform/console.h"
#include "platform/devices.h"
#include "platform/dosfile.h"
#include "platform/text.h"

namespace dbs {

namespace {

using plat::rtrim;

// "%s%c%s" of the system directory, the letter and the port identifier, trailing blanks off.
std::string spool_base(char letter) {
  return rtrim(cb_system_dir() + letter + cb_port());
}

// A port identifier names a spool file inside the system directory only when it is letters
// and digits (trailing blanks aside; none at all gives "P.PRT"): "/", "\\", ".." or a NUL
// would lead the file name out of it or cut it short.
bool port_names_a_spool_file() {
  const std::string port = rtrim(cb_port());
  for (char c : port) {
    const bool letter_or_digit =
        (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!letter_or_digit) return false;
  }
  return true;
}

}  // namespace

PrintState& print_state() {
  static PrintState state;
  return state;
}

void print_state_reset() {
  close_print_handle();
  print_state() = PrintState{};
}

std::string spool_file_name(char letter) { return spool_base(letter) + ".Prt"; }

std::string print_target_name(int dest) {
  switch (dest) {
    case kDestParallel:
      return "PRN";
    case kDestSerial:
      return "AUX";
    case kDestSpool:
      return spool_base('P') + ".PRT";
    case kDestMicrofiche:
      return spool_base('M') + ".PRT";
    case kDestScreen:
      return "CON";
    default:
      return "";
  }
}

int device_ready(int dest) {
  switch (dest) {
    case kDestParallel:
      return plat::device_ready(plat::Device::Printer) ? 0 : -1;
    case kDestSerial:
      return plat::device_ready(plat::Device::Serial) ? 0 : -1;
    default:
      return 0;
  }
}

void close_print_handle() {
  PrintState& ps = print_state();
  if (ps.handle > kPrintScreenHandle) {
    if (ps.handle_is_device) {
      plat::device_close(ps.handle);
    } else {
      plat::dos_close(ps.handle);
    }
    ps.handle = 0;
  }
  ps.handle_is_device = false;
}

int open_print_dest(int old_dest, int new_dest) {
  (void)old_dest;  // whatever was open for the old destination is closed below
  PrintState& ps = print_state();
  // A spool file, and also a device (a pipe to a print command only prints once it is
  // closed), is closed before the next destination is opened.
  close_print_handle();
  ps.destination = new_dest;
  switch (new_dest) {
    case kDestParallel:
    case kDestSerial: {
      ps.handle = 0;
      if (device_ready(new_dest) != 0) return -1;
      int h = plat::device_open(new_dest == kDestParallel ? plat::Device::Printer
                                                          : plat::Device::Serial);
      if (h <= 0) return -1;
      ps.handle = h;
      ps.handle_is_device = true;
      return 0;
    }
    case kDestSpool:
    case kDestMicrofiche: {
      ps.handle = 0;
      if (!port_names_a_spool_file()) return -1;
      int h = plat::dos_open_append(spool_file_name(new_dest == kDestSpool ? 'P' : 'M'));
      ps.handle = h > 0 ? h : 0;
      return ps.handle == 0 ? -1 : 0;
    }
    case kDestScreen:
      ps.handle = kPrintScreenHandle;
      return 0;
    default:
      return -1;
  }
}

bool print_write(std::string_view text) {
  PrintState& ps = print_state();
  if (ps.handle == kPrintScreenHandle) {
    plat::console_write(text);
    return true;
  }
  if (ps.handle <= 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    long n = plat::dos_write(ps.handle, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace dbs
