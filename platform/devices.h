// devices: the DOS devices PRN and AUX.
//
// DBSUITE_PRN and DBSUITE_AUX hold a file path (appended to) or "|command" (a pipe to a
// command, e.g. "|lp"). Unset or empty means the device is not ready, which the print
// routing reports. A device handle is written with dos_write and closed with device_close.
#pragma once

#include <string_view>

namespace plat {

enum class Device { Printer, Serial };

// The status calls of the printer and serial BIOS: true when the device can take output.
bool device_ready(Device device);
// Opens the device for writing. Returns a handle usable with dos_write, or -1.
int device_open(Device device);
int device_close(int handle);

}  // namespace plat
