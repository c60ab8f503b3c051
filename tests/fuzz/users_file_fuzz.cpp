// The users file A21B as found on disk: every record listed as dbtool user list does, the
// records of a few names read as a sign-on reads them, and a password checked against the
// hash a record holds (a hash with other cost settings than the installation's own is not
// worked through, so a damaged file cannot make a check slow).
//
// Input: two parts: control bytes (the names to read, whether to check a password) and the
// users data file (its index built with the index writer).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/password_hash.h"
#include "storage/ixfile.h"
#include "sysfiles/users.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "==fuzz== %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parts = fuzz::split_parts(data, size, 2);
  const std::string base = fuzz::scratch_dir() + "/A21B";
  fuzz::write_pair(base, parts[1], dbs::kUserRecordLength, dbs::kUserKeyLength,
                   dbs::kUserNameOffset);
  fuzz::ByteSource ctl{parts[0]};
  fuzz::FdCheck fds;
  dbs::ixfile_reset();
  dbs::IxFile file;
  fuzz::run_guarded([&] {
    if (dbs::register_indexed(file, base, dbs::kUserRecordLength, dbs::kUserKeyLength, "TXT",
                              "ISI") != 0) {
      return;
    }
    std::vector<dbs::UserRecord> users = dbs::list_users(file);
    for (const dbs::UserRecord& u : users) {
      if (u.id != "?" && !dbs::check_user(u).empty()) finding("a listed user fails its check");
    }
    for (int n = 0; n < 4 && !ctl.empty(); ++n) {
      const std::string name = ctl.take(ctl.next() % 12);
      dbs::UserRecord u;
      std::string error;
      if (dbs::read_user(file, name, u, error) == 0) {
        if (!dbs::check_user(u).empty()) finding("a user read that fails its check");
        if (ctl.next() == 'P') plat::password_verify(u.hash, ctl.take(8));
      }
    }
    dbs::close_indexed(file);
  });
  fuzz::run_guarded([] { dbs::close_all(1); });
  return 0;
}

namespace fuzz {

// Users files as dbtool writes them: the demo's two users with real hashes, and one whose
// record was cut.
std::vector<std::string> fuzz_seeds() {
  std::string users;
  for (const char* name : {"CHIEF", "DEMO"}) {
    dbs::UserRecord u;
    u.name = name;
    u.id = std::string(name).substr(0, 4);
    u.restriction = name[0] == 'C' ? 5 : 0;
    u.menus = {"MAIN", "SUB"};
    plat::password_hash("12345678", u.hash);
    users += dbs::user_record_text(u) + "\r\n";
  }
  return {join_parts({"\x05" "CHIEFP12345678\x04" "DEMO", users}),
          join_parts({"\x04" "NONE", users.substr(0, users.size() - 40)})};
}

}  // namespace fuzz
