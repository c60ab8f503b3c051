// devices: the DOS devices PRN and AUX.
//
// DBSUITE_PRN and DBSUITE_AUX hold a file path (appended to), "|command" (a pipe to a
// command, e.g. "|lp") or "pdf:PATH" (a PDF of everything the program prints there). Unset or empty means the device is not ready, which the print
// routing reports. A device handle is written with dos_write and closed with device_close.
//
// A file target is ready when the file is writable, or when it is missing and its directory
// exists and is writable; it is opened for appending and created when missing. A pipe target
// is ready when a command follows the "|"; device_open starts "sh -c command" with the
// handle as its standard input (its standard output goes to /dev/null, so it cannot scribble
// on the screen), and device_close waits for it. While a pipe device is open SIGPIPE is
// ignored, so a command that has ended makes dos_write fail instead of killing the program.
// A PDF target is ready when PATH is, as for a file. What is written to it is collected for
// the life of the program (not in PATH itself), and each device_close writes PATH anew as the
// PDF of all of it (spool_pdf.h), so when the run ends PATH holds every report it printed
// there, one page per form feed; device_close fails when the PDF cannot be written.
// Device handles are close-on-exec and are not counted by dos_open_handles.
#pragma once

#include <string_view>

namespace plat {

enum class Device { Printer, Serial };

// The status calls of the printer and serial BIOS: true when the device can take output.
bool device_ready(Device device);
// Opens the device for writing. Returns a handle usable with dos_write, or -1.
int device_open(Device device);
// Closes a handle from device_open. For a pipe, waits for the command; -1 (errno EIO) when
// it did not end with exit code 0, so lost output is not reported as printed.
int device_close(int handle);

}  // namespace plat
