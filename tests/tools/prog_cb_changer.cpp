// A stand-in for a program of the system, started by `dbtool run` in tests: loads the call
// block, writes what it received to "received.txt" in its current directory, sets the status
// and the activity counters, and hands the block back. A title "EXIT n" makes it end with
// exit code n; a title "STATUS text" hands back that status text instead of "NORMAL TERM ".
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sysfiles/call_block.h"

int main(int argc, char** argv) {
  if (!dbs::load_call_block(argc, argv)) return 90;
  std::FILE* f = std::fopen("received.txt", "w");
  if (!f) return 91;
  std::fprintf(f, "status=%s\nuser=%s\nid=%s\nrestrict=%s\nport=%s\nprefix=%s\nsysdir=%s\n",
               dbs::cb_status().c_str(), dbs::cb_user_name().c_str(),
               dbs::cb_history_id().c_str(), dbs::cb_restriction().c_str(),
               dbs::cb_port().c_str(), dbs::cb_prefix().c_str(), dbs::cb_system_dir().c_str());
  std::fprintf(f, "block=%s\nscreen=%s\ntitle=%s\ndate=%s%s%s\nperiod=%s\nattr=%s\n",
               dbs::cb_block_id().c_str(), dbs::cb_screen_name().c_str(),
               dbs::cb_title().c_str(), dbs::cb_month().c_str(), dbs::cb_day().c_str(),
               dbs::cb_year().c_str(), dbs::cb_period().c_str(), dbs::cb_attribute().c_str());
  std::fclose(f);

  std::string asked = dbs::cb_title();
  if (asked.rfind("STATUS ", 0) == 0) {
    asked = asked.substr(7);
    asked.resize(12, ' ');
    dbs::set_cb_status(asked);
  } else {
    dbs::set_cb_status(dbs::kStatusNormalTerm);
  }
  int v = 1;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) dbs::set_cb_counter(r, c, v++ * 11);
  }
  if (dbs::hand_back_call_block() != dbs::HandBack::Done) return 92;
  std::string title = dbs::cb_title();
  if (title.rfind("EXIT ", 0) == 0) return std::atoi(title.c_str() + 5);
  return 0;
}
