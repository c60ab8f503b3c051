// demo_app: the demo application that `dbtool demo` adds to a fresh installation: a customer
// block, a parts block and an order-line block with a composite key and lookups into the
// other two, their screens, and generated records.
//
// The records come from a fixed-seed generator of our own (DemoRandom), so that every run on
// every machine produces the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sysfiles/report_format.h"
#include "sysfiles/screen_format.h"
#include "tools/block_layout.h"
#include "tools/dict_record.h"

namespace dbtool {

// splitmix64: small, fast, and the same everywhere.
struct DemoRandom {
  uint64_t state;
  explicit DemoRandom(uint64_t seed) : state(seed) {}
  uint64_t next();
  // Uniform in [0, n) for n >= 1.
  int below(int n);
  // Uniform in [lo, hi].
  int between(int lo, int hi) { return lo + below(hi - lo + 1); }
};

struct DemoBlock {
  const char* code;
  std::vector<DictFieldSpec> fields;
};

const std::vector<DemoBlock>& demo_blocks();

// The screens of the demo blocks, in the order they are stored.
std::vector<dbs::ScreenFormat> demo_screens();

// The report formats of the demo blocks: a customer list (CUST CLIST), the order lines by
// customer with sub-totals and a grand total (ORDL BYCUST), the parts ordered on 132-column
// paper (ORDL PARTS). None has a password.
std::vector<dbs::ReportLayout> demo_reports();

// Screen "ADMIN" of the customers sees every record; it is protected by this password.
inline constexpr const char* kDemoAdminScreen = "ADMIN";
inline constexpr const char* kDemoAdminPassword = "SECRET";

// The generated records of one block (record texts of the layout's length, in the order
// they are added) with the layout they follow.
struct DemoData {
  std::string code;
  BlockLayout layout;
  std::vector<std::string> records;
};

// Generates the records of every demo block. Counts: 300 customers, 200 parts, about 3000
// order lines. Fails only if the block definitions themselves are inconsistent.
bool demo_data(std::vector<DemoData>& out, std::string& error);

}  // namespace dbtool
