// A load killed with SIGKILL at random moments: what it had been told was added is in the
// index, the checker finds at most the one record that was in flight, and a rebuild gives a
// clean pair with nothing lost.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <set>

#include "tests/support/command_output.h"
#include "tests/support/concurrency_fixture.h"
#include "platform/filelock.h"
#include "storage/btree_internal.h"

namespace dbs {
namespace {

constexpr int kCustRec = 100; // the demo's customer block: key "%5d" after the prefix
constexpr int kCustKey = 5;

class KilledLoadTest : public ConcurrencyTest {
 protected:
  void SetUp() override {
    ConcurrencyTest::SetUp();
    ASSERT_EQ(run_tool("demo " + path("inst")).first, 0);
    cust_ = path("inst/DATA/CUST");
  }

  // dbtool's exit code and what it printed.
  std::pair<int, std::string> run_tool(const std::string& args) {
    dbs_test::CommandRun r =
        dbs_test::run_command(std::string(DBSUITE_BIN_DIR) + "/dbtool " + args + " 2>&1");
    return {r.code, r.out};
  }

  // The lines dbtool check prints about the customer pair: its summary and its problems.
  std::vector<std::string> cust_findings(const std::string& report) {
    std::vector<std::string> lines;
    std::istringstream in(report);
    std::string line;
    bool in_cust = false;
    while (std::getline(in, line)) {
      if (line.rfind("DATA/CUST:", 0) == 0) {
        in_cust = true;
        continue;
      }
      if (in_cust && line.rfind("  ", 0) == 0) {
        lines.push_back(line);
      } else {
        in_cust = false;
      }
    }
    return lines;
  }

  static std::string key_of(int n) {
    char k[8];
    std::snprintf(k, sizeof k, "%5d", n);
    return k;
  }

  // Adds customers first, first + 1, ... and tells the parent each key whose add returned.
  int load(int first, int ack_fd) {
    IxFile f;
    if (register_indexed(f, cust_, kCustRec, kCustKey, "TXT", "ISI") != 0) return 3;
    char rec[kCustRec + 1];
    const FieldDesc fields[] = {{rec, kCustRec, 'I'}, {nullptr, 0, 0}};
    for (int n = first; n < first + 9000; ++n) {
      std::snprintf(rec, sizeof rec, "Y  0  %5d%-89.89s", n, "Loaded Customer");
      add_record(f, fields, rec + 6);
      if (write(ack_fd, &n, sizeof n) != sizeof n) return 4;
    }
    // The parent kills the load after at most ~1,500 acks, but on a loaded machine it may
    // be scheduled only after all 9,000 adds: wait for the kill, so that every round ends
    // the way the test says.
    for (;;) pause();
  }

  void expect_all_found(const std::set<int>& keys) {
    ixfile_reset();
    IxFile f;
    ASSERT_EQ(register_indexed(f, cust_, kCustRec, kCustKey, "TXT", "ISI"), 0);
    char rec[kCustRec + 1];
    const FieldDesc fields[] = {{rec, kCustRec, 'I'}, {nullptr, 0, 0}};
    int missing = 0;
    for (int n : keys) missing += read_by_key(f, fields, key_of(n).c_str()) != 0;
    EXPECT_EQ(missing, 0);
    close_all(1);
  }

  std::string cust_;
};

TEST_F(KilledLoadTest, EveryReturnedAddSurvivesAndRebuildLosesNothing) {
  std::mt19937 rng(2024);
  std::set<int> acked;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int acks[2];
    ASSERT_EQ(pipe(acks), 0);
    const int first = 50000 + round * 10000;
    pid_t loader = spawn([&] {
      close(acks[0]);
      return load(first, acks[1]);
    });
    close(acks[1]);
    const int kill_after = 20 + static_cast<int>(rng() % 1500);
    int got = 0;
    for (int n; got < kill_after && read(acks[0], &n, sizeof n) == sizeof n; ++got) {
      acked.insert(n);
    }
    kill(loader, SIGKILL);
    for (int n; read(acks[0], &n, sizeof n) == sizeof n;) acked.insert(n);
    close(acks[0]);
    EXPECT_EQ(wait_child(loader), -SIGKILL);

    expect_all_found(acked);
    auto [check_rc, report] = run_tool("check " + path("inst"));
    std::vector<std::string> problems = cust_findings(report);
    EXPECT_LE(problems.size(), 1u) << report;
    for (const std::string& line : problems) {
      EXPECT_NE(line.find("no index entry"), std::string::npos) << line;
    }
    auto [rebuild_rc, rebuilt] = run_tool("rebuild CUST " + path("inst"));
    EXPECT_EQ(rebuild_rc, 0) << rebuilt;
    auto [clean_rc, clean] = run_tool("check " + path("inst"));
    EXPECT_EQ(clean_rc, 0) << clean;
    expect_all_found(acked);
  }
}

// While a program has the block open, its last change record stays behind the index's tree.
// dbtool check of the installation then finds the block sound and says nothing else of it,
// and the program goes on with the pair as check left it.
TEST_F(KilledLoadTest, ACheckOfABlockInUseFindsTheRecordBehindItsTreeNoProblem) {
  IxFile f;
  ASSERT_EQ(register_indexed(f, cust_, kCustRec, kCustKey, "TXT", "ISI"), 0);
  char rec[kCustRec + 1];
  const FieldDesc fields[] = {{rec, kCustRec, 'I'}, {nullptr, 0, 0}};
  std::snprintf(rec, sizeof rec, "Y  0  %5d%-89.89s", 90001, "Customer In Use");
  add_record(f, fields, rec + 6);
  const std::string isi = file_text("inst/DATA/CUST.ISI");
  ASSERT_EQ(isi.substr(isi.size() - ix_node_size(kCustKey), 4), "CHG1");
  auto [check_rc, report] = run_tool("check " + path("inst"));
  EXPECT_EQ(check_rc, 0) << report;
  EXPECT_TRUE(cust_findings(report).empty()) << report;
  EXPECT_EQ(read_by_key(f, fields, key_of(90001).c_str()), 0);
  std::snprintf(rec, sizeof rec, "Y  0  %5d%-89.89s", 90002, "Customer In Use");
  add_record(f, fields, rec + 6);
  close_all(1);
  std::string sound;
  EXPECT_TRUE(check_index((cust_ + ".ISI").c_str(), kCustKey, sound)) << sound;
  expect_all_found({90001, 90002});
}

}  // namespace
}  // namespace dbs

namespace dbs {
namespace {

// The add that splits the root of a full one-node tree changes two blocks at once (the old
// root and block 0). A write failing at each step of it leaves an index that the next user
// finds whole: the old tree when the change had not yet been recorded, the new one when it
// had, and never a change record left in the file.
TEST_F(ConcurrencyTest, ChangeInterruptedAtEachWriteLeavesTheOldOrTheNewTree) {
  struct Case {
    int failing_write;  // counted from the add's first write
    bool new_tree;
    int status;
  };
  const Case cases[] = {
      {1, false, 7},  // the change mark in block 0
      {2, false, 7},  // the new leaf and the new root with the change record after them
      {3, false, 8},  // the appended data record
      {4, true, 7},   // the old root in place
      {5, true, 7},   // block 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("failing write " + std::to_string(c.failing_write));
    ixfile_reset();
    make_pair("F", kKey);
    IxFile f;
    open_shared(f);
    auto add = [&](int n) { add_numbered(f, n); };
    for (int n = 0; n < kIxMaxEntries; ++n) add(n);
    close_indexed(f);  // the file at rest: the tree alone
    const size_t size_before = read_file("F.ISI").size();
    const size_t data_before = read_file("F.TXT").size();
    plat::fail_write_after(c.failing_write);
    EXPECT_EQ(fatal_of([&] { add(kIxMaxEntries); }), c.status);
    plat::fail_write_after(0);
    // Until somebody uses the file, the checker says why the tree looks half changed.
    IndexCheck pending = check_index_file(path("F.ISI").c_str(), kKey, false);
    EXPECT_EQ(!pending.findings.empty() &&
                  pending.findings.front().find("interrupted") != std::string::npos,
              c.new_tree);

    // Another program opens the pair and reads every key.
    IxFile other;
    ASSERT_EQ(register_indexed(other, path("F"), kRec, kKey, "TXT", "ISI"), 0);
    TestRecord r;
    int found = 0;
    rewind_file(other);
    while (read_next(other, r.list) == 0) ++found;
    EXPECT_EQ(found, kIxMaxEntries + (c.new_tree ? 1 : 0));
    ixfile_reset();
    std::string isi = read_file("F.ISI");
    EXPECT_EQ(isi.substr(kIxHdrPending, 4), std::string(4, '\0'));
    // The file ends with the tree: after the two new blocks of the completed change, or
    // where it ended before.
    EXPECT_EQ(isi.size(), size_before + (c.new_tree ? 2 * ix_node_size(kKey) : 0));
    EXPECT_EQ(read_file("F.TXT").size(), data_before + (c.new_tree ? kRec + 2 : 0));
    IndexCheck check = check_index_file(path("F.ISI").c_str(), kKey, false);
    EXPECT_TRUE(check.ok) << index_check_report(path("F.ISI").c_str(), check);
  }
}

// Two readers that both find a change left pending must not wait for each other: each gives
// up its shared lock before it waits for the exclusive one that completing the change takes.
// A third open holds a shared lock until both readers wait, so that both see the pending
// change while they still share the file.
TEST_F(ConcurrencyTest, TwoReadersFindingAPendingChangeDoNotDeadlock) {
  make_pair("F", kKey);
  IxFile f;
  open_shared(f);
  auto add = [&](int n) { add_numbered(f, n); };
  for (int n = 0; n < kIxMaxEntries; ++n) add(n);
  plat::fail_write_after(4);  // the old root in place: the change record stays pending
  EXPECT_EQ(fatal_of([&] { add(kIxMaxEntries); }), 7);
  plat::fail_write_after(0);
  ixfile_reset();

  int gate = plat::dos_open(path("F.ISI"), plat::OpenMode::ReadWrite);
  ASSERT_GE(gate, 0);
  ASSERT_EQ(plat::lock_file_shared(gate), 0);
  std::vector<pid_t> readers;
  for (int i = 0; i < 2; ++i) {
    readers.push_back(spawn([&] {
      alarm(20);  // a deadlock ends the reader instead of the test run
      IxFile mine;
      if (register_indexed(mine, path("F"), kRec, kKey, "TXT", "ISI") != 0) return 3;
      TestRecord r;
      return read_by_key(mine, r.list, "   16") == 0 ? 0 : 1;
    }));
  }
  // Both readers wait for the exclusive lock (the kernel lists waiters with "->"; a waiter
  // that blocks another waiter is listed under it too, so there can be more lines than two).
  struct stat st {};
  ASSERT_EQ(stat(path("F.ISI").c_str(), &st), 0);
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  int waiting = 0;
  for (int spin = 0; spin < 2000000 && waiting < 2; ++spin) {
    waiting = 0;
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
      if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) {
        ++waiting;
      }
    }
    if (waiting < 2) sched_yield();
  }
  EXPECT_GE(waiting, 2);
  plat::unlock_file(gate);
  plat::dos_close(gate);
  for (pid_t p : readers) EXPECT_EQ(wait_child(p), 0);
  std::string isi = read_file("F.ISI");
  EXPECT_EQ(isi.substr(kIxHdrPending, 4), std::string(4, '\0'));
}

// An operation that ended in a fatal number leaves its program's copy of the header (root,
// block count) as the failed operation had made it; the next operation must take the header
// from the file again even when another program has meanwhile raised the change counter to
// the very value the failed program's counter was moved to.
TEST_F(ConcurrencyTest, FailedChangeRereadsTheHeaderWhateverTheCounterSays) {
  make_pair("F", kKey);
  IxFile f;
  open_shared(f);
  auto add = [&](int n) { add_numbered(f, n); };
  for (int n = 0; n < kIxMaxEntries; ++n) add(n);
  plat::fail_write_after(2);  // the new leaf of the root split: nothing of the change lands
  EXPECT_EQ(fatal_of([&] { add(kIxMaxEntries); }), 7);
  plat::fail_write_after(0);

  IxFile other;
  ASSERT_EQ(register_indexed(other, path("F"), kRec, kKey, "TXT", "ISI"), 0);
  ASSERT_GE(delete_by_key(other, "    3"), 0);  // one change: the counter rises by one

  TestRecord r;
  EXPECT_EQ(fatal_of([&] { EXPECT_EQ(read_by_key(f, r.list, "    5"), 0); }), -1);
  EXPECT_EQ(fatal_of([&] { EXPECT_EQ(read_by_key(f, r.list, "    3"), -1); }), -1);
  close_all(1);
  IndexCheck check = check_index_file(path("F.ISI").c_str(), kKey, false);
  EXPECT_TRUE(check.ok) << index_check_report(path("F.ISI").c_str(), check);
}

}  // namespace
}  // namespace dbs
