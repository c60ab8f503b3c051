// A stand-in for the lookup runtime: takes the two far addresses a lookup passes, reports
// what it received and writes a chosen key into the key return area.
//
//   LOOKUP_STUB_KEY     the key text to return (nothing is written when unset)
//   LOOKUP_STUB_REPORT  file that receives one "name=value" line per observation
//
// Exit code 0 when both addresses were usable, 4 otherwise (as the lookup runtime does).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sysfiles/call_block.h"
#include "platform/process.h"

namespace {

std::string field(const uint8_t* cb, size_t offset, size_t length) {
  const char* p = reinterpret_cast<const char*>(cb + offset);
  return std::string(p, strnlen(p, length));
}

}  // namespace

int main(int argc, char** argv) {
  FILE* report = nullptr;
  if (const char* path = std::getenv("LOOKUP_STUB_REPORT")) report = std::fopen(path, "w");
  auto note = [&](const char* name, const std::string& value) {
    if (report != nullptr) std::fprintf(report, "%s=%s\n", name, value.c_str());
  };
  note("argc", std::to_string(argc));
  for (int i = 1; i < argc; ++i) note(("arg" + std::to_string(i)).c_str(), argv[i]);
  const char* keys = std::getenv("DBSUITE_KEYS");
  const char* dump = std::getenv("DBSUITE_SCREEN_OUT");
  note("keys", keys ? keys : "(unset)");
  note("dump", dump ? dump : "(unset)");

  int cb_fd = -1, key_fd = -1;
  int64_t cb_offset = 0, key_offset = 0;
  uint8_t cb[dbs::kCallBlockSize];
  if (argc < 3 || !dbs::parse_far_address(argv[1], cb_fd, cb_offset) ||
      !dbs::parse_far_address(argv[2], key_fd, key_offset) ||
      !plat::far_read(cb_fd, cb_offset, cb, sizeof cb)) {
    if (report != nullptr) std::fclose(report);
    return 4;
  }
  note("block", field(cb, dbs::kCbBlockIdOffset, dbs::kCbBlockIdLength));
  note("title", field(cb, dbs::kCbTitleOffset, dbs::kCbTitleLength));
  note("screen", field(cb, dbs::kCbScreenNameOffset, dbs::kCbScreenNameLength));
  note("user", field(cb, dbs::kCbUserNameOffset, dbs::kCbUserNameLength));

  char area[50];
  bool zero = plat::far_read(key_fd, key_offset, area, sizeof area);
  for (char c : area) zero = zero && c == 0;
  note("area_zero", zero ? "yes" : "no");

  if (const char* key = std::getenv("LOOKUP_STUB_KEY")) {
    plat::far_write(key_fd, key_offset, key, std::strlen(key));
  }
  if (report != nullptr) std::fclose(report);
  return 0;
}
