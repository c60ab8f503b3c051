// mass_meddler: dbrun with another user who changes or deletes one record at the last moment
// of a mass change or mass delete: just before the command checks the record against the file
// and writes it. The other user works through an open of the pair of its own, as the Change
// and Delete of another dbrun do (a change holds the record, rewrites it and lets it go).
//
//   MEDDLE_PATH    the file pair (host path without extension, .TXT and .ISI)
//   MEDDLE_RECLEN  its record length; MEDDLE_KEYLEN its key length
//   MEDDLE_KEY     the key of the record; the other user acts once, the first time the
//                  command comes to write that record
//   MEDDLE_SET     "OFFSET=TEXT" pairs separated by '|': TEXT written at OFFSET of the record
//   MEDDLE_DELETE  when set, the record is deleted instead
//   MEDDLE_LOG     a file that receives "changed KEY" or "deleted KEY" once it is done
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/commands/mass_operation.h"
#include "runtime/startup.h"
#include "storage/ixfile.h"

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

void note(const std::string& line) {
  const std::string path = env("MEDDLE_LOG");
  if (path.empty()) return;
  if (FILE* f = std::fopen(path.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

// Applies MEDDLE_SET to the record text.
void apply_sets(std::string& text) {
  std::string sets = env("MEDDLE_SET");
  size_t at = 0;
  while (at < sets.size()) {
    size_t end = sets.find('|', at);
    if (end == std::string::npos) end = sets.size();
    const std::string pair = sets.substr(at, end - at);
    const size_t eq = pair.find('=');
    if (eq != std::string::npos) {
      const size_t offset = static_cast<size_t>(std::atoi(pair.substr(0, eq).c_str()));
      const std::string value = pair.substr(eq + 1);
      if (offset + value.size() <= text.size()) text.replace(offset, value.size(), value);
    }
    at = end + 1;
  }
}

void meddle(const char* key) {
  static bool done = false;
  static dbs::IxFile other;
  const std::string wanted = env("MEDDLE_KEY");
  if (done || wanted.empty() || std::strncmp(key, wanted.c_str(), wanted.size()) != 0) return;
  done = true;
  const int reclen = std::atoi(env("MEDDLE_RECLEN").c_str());
  const int keylen = std::atoi(env("MEDDLE_KEYLEN").c_str());
  if (dbs::register_indexed(other, env("MEDDLE_PATH"), reclen, keylen, "TXT", "ISI") != 0) {
    note("cannot open " + env("MEDDLE_PATH"));
    return;
  }
  if (!env("MEDDLE_DELETE").empty()) {
    note(dbs::delete_by_key(other, wanted.c_str()) >= 0 ? "deleted " + wanted : "absent " + wanted);
    return;
  }
  std::string text(static_cast<size_t>(reclen), ' ');
  const dbs::FieldDesc fields[] = {{text.data(), static_cast<uint8_t>(reclen), 'I'},
                                   {nullptr, 0, ' '}};
  if (dbs::read_by_key(other, fields, wanted.c_str()) != 0 ||
      dbs::lock_record(other, fields, "") != 0) {
    note("cannot hold " + wanted);
    return;
  }
  apply_sets(text);
  dbs::rewrite_current(other, fields);
  dbs::unlock_record(other, fields, "");
  note("changed " + wanted);
}

}  // namespace

int main(int argc, char** argv) {
  dbrun::set_mass_write_hook(meddle);
  return dbrun::runtime_main(argc, argv, dbrun::Variant::Full);
}
