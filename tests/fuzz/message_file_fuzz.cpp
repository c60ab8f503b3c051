// The message file A06B as found on disk, read by show_message for the codes the input
// names (usage counters raised where the record says so), and the message catalogue text
// parsed and stored into a message file of its own.
//
// Input: three parts: the codes to show (4 bytes each, then the extra text up to a NUL),
// the message data file (its index built with the index writer) and a catalogue text.
#include <cstring>
#include <string>
#include <vector>

#include "storage/btree.h"
#include "storage/ixfile.h"
#include "sysfiles/messages.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr int kMaxShown = 8;
constexpr size_t kMaxExtra = 60;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parts = fuzz::split_parts(data, size, 3);
  const std::string work = fuzz::scratch_dir() + "/work";
  fuzz::copy_installation(work);
  fuzz::write_pair(work + "/SYS/A06B", parts[1], dbs::kMessageRecordLength,
                   dbs::kMessageKeyLength);

  fuzz::FdCheck fds;
  // The catalogue is loaded through this file. It outlives the session, whose end closes
  // every file still registered: a fatal inside the load leaves it so.
  dbs::IxFile file;
  {
    fuzz::RuntimeSession session(work, "CUST1", "MAIN", "Y{ENTER}*{ENTER}N{ENTER}{ENTER}");
    fuzz::ByteSource codes{parts[0]};
    for (int shown = 0; shown < kMaxShown && !codes.empty(); ++shown) {
      char code[5] = {};
      std::string c = codes.take(4);
      c.resize(4, ' ');
      std::memcpy(code, c.data(), 4);
      std::string extra;
      while (!codes.empty() && extra.size() < kMaxExtra) {
        char ch = static_cast<char>(codes.next());
        if (ch == '\0') break;
        extra += ch;
      }
      extra.resize(extra.size() + 5, '\0');  // room the message may rewrite
      fuzz::run_guarded([&] { dbs::show_message(code, extra.data()); });
    }

    std::vector<dbs::MessageEntry> entries;
    std::string error;
    if (dbs::parse_message_catalogue(parts[2], entries, error)) {
      const std::string base = work + "/SYS/CAT";
      fuzz::write_pair(base, "", dbs::kMessageRecordLength, dbs::kMessageKeyLength);
      fuzz::run_guarded([&] {
        if (dbs::register_indexed(file, base, dbs::kMessageRecordLength, dbs::kMessageKeyLength,
                                  "TXT", "ISI") == 0) {
          dbs::load_message_catalogue(file, entries);
          dbs::close_indexed(file);
        }
      });
    }
  }
  return 0;
}

namespace fuzz {

// The demo's message file with the codes the programs show most, and the built-in catalogue.
std::vector<std::string> fuzz_seeds() {
  std::string messages = read_file(pristine_installation() + "/SYS/A06B.TXT");
  std::string catalogue(dbs::builtin_message_catalogue());
  std::string some_codes = std::string("E013abc") + '\0' + "A021MAIN" + '\0' + "S024" + '\0' +
                           "X999" + '\0';
  return {join_parts({some_codes, messages, catalogue}),
          join_parts({"A001ANN", messages, "E013 Y That is not a number\n"})};
}

}  // namespace fuzz
