// `dbtool load` of any CSV file into a block of the demo installation. Whether the load
// takes the rows or refuses them, the installation's file pairs stay sound: `dbtool check`
// finds nothing afterwards.
//
// Input: two parts: a control byte choosing the block and the CSV file.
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

  fuzz::FdCheck fds;
  std::string out;
  fuzz::run_guarded([&] { run_dbtool({"load", block, csv, work}, out); });
  std::string report;
  if (run_dbtool({"check", work}, report) != 0) {
    std::fprintf(stderr, "==fuzz== the load left damage behind:\n%s\nload said:\n%s\n",
                 report.c_str(), out.c_str());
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
    const std::string ctl(1, static_cast<char>(b));
    seeds.push_back(join_parts({ctl, dumps[b]}));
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
