// dbrun with a table of process routines installed, for the Process scenarios.
//
//   process 1  processes a customer whose number ends in an even digit; every other one is
//              an exception line "ODD CUSTOMER NUMBER", level W
//   process 2  processes nothing (its record routine returns 0)
//   process 3  no routines
//
//   PROCESS_DEMO_AVAILABLE  the three availability flags (default "YYN")
//   PROCESS_DEMO_LOG        file that receives "start" and "end read=N processed=M"
//   PROCESS_DEMO_PAUSE_AT   a customer number at which process 1 pauses before it
//                           decides, so that a run with snapshots at pauses shows row 24
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "program/exception_report.h"
#include "runtime/process_routines.h"
#include "runtime/startup.h"
#include "sysfiles/dictionary.h"
#include "terminal/screen.h"

namespace {

void note(const char* text) {
  const char* path = std::getenv("PROCESS_DEMO_LOG");
  if (path == nullptr) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", text);
    std::fclose(f);
  }
}

void start() { note("start"); }

void end() {
  const dbs::ProcessTally& t = dbs::process_tally();
  char line[96];
  std::snprintf(line, sizeof line, "end read=%ld processed=%ld", t.read_count, t.processed_count);
  note(line);
}

int16_t even_customers() {
  const char* key = dbs::dictionary().key_text;
  const size_t n = std::strlen(key);
  const char* pause_at = std::getenv("PROCESS_DEMO_PAUSE_AT");
  if (pause_at != nullptr && std::strcmp(pause_at, key) == 0) dbs::screen_control(0, 0, 0, dbs::kOpPause);
  if (n > 0 && (key[n - 1] - '0') % 2 == 0) return 1;
  dbs::exception_report(99, "CUST", key, "001", key, "ODD CUSTOMER NUMBER", 'W');
  ++dbs::process_tally().exception_count;
  return 0;
}

int16_t nothing() { return 0; }

dbrun::ProcessRoutine g_table[dbrun::kProcessCount] = {
    {"even customers", 'Y', start, even_customers, end},
    {"nothing", 'Y', start, nothing, end},
    {"none", 'N', nullptr, nullptr, nullptr},
};

}  // namespace

int main(int argc, char** argv) {
  if (const char* flags = std::getenv("PROCESS_DEMO_AVAILABLE")) {
    for (int i = 0; i < dbrun::kProcessCount && flags[i] != '\0'; ++i) g_table[i].available = flags[i];
  }
  dbrun::install_process_routines(g_table);
  return dbrun::runtime_main(argc, argv, dbrun::Variant::Full);
}
