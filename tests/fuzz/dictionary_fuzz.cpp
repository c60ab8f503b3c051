// The file dictionary A13B as found on disk, loaded by the runtime's start-up for a block of
// the demo installation (with the lookup files it names), then a screen of that block loaded
// and painted with the tables the load built.
//
// Input: two parts: a control byte choosing the block, and the dictionary's data file. The
// index is built for it with the index writer, so the load reaches the records.
#include <string>
#include <vector>

#include "runtime/load_screen.h"
#include "runtime/paint_screen.h"
#include "runtime/startup.h"
#include "sysfiles/dictionary.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

const char* const kBlocks[] = {"CUST1", "PART1", "ORDL1", "A13B1"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parts = fuzz::split_parts(data, size, 2);
  fuzz::ByteSource ctl{parts[0]};
  const char* block = kBlocks[ctl.next() % std::size(kBlocks)];
  const std::string work = fuzz::scratch_dir() + "/work";
  fuzz::copy_installation(work);
  fuzz::write_pair(work + "/SYS/A13B", parts[1], dbs::kDictRecordLength, dbs::kDictKeyLength);

  fuzz::FdCheck fds;
  {
    fuzz::RuntimeSession session(work, block, "MAIN", "{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}");
    bool started = false;
    fuzz::run_guarded([&] {
      dbrun::runtime_startup();
      started = true;
    });
    if (started) {
      fuzz::run_guarded([] {
        dbrun::load_screen();
        dbrun::paint_screen();
      });
    }
  }
  return 0;
}

namespace fuzz {

// The demo's dictionary, once for each of its blocks.
std::vector<std::string> fuzz_seeds() {
  std::string dict = read_file(pristine_installation() + "/SYS/A13B.TXT");
  std::vector<std::string> seeds;
  for (size_t b = 0; b < std::size(kBlocks); ++b) {
    seeds.push_back(join_parts({std::string(1, static_cast<char>(b)), dict}));
  }
  return seeds;
}

}  // namespace fuzz
