// Index benchmark: the B-tree alone, through its 20-slot node cache, on 100,000 random
// 10-byte keys: bulk insert into a new index, random exact lookups, a full walk in key
// order, and deleting every key in random order. Each figure is per operation.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "storage/btree.h"
#include "storage/fatal.h"

namespace {

// Each case works on a throwaway index under /tmp, filled from one key set that is built on first
// use and then shared unchanged. TempIndex makes the directory, fill() must run before lookups,
// walks or deletes, and the destructor removes the files. Insert and delete time a whole pass per
// iteration, find and walk a single call.
constexpr int kKeyLen = 10;
constexpr int kKeys = 100000;

struct Keys {
  std::vector<std::string> text;
  std::vector<int> shuffled;
  Keys() {
    std::mt19937 rng(42);
    for (int i = 0; i < kKeys; ++i) {
      char buf[32];
      // rng() yields at most 4294967295, ten digits; smaller values are zero-padded (42 gives
      // 0000000042), so a key fills kKeyLen exactly.
      std::snprintf(buf, sizeof buf, "%010u", static_cast<unsigned>(rng()));
      text.emplace_back(buf, kKeyLen);
    }
    // Sorting only brings duplicates together for unique; the shuffle then restores a random
    // insert order. Fewer than kKeys may remain, so counts use text.size().
    std::sort(text.begin(), text.end());
    text.erase(std::unique(text.begin(), text.end()), text.end());
    std::shuffle(text.begin(), text.end(), rng);
    shuffled.resize(text.size());
    // A separate permutation, so lookups and deletes do not follow insert order.
    std::iota(shuffled.begin(), shuffled.end(), 0);
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
  }
};

const Keys& keys() {
  static const Keys k;
  return k;
}

struct TempIndex {
  std::string dir;
  std::string path;
  dbs::IxIndex icb;
  TempIndex() {
    char tmpl[] = "/tmp/dbs_btree_bench_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) std::abort();
    dir = tmpl;
    path = dir + "/BENCH.ISI";
  }
  ~TempIndex() {
    if (icb.handle != 0) dbs::ix_close(icb);
    std::filesystem::remove_all(dir);
  }
  void fill() {
    dbs::cache_init();
    dbs::ix_create(icb, path.c_str(), kKeyLen, 0);
    char buf[kKeyLen + 1];
    const Keys& k = keys();
    for (size_t i = 0; i < k.text.size(); ++i) {
      std::snprintf(buf, sizeof buf, "%s", k.text[i].c_str());
      // Positions run 0, 52, 104 and so on, distinct per key and at most 5199948, within int32_t.
      dbs::ix_insert(icb, static_cast<int32_t>(i) * 52, buf);
    }
  }
};

void BM_Insert(benchmark::State& state) {
  for (auto _ : state) {
    TempIndex t;
    t.fill();
    dbs::ix_close(t.icb);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys().text.size()));
}
BENCHMARK(BM_Insert)->Unit(benchmark::kMillisecond);

void BM_Find(benchmark::State& state) {
  TempIndex t;
  t.fill();
  const Keys& k = keys();
  size_t i = 0;
  int32_t pos = 0;
  for (auto _ : state) {
    dbs::ix_find(t.icb, pos, k.text[static_cast<size_t>(k.shuffled[i])].c_str());
    benchmark::DoNotOptimize(pos);
    // Wraps before the next access, since the iteration count may exceed the number of keys.
    if (++i == k.shuffled.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Find);

void BM_Walk(benchmark::State& state) {
  TempIndex t;
  t.fill();
  char buf[kKeyLen + 1];
  int32_t pos = 0;
  for (auto _ : state) {
    // At the end of the index the cursor is reset so the next iteration can start the walk over;
    // that failed step counts as an iteration too.
    if (!dbs::ix_next(t.icb, pos, buf)) t.icb.cursor_depth = -1;
    benchmark::DoNotOptimize(pos);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Walk);

void BM_DeleteAll(benchmark::State& state) {
  const Keys& k = keys();
  for (auto _ : state) {
    // Building the full index is left out of the timing; the deletes and the close are in it.
    state.PauseTiming();
    TempIndex t;
    t.fill();
    state.ResumeTiming();
    char buf[kKeyLen + 1];
    for (int idx : k.shuffled) {
      std::snprintf(buf, sizeof buf, "%s", k.text[static_cast<size_t>(idx)].c_str());
      int32_t pos = 0;
      dbs::ix_delete(t.icb, pos, buf);
    }
    dbs::ix_close(t.icb);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(k.text.size()));
}
BENCHMARK(BM_DeleteAll)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
