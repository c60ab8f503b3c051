/*
 * Holds a port by keeping its locked file open, and lists the ports there are to hold.
 * installation_ports supplies the candidates, claim_free_port tries them in turn through
 * claim_port, and the claim keeps descriptor and name together until release_port or the
 * destructor gives them up. Both the lock paths and the subset control file depend on the current
 * directory, which must be set first.
 */
#include "menu/port_claim.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/filelock.h"
#include "platform/text.h"
#include "storage/fatal.h"
#include "storage/ixfile.h"
#include "sysfiles/named_file.h"
#include "sysfiles/subset_control.h"

namespace dbmenu {

PortClaim::~PortClaim() { release_port(*this); }

// Prefix "A" and port "01" give SYS/APORT01.LCK. Two menus exclude each other only when they build
// the same name, so the same port under two prefixes is two separate locks.
std::string port_lock_path(const std::string& prefix, const std::string& port) {
  return "SYS/" + prefix + "PORT" + port + ".LCK";
}

void release_port(PortClaim& claim) {
  plat::release_lock_file(claim.fd);
  // With fd back at -1, a later release or the destructor cannot close a descriptor number that
  // has since been reused.
  claim.fd = -1;
  claim.port.clear();
}

bool claim_port(PortClaim& claim, const std::string& prefix, const std::string& port,
                std::string& error) {
  release_port(claim);
  const std::string path = port_lock_path(prefix, port);
  const int fd = plat::claim_lock_file(path.c_str());
  if (fd < 0) {
    error = errno == EAGAIN ? "port " + port + " is in use at another terminal"
                            : "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  claim.fd = fd;
  claim.port = port;
  return true;
}

bool claim_free_port(PortClaim& claim, const std::string& prefix,
                     const std::vector<std::string>& ports, std::string& error) {
  for (const std::string& p : ports) {
    std::string why;
    if (claim_port(claim, prefix, p, why)) return true;
  }
  error = ports.empty() ? "the installation has no ports" : "every port is in use";
  return false;
}

std::vector<std::string> installation_ports() {
  dbs::IxFile file;
  char text[dbs::kSubsetControlRecordLength + 1] = {};
  dbs::FieldDesc desc[2] = {
      {text, static_cast<uint8_t>(dbs::kSubsetControlRecordLength), 'I'}, {nullptr, 0, 0}};
  dbs::open_named_file(dbs::kSubsetControlCode, file, dbs::kSubsetControlRecordLength,
                       dbs::kSubsetControlKeyLength, "TXT", "ISI");
  std::vector<std::string> ports;
  dbs::rewind_file(file);
  // Each read refills text, so the ID is copied out before the next one; a nonzero status ends the
  // list.
  while (dbs::read_next(file, desc) == 0) {
    std::string id = plat::trim(std::string_view(text + dbs::kScPortOffset, dbs::kScPortSize));
    // A port ID names lock, spool and subset files and fills the call block's 4 characters:
    // a record with any other ID (a damaged or hand-edited file) is no port to take.
    bool usable = !id.empty() && id.size() <= 4;
    for (char c : id) usable = usable && std::isalnum(static_cast<unsigned char>(c));
    if (usable) ports.push_back(id);
  }
  dbs::close_indexed(file);
  return ports;
}

}  // namespace dbmenu
