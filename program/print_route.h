// print_route: the report destination, the print handle the report writers write to, and
// the opening of printer devices and spool files.
//
// Destinations (the numbers the user types on the status screen):
//   1 Parallel     device PRN                                        append mode
//   2 Serial       device AUX                                        append mode
//   3 Spool        system directory + "P" + port identifier + ".Prt" append mode
//   4 Microfiche   system directory + "M" + port identifier + ".Prt" append mode
//   5 Screen Only  the screen, handle 1                              not opened
// A spool file name is "%s%c%s" of directory, letter and port identifier with trailing blanks
// removed, then ".Prt"; successive reports of a port append to the same file.
//
// State (one per program, print_state()): the destination, 1 to 5, or 0 after a failed
// destination has been reported; the print handle, kPrintScreenHandle for the screen, 0 when
// an open failed, else an open file or device handle owned by this module. Output to the
// screen goes through the console's standard output (into the cell array at the cursor on the
// terminal and headless consoles), so a report on the screen appears on the screen.
// A program starts with the screen as destination.
#pragma once

#include <string>
#include <string_view>

namespace dbs {

inline constexpr int kDestNone = 0;
inline constexpr int kDestParallel = 1;
inline constexpr int kDestSerial = 2;
inline constexpr int kDestSpool = 3;
inline constexpr int kDestMicrofiche = 4;
inline constexpr int kDestScreen = 5;

inline constexpr int kPrintScreenHandle = 1;

inline constexpr const char* kDestinationLabels =
    "(1=Parallel, 2=Serial, 3=Spool, 4=Microfiche, 5=Screen Only)";

struct PrintState {
  int destination = kDestScreen;
  int handle = kPrintScreenHandle;
  bool handle_is_device = false;  // handle came from plat::device_open
};

PrintState& print_state();
// Closes an open print file or device and puts the screen back as destination.
void print_state_reset();

// Switches from destination `old_dest` to `new_dest`. Any print file or device still open is
// closed first; the destination becomes new_dest and its target is opened (devices and spool
// files in append mode, created when missing). Returns 0, or -1 when new_dest is not 1..5,
// the device is not ready, or the target cannot be opened (the print handle is then 0). A
// spool file is refused when the call block's port identifier is not letters and digits, so
// that no port can name a file outside the system directory.
int open_print_dest(int old_dest, int new_dest);

// 0 when destination `dest` can take output, -1 otherwise. Only the printer (1) and the
// serial port (2) can be busy; every other destination is ready.
int device_ready(int dest);

// The spool file of this port for letter 'P' (spool) or 'M' (microfiche).
std::string spool_file_name(char letter);

// The target name a report of an unusable destination shows: "PRN", "AUX", the spool file
// ("%s%c%s.PRT"), "CON" for the screen; empty for any other number.
std::string print_target_name(int dest);

// Closes the print file or device (the screen needs no closing); the handle becomes 0 for a
// closed file and stays 1 for the screen.
void close_print_handle();

// Writes text to the print handle. Returns false when nothing can be written there (handle 0)
// or the write fails.
bool print_write(std::string_view text);

}  // namespace dbs
