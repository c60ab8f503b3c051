// The screen format file A19B as found on disk: a screen of a demo block loaded by the
// runtime (named in the call block, or typed at the prompt with a password) and painted;
// then read as the screen designer reads it, saved back item by item as its save does,
// written whole, and read again.
//
// Input: two parts: control bytes (block, screen name, how it is chosen) and the screen
// format data file. The index is built for it with the index writer: the 13-character key
// is the block ID, name and sequence number that every record holds at offset 6.
#include <algorithm>
#include <string>
#include <vector>

#include "runtime/load_screen.h"
#include "runtime/paint_screen.h"
#include "runtime/startup.h"
#include "storage/ixfile.h"
#include "sysfiles/screen_format.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

const char* const kBlocks[] = {"CUST1", "PART1", "ORDL1", "A13B1"};
const char* const kScreens[] = {"MAIN", "ADMIN", "DICT"};

// The designer's side: the screen read, its items saved back record by record (all kept,
// as after a load and a save without changes), the whole format written, and read again.
void design(const std::string& base, const std::string& block, const std::string& screen) {
  dbs::ixfile_reset();
  dbs::IxFile file;
  fuzz::run_guarded([&] {
    if (dbs::register_indexed(file, base, dbs::kScreenFormatRecordLength,
                              dbs::kScreenFormatKeyLength, "TXT", "ISI") != 0) {
      return;
    }
    dbs::ScreenFormat format;
    if (dbs::read_screen_format(file, block, screen, format) != dbs::ScreenReadResult::kFound) {
      return;
    }
    dbs::ScreenSave save;
    save.block_id = block;
    save.name = screen;
    std::vector<dbs::ScreenSaveItem> items;
    for (const dbs::ScreenFormatRecord& rec : format.items) {
      save.highest_stored = std::max(save.highest_stored, dbs::sf_number(rec.sequence));
      items.push_back({rec, true});
    }
    dbs::save_screen_items(file, save, items);
    std::string error;
    dbs::write_screen_format(file, format, error);
    dbs::ScreenFormat again;
    dbs::read_screen_format(file, block, screen, again);
  });
  fuzz::run_guarded([] { dbs::close_all(1); });
  dbs::ixfile_reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parts = fuzz::split_parts(data, size, 2);
  fuzz::ByteSource ctl{parts[0]};
  const char* block = kBlocks[ctl.next() % std::size(kBlocks)];
  const std::string screen = kScreens[ctl.next() % std::size(kScreens)];
  const bool typed = ctl.next() % 2 == 1;
  const std::string work = fuzz::scratch_dir() + "/work";
  fuzz::copy_installation(work);
  fuzz::write_pair(work + "/SYS/A19B", parts[1], dbs::kScreenFormatRecordLength,
                   dbs::kScreenFormatKeyLength);

  // Typed: three attempts at the name and password prompts; every message answered.
  std::string keys;
  if (typed) {
    for (int i = 0; i < 3; ++i) keys += screen + "{ENTER}" + ctl.take(6) + "{ENTER}{ENTER}";
  }
  keys += "{ENTER}{ENTER}{ENTER}";
  fuzz::FdCheck fds;
  {
    fuzz::RuntimeSession session(work, block, typed ? "" : screen, keys);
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
  design(work + "/SYS/A19B", std::string(block).substr(0, 4), screen);
  return 0;
}

namespace fuzz {

// The demo's screen formats: each of its screens named in the call block and typed.
std::vector<std::string> fuzz_seeds() {
  std::string formats = read_file(pristine_installation() + "/SYS/A19B.TXT");
  const int screens[][2] = {{0, 0}, {0, 1}, {1, 0}, {2, 0}, {3, 2}};
  std::vector<std::string> seeds;
  for (const auto& bs : screens) {
    for (int typed = 0; typed < 2; ++typed) {
      std::string ctl{static_cast<char>(bs[0]), static_cast<char>(bs[1]),
                      static_cast<char>(typed)};
      seeds.push_back(join_parts({ctl, formats}));
    }
  }
  return seeds;
}

}  // namespace fuzz
