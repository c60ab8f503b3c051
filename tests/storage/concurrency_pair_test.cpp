// Several programs on one file pair at once: adds, deletes and rewrites from different
// processes while others walk and read. Each process opens the pair itself, so each has its
// own descriptors, node cache and cursor, as separate programs do.
#include <fcntl.h>

#include <map>
#include <random>
#include <set>

#include "tests/support/concurrency_fixture.h"

namespace dbs {
namespace {

std::string key_text(int n) {
  char k[8];
  std::snprintf(k, sizeof k, "%5d", n);
  return k;
}

class SharedPairTest : public ConcurrencyTest {
 protected:
  void SetUp() override {
    ConcurrencyTest::SetUp();
    make_pair("F", kKey);
  }

  // A walker: whole forward walks (and some backward ones) until `stop` exists; every key
  // must come in strictly ascending (descending) order and every record must be the one its
  // key names. Exit 0, or 1 out of order, 2 a record that is not its key's.
  int walk_until(const std::string& stop, bool backward) {
    IxFile f;
    if (register_indexed(f, path("F"), kRec, kKey, "TXT", "ISI") != 0) return 3;
    TestRecord r;
    for (int walks = 0; walks < 500 && access(stop.c_str(), F_OK) != 0; ++walks) {
      rewind_file(f);
      std::string last;
      bool first = true;
      while ((backward ? read_prev(f, r.list) : read_next(f, r.list)) == 0) {
        std::string k = r.key;
        if (!first && (backward ? k >= last : k <= last)) return 1;
        if (std::string(r.data).substr(0, 5) != k) return 2;
        last = k;
        first = false;
      }
    }
    return 0;
  }
};

TEST_F(SharedPairTest, FourAddersAndTwoWalkersLoseNothingAndOverwriteNothing) {
  constexpr int kAdders = 4, kEach = 5000;
  const std::string stop = path("stop");
  std::vector<pid_t> adders;
  for (int a = 0; a < kAdders; ++a) {
    adders.push_back(spawn([&, a] {
      IxFile f;
      if (register_indexed(f, path("F"), kRec, kKey, "TXT", "ISI") != 0) return 3;
      // Interleaved keys, so that the adders meet in the same nodes all the time.
      for (int i = 0; i < kEach; ++i) {
        std::string k = key_text(i * kAdders + a);
        TestRecord r(k.c_str(), data_for(k).c_str());
        add_record(f, r.list, r.key);
      }
      return 0;
    }));
  }
  pid_t forward = spawn([&] { return walk_until(stop, false); });
  pid_t backward = spawn([&] {
    // A reader of single keys between the backward walks.
    IxFile f;
    if (register_indexed(f, path("F"), kRec, kKey, "TXT", "ISI") != 0) return 3;
    std::mt19937 rng(7);
    TestRecord r;
    for (int i = 0; i < 3000 && access(stop.c_str(), F_OK) != 0; ++i) {
      std::string k = key_text(static_cast<int>(rng() % (kAdders * kEach)));
      if (read_by_key(f, r.list, k.c_str()) == 0 && std::string(r.data) != data_for(k) + " ") {
        return 2;
      }
    }
    close_all(1);
    return walk_until(stop, true);
  });
  for (pid_t p : adders) EXPECT_EQ(wait_child(p), 0);
  write_file("stop", "");
  EXPECT_EQ(wait_child(forward), 0);
  EXPECT_EQ(wait_child(backward), 0);

  EXPECT_EQ(file_text("F.TXT").size(), size_t{kAdders * kEach} * (kRec + 2));
  expect_pair_sound();
  // Adds only: every block of the tree but the header is a reachable node; the change
  // records left behind the last block are not counted as blocks, nor do they pile up.
  IndexCheck ic = check_index_file(path("F.ISI").c_str(), kKey, false);
  IxIndex icb;
  ASSERT_EQ(ix_open(icb, path("F.ISI").c_str(), kKey), 1);
  EXPECT_EQ(icb.block_count - 1, ic.nodes);
  EXPECT_LE(ic.blocks - icb.block_count, kIxChangeMaxImages + 1);
  ix_close(icb);
  IxFile f;
  open_shared(f);
  TestRecord r;
  std::set<int32_t> positions;
  for (int n = 0; n < kAdders * kEach; ++n) {
    std::string k = key_text(n);
    ASSERT_EQ(read_by_key(f, r.list, k.c_str()), 0) << k;
    EXPECT_EQ(std::string(r.data), data_for(k) + " ") << k;
    positions.insert(f.current_position);
  }
  EXPECT_EQ(positions.size(), size_t{kAdders * kEach});
}

// Each process works on keys of its own (so that what it reports is the truth about them)
// but in nodes shared with the others: adds, deletes, rewrites in random order. At the end
// the file holds exactly the union of what the processes say they left.
TEST_F(SharedPairTest, MixedAddsDeletesAndRewritesMatchWhatEachProcessReports) {
  constexpr int kProcs = 4, kOps = 2500, kKeysEach = 600;
  std::vector<pid_t> procs;
  for (int p = 0; p < kProcs; ++p) {
    procs.push_back(spawn([&, p] {
      IxFile f;
      if (register_indexed(f, path("F"), kRec, kKey, "TXT", "ISI") != 0) return 3;
      std::mt19937 rng(static_cast<unsigned>(100 + p));
      std::map<std::string, int> mine;  // key -> version
      TestRecord r;
      for (int op = 0; op < kOps; ++op) {
        std::string k = key_text(static_cast<int>(rng() % kKeysEach) * kProcs + p);
        auto it = mine.find(k);
        if (it == mine.end()) {
          TestRecord n(k.c_str(), data_for(k).c_str());
          add_record(f, n.list, n.key);
          mine[k] = 0;
        } else if (rng() % 3 == 0) {
          if (delete_by_key(f, k.c_str()) < 0) return 4;
          mine.erase(it);
        } else {
          if (read_by_key(f, r.list, k.c_str()) != 0) return 5;
          if (std::string(r.data) != data_for(k, it->second) + " ") return 6;
          it->second = (it->second + 1) % 10;
          std::snprintf(r.data, sizeof r.data, "%-9.9s", data_for(k, it->second).c_str());
          rewrite_current(f, r.list);
        }
      }
      // The report: one line per key this process left, with its version.
      FILE* out = std::fopen(path("report" + std::to_string(p)).c_str(), "w");
      if (out == nullptr) return 7;
      for (const auto& [key, version] : mine) std::fprintf(out, "%s|%d\n", key.c_str(), version);
      std::fclose(out);
      return 0;
    }));
  }
  for (pid_t p : procs) EXPECT_EQ(wait_child(p), 0);

  std::map<std::string, std::string> expected;
  for (int p = 0; p < kProcs; ++p) {
    std::istringstream in(read_file("report" + std::to_string(p)));
    std::string line;
    while (std::getline(in, line)) {
      std::string key = line.substr(0, 5);
      expected[key] = data_for(key, std::stoi(line.substr(6))) + " ";
    }
  }
  ASSERT_FALSE(expected.empty());
  expect_pair_sound();
  IxFile f;
  open_shared(f);
  TestRecord r;
  std::map<std::string, std::string> found;
  rewind_file(f);
  while (read_next(f, r.list) == 0) found[r.key] = r.data;
  EXPECT_EQ(found, expected);
}

}  // namespace
}  // namespace dbs

namespace dbs {
namespace {

// Two opens of one pair in one process behave as two programs: their own descriptors, cache
// and cursor. The walker steps through part of the index, the other side changes it in ways
// that move or rebuild the nodes under the walker's path, and the walk must go on right
// after the last entry it returned, in both directions.
struct WalkChange {
  const char* name;
  std::function<void(IxFile&)> change;
};

TEST_F(SharedPairTest, WalkContinuesAfterItsLastKeyWhateverTheOtherSideChanged) {
  auto add_key = [](IxFile& f, int n) {
    std::string k = key_text(n);
    TestRecord r(k.c_str(), data_for(k).c_str());
    add_record(f, r.list, r.key);
  };
  const std::vector<WalkChange> changes = {
      {"nothing", [](IxFile&) {}},
      {"next key deleted", [](IxFile& f) { delete_by_key(f, key_text(420).c_str()); }},
      {"last key deleted", [](IxFile& f) { delete_by_key(f, key_text(400).c_str()); }},
      {"key added right after",
       [&](IxFile& f) { add_key(f, 401); }},
      {"splits all around",
       [&](IxFile& f) {
         for (int n = 1; n < 1000; n += 2) add_key(f, n);
       }},
      {"merges all around",
       [](IxFile& f) {
         for (int n = 0; n < 1000; n += 20) {
           if (n != 400) delete_by_key(f, key_text(n).c_str());
         }
       }},
  };
  for (const WalkChange& c : changes) {
    for (bool backward : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (backward ? " backward" : " forward"));
      ixfile_reset();
      make_pair("F", kKey);
      IxFile walker, other;
      open_shared(walker);
      ASSERT_EQ(register_indexed(other, path("F"), kRec, kKey, "TXT", "ISI"), 0);
      for (int n = 0; n < 1000; n += 20) add_key(other, n);
      TestRecord r;
      // Walk onto key 400 from the near end.
      rewind_file(walker);
      do {
        ASSERT_EQ(backward ? read_prev(walker, r.list) : read_next(walker, r.list), 0);
      } while (std::string(r.key) != key_text(400));
      c.change(other);
      // What the rest of the walk must return: the other side's view beyond key 400.
      std::vector<std::string> want;
      rewind_file(other);
      while ((backward ? read_prev(other, r.list) : read_next(other, r.list)) == 0) {
        if (backward ? std::string(r.key) < key_text(400) : std::string(r.key) > key_text(400)) {
          want.push_back(r.key);
        }
      }
      std::vector<std::string> got;
      while ((backward ? read_prev(walker, r.list) : read_next(walker, r.list)) == 0) {
        got.push_back(r.key);
      }
      EXPECT_EQ(got, want);
    }
  }
}

}  // namespace
}  // namespace dbs
