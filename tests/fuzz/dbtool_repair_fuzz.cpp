// `dbtool check` and `dbtool repair` of any data file in place of a demo block's (its old
// index kept). Whatever the bytes, the check names what is wrong without ending in a file
// error, and after a repair that says it rebuilt the index the installation checks clean.
//
// Input: two parts: a control byte (the block) and the data file's bytes.
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "tools/dbtool.h"

namespace {

const char* const kBlocks[] = {"CUST", "PART"};

int run_dbtool(const std::vector<std::string>& args, std::string& out) {
  std::vector<const char*> argv{"dbtool"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream o, e;
  dbtool::ToolIo io{o, e};
  int code = dbtool::dbtool_main(static_cast<int>(argv.size()), argv.data(), io);
  out = o.str() + e.str();
  return code;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parts = fuzz::split_parts(data, size, 2);
  fuzz::ByteSource ctl{parts[0]};
  const std::string block = kBlocks[ctl.next() % std::size(kBlocks)];
  const std::string work = fuzz::scratch_dir() + "/work";
  fuzz::copy_installation(work);
  fuzz::write_file(work + "/DATA/" + block + ".TXT", parts[1]);

  fuzz::FdCheck fds;
  std::string check, repair;
  fuzz::run_guarded([&] { run_dbtool({"check", work}, check); });
  int repaired = 1;
  fuzz::run_guarded([&] { repaired = run_dbtool({"repair", block, work}, repair); });
  if (repair.find("index rebuilt") == std::string::npos) return 0;  // refused, e.g. duplicates
  std::string again;
  if (run_dbtool({"check", work}, again) != 0) {
    std::fprintf(stderr, "==fuzz== repaired (exit %d) but not clean:\n%s\nrepair said:\n%s\n",
                 repaired, again.c_str(), repair.c_str());
    std::abort();
  }
  return 0;
}

namespace fuzz {

// The demo's own data files: as they are, with one line made longer, one made shorter, and
// with LF line ends.
std::vector<std::string> fuzz_seeds() {
  std::vector<std::string> seeds;
  for (size_t b = 0; b < std::size(kBlocks); ++b) {
    const std::string bytes =
        read_file(pristine_installation() + "/DATA/" + kBlocks[b] + ".TXT").substr(0, 2000);
    const std::string ctl(1, static_cast<char>(b));
    seeds.push_back(join_parts({ctl, bytes}));
    std::string longer = bytes;
    longer.insert(longer.size() / 2, "x");
    seeds.push_back(join_parts({ctl, longer}));
    std::string shorter = bytes;
    shorter.erase(shorter.size() / 3, 1);
    seeds.push_back(join_parts({ctl, shorter}));
    std::string lf;
    for (char c : bytes) {
      if (c != '\r') lf += c;
    }
    seeds.push_back(join_parts({ctl, lf}));
  }
  return seeds;
}

}  // namespace fuzz
