// record_holder: another user who holds one record while a program runs.
//
//   record_holder PATH RECLEN KEYLEN KEY COMMAND...
//
// Opens the file pair PATH (.TXT/.ISI, host path without extension), reads the record with
// key KEY and holds it (hold flag 'N' and the record lock of a live holder), then runs
// COMMAND (its words joined by blanks) through the shell and waits for it. Afterwards the
// hold is released. The exit code is COMMAND's, or 100 when the record cannot be held.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "storage/ixfile.h"

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: record_holder PATH RECLEN KEYLEN KEY COMMAND...\n");
    return 100;
  }
  const int reclen = std::atoi(argv[2]);
  const int keylen = std::atoi(argv[3]);
  dbs::IxFile file;
  if (reclen < 1 || reclen > 255 ||
      dbs::register_indexed(file, argv[1], reclen, keylen, "TXT", "ISI") != 0) {
    std::fprintf(stderr, "record_holder: cannot open %s\n", argv[1]);
    return 100;
  }
  std::string text(static_cast<size_t>(reclen), ' ');
  const dbs::FieldDesc fields[] = {{text.data(), static_cast<uint8_t>(reclen), 'I'},
                                   {nullptr, 0, ' '}};
  if (dbs::read_by_key(file, fields, argv[4]) != 0 || dbs::lock_record(file, fields, "") != 0) {
    std::fprintf(stderr, "record_holder: cannot hold %s\n", argv[4]);
    return 100;
  }
  std::string command;
  for (int i = 5; i < argc; ++i) command += std::string(i > 5 ? " " : "") + argv[i];
  int status = std::system(command.c_str());
  dbs::unlock_record(file, fields, "");
  dbs::close_indexed(file);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}
