// `dbtool load` of any CSV file into a block of the demo installation, with or without the
// field edits and the character set conversion. Whether the load takes the rows or refuses
// them, the installation's file pairs stay sound (`dbtool check` finds nothing afterwards)
// and the block can be dumped.
//
// Input: two parts: control bytes (the block; the options: bit 0 --no-edits, bit 1
// --raw-bytes) and the CSV file.
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "tools/dbtool.h"

namespace {

const char* const kBlocks[] = {"CUST", "PART", "ORDL"};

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
  const char* block = kBlocks[ctl.next() % std::size(kBlocks)];
  const std::string work = fuzz::scratch_dir() + "/work";
  fuzz::copy_installation(work);
  const std::string csv = fuzz::scratch_dir() + "/load.csv";
  fuzz::write_file(csv, parts[1]);

  std::vector<std::string> load{"load", block, csv, work};
  const uint8_t options = ctl.next();
  if (options & 1) load.push_back("--no-edits");
  if (options & 2) load.push_back("--raw-bytes");

  fuzz::FdCheck fds;
  std::string out;
  fuzz::run_guarded([&] { run_dbtool(load, out); });
  std::string report;
  if (run_dbtool({"check", work}, report) != 0) {
    std::fprintf(stderr, "==fuzz== the load left damage behind:\n%s\nload said:\n%s\n",
                 report.c_str(), out.c_str());
    std::abort();
  }
  std::string dump;
  if (run_dbtool({"dump", block, work}, dump) != 0) {
    std::fprintf(stderr, "==fuzz== a sound block does not dump:\n%s\n", dump.c_str());
    std::abort();
  }
  return 0;
}

namespace fuzz {

// The demo's own dumps loaded back into their blocks (their keys are there already, so the
// rows are refused), and new rows with the dump's header.
std::vector<std::string> fuzz_seeds() {
  std::vector<std::string> dumps = demo_dumps();
  std::vector<std::string> seeds;
  for (size_t b = 0; b < dumps.size(); ++b) {
    const std::string ctl{static_cast<char>(b), 0};
    seeds.push_back(join_parts({ctl, dumps[b]}));
    seeds.push_back(join_parts({{static_cast<char>(b), 1}, dumps[b]}));
    std::string header = dumps[b].substr(0, dumps[b].find('\n') + 1);
    std::string row = dumps[b].substr(header.size());
    row = row.substr(0, row.find('\n') + 1);
    // The first record under a key not in use (the key is the column after RESTRICTION).
    size_t comma = row.find(',', row.find(',') + 1);
    if (comma != std::string::npos) row = "0,99999" + row.substr(comma);
    seeds.push_back(join_parts({ctl, header + row}));
  }
  return seeds;
}

}  // namespace fuzz
