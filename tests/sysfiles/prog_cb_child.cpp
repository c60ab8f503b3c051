// A called program for the call-block tests. It loads the call block from its argument as
// every program does, checks what the caller arranged, changes the status and one counter
// and hands the block back. Exit codes tell the test what went wrong:
//   0 done   2 load refused   3 the call-block file still exists while it runs
//   4 the block is not what the caller passed   5 the hand-back failed
#include <cstring>
#include <string>

#include "sysfiles/call_block.h"
#include "platform/dosfile.h"

int main(int argc, char** argv) {
  dbs::reset_call_block();
  if (!dbs::load_call_block(argc, argv)) return 2;

  if (argc < 2) {
    // No argument: the block is as initialised, and there is nothing to hand back.
    for (uint8_t b : dbs::call_block.bytes) {
      if (b != 0) return 4;
    }
    return dbs::hand_back_call_block() == dbs::HandBack::NoTarget ? 0 : 5;
  }
  if (argv[1][0] != '*' && plat::dos_exists(argv[1])) return 3;
  if (dbs::cb_status() != dbs::kStatusCallBlock) return 4;

  dbs::set_cb_status(dbs::kStatusNormalTerm);
  dbs::set_cb_counter(0, dbs::kCounterChanged, dbs::cb_counter(0, dbs::kCounterChanged) + 7);
  return dbs::hand_back_call_block() == dbs::HandBack::Done ? 0 : 5;
}
