// demo_app: the demo application that `dbtool demo` adds to a fresh installation: a customer
// block, a parts block and an order-line block with a composite key and lookups into the
// other two, their screens and reports, and generated records.
//
// The application itself is text (demo_app_files), loaded as import-app loads any; only the
// records are made here, laid out by the dictionaries of those files. They come from a
// fixed-seed generator of our own (DemoRandom), so that every run on every machine produces
// the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/app_stores.h"
#include "tools/block_layout.h"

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

// The demo's application: the dictionaries, screens and reports of its blocks as the text
// files of tools/demo_app (app_text.h), compiled in, in the order they are loaded.
const std::vector<AppFile>& demo_app_files();

// The files laid out beside the application, compiled in from tools/demo_setup: "MAIN.MNU"
// (the main menu, written into SYS) and "MONTHEND.CMD" (a command file, written into the
// installation's root).
const std::vector<AppFile>& demo_setup_files();

// The generated records of one block (record texts of the layout's length, in the order
// they are added) with the layout they follow.
struct DemoData {
  std::string code;
  BlockLayout layout;
  std::vector<std::string> records;
};

// Generates the records of the demo blocks CUST, PART and ORDL, in that order. Counts: 300
// customers, 200 parts, about 3000 order lines. Fails, with `error`, only when the demo's
// dictionary files lack a block or do not lay one out.
bool demo_data(std::vector<DemoData>& out, std::string& error);

}  // namespace dbtool
