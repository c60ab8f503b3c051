// port_claim: the port a running menu works at.
//
// Each menu holds its port for its whole life through a lock on the port's lock file
// SYS/<prefix>PORT<id>.LCK (a one-byte range lock, platform/filelock.h), so two terminals
// never share a port: spool files, subsets and change-history records are all named by it.
// The kernel drops the lock of a menu that dies, however it dies, so a port left by a killed
// menu is free again for the next one: nothing stale has to be cleaned up. The lock files
// themselves stay; they hold no data.
//
// A user with a fixed port gets that port or nothing; any other user gets the first port of
// the subset control file (in key order) that no other menu holds.
#pragma once

#include <string>
#include <vector>

namespace dbmenu {

struct PortClaim {
  std::string port;  // empty while nothing is held
  int fd = -1;       // the lock file, open for the claim's life
  PortClaim() = default;
  PortClaim(const PortClaim&) = delete;
  PortClaim& operator=(const PortClaim&) = delete;
  ~PortClaim();
};

// The lock file of `port`, relative to the installation.
std::string port_lock_path(const std::string& prefix, const std::string& port);

// Takes `port` when no other menu holds it. False with `error` when it is held or its lock
// file cannot be opened. A claim already held is let go first.
bool claim_port(PortClaim& claim, const std::string& prefix, const std::string& port,
                std::string& error);

// Takes the first of `ports` that no other menu holds. False with `error` when every one
// is held.
bool claim_free_port(PortClaim& claim, const std::string& prefix,
                     const std::vector<std::string>& ports, std::string& error);

// Lets the port go.
void release_port(PortClaim& claim);

// The port IDs of the subset control file in key order, read through the call block's
// system directory and prefix (the current directory is the installation's). File-layer
// failures end through fatal().
std::vector<std::string> installation_ports();

}  // namespace dbmenu
