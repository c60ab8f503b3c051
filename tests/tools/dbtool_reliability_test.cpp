// What the tools leave behind when a write fails, a program was cut off or the disk is at
// its size limit: the demo installation's blocks must lose no record and check clean.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/dosfile.h"
#include "storage/btree.h"
#include "storage/fatal.h"
#include "storage/ixfile.h"
#include "tests/support/tools.h"

namespace dbtool {
namespace {

class DbtoolReliability : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir.path + "/demo";
    ToolResult r = run_dbtool({"demo", root.c_str()});
    ASSERT_EQ(r.code, 0) << r.err;
    csv = dir.path + "/rows.csv";
    // Sixty new parts, keys between the demo's own ones so that leaves split.
    std::string rows = "PARTNO,DESCR\r\n";
    for (int i = 0; i < 60; ++i) {
      char line[64];
      std::snprintf(line, sizeof line, "HX%04d,loaded part %d\r\n", i, i);
      rows += line;
    }
    write_file(csv, rows);
  }
  void TearDown() override { plat::clear_faults(); }

  std::string file(const std::string& rel) const { return root + "/" + rel; }
  std::string dump() { return run_dbtool({"dump", "PART", root.c_str()}).out; }
  ToolResult load() { return run_dbtool({"load", "PART", csv.c_str(), root.c_str()}); }

  TempDir dir;
  std::string root;
  std::string csv;
};

// The load's leaf splits used to be written block by block in place: a failing 10th write
// lost six older parts from the dump and from every read through the index, and a second
// run was refused for the rows that the first one had left behind.
TEST_F(DbtoolReliability, LoadWithAFailingWriteLosesNoOlderRecordAndTakesBackItsRows) {
  const std::string before = dump();
  const std::string data_before = read_file(file("DATA/PART.TXT"));
  // The writes of the same load into a copy of the installation; the last one is the
  // block's record count in the location file, after the rows stand.
  long writes = 0;
  {
    const std::string copy = dir.path + "/copy";
    ASSERT_EQ(run_dbtool({"demo", copy.c_str()}).code, 0);
    plat::clear_faults();
    ASSERT_EQ(run_dbtool({"load", "PART", csv.c_str(), copy.c_str()}).code, 0);
    writes = plat::fault_calls(plat::FaultOp::Write) - 1;
    plat::clear_faults();
  }
  ASSERT_GT(writes, 5);
  struct Case {
    plat::FaultKind kind;
    int first, step;
  } cases[] = {
      {plat::FaultKind::Eio, 1, 1},
      {plat::FaultKind::Enospc, 2, 3},
      {plat::FaultKind::Short, 1, 2},
  };
  int injected = 0;
  for (const Case& c : cases) {
    for (int n = c.first; n <= writes; n += c.step) {
      SCOPED_TRACE("write " + std::to_string(n));
      plat::clear_faults();
      plat::fail_call_after(plat::FaultOp::Write, n, c.kind);
      ToolResult r = load();
      plat::clear_faults();
      ++injected;
      ASSERT_EQ(r.code, 1) << r.out;
      EXPECT_NE(r.err.find("dbtool load: file error "), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("nothing loaded"), std::string::npos) << r.err;
      EXPECT_EQ(dump(), before);
      EXPECT_TRUE(read_file(file("DATA/PART.TXT")) == data_before);
      ToolResult check = run_dbtool({"check", root.c_str()});
      ASSERT_EQ(check.code, 0) << check.out;
    }
  }
  EXPECT_GE(injected, writes);
  // Nothing of the failed loads stands in the way of running it again.
  ToolResult again = load();
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_NE(again.out.find("PART: 60 records loaded"), std::string::npos) << again.out;
}

// A load of more rows than one change record carries writes them in several runs: a write
// that fails in a later run takes back the runs written before it as well.
TEST_F(DbtoolReliability, LoadOfSeveralRunsWithAFailingWriteTakesBackTheEarlierRuns) {
  std::string rows = "PARTNO,DESCR\r\n";
  for (int i = 0; i < 1000; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "HY%04d,run part %d\r\n", (i * 7919) % 1000, i);
    rows += line;
  }
  write_file(csv, rows);
  const std::string before = dump();
  const std::string data_before = read_file(file("DATA/PART.TXT"));
  const std::string copy = dir.path + "/copy";
  ASSERT_EQ(run_dbtool({"demo", copy.c_str()}).code, 0);
  plat::clear_faults();
  ASSERT_EQ(run_dbtool({"load", "PART", csv.c_str(), copy.c_str()}).code, 0);
  // The last write is the block's record count in the location file, after the rows stand.
  const long writes = plat::fault_calls(plat::FaultOp::Write) - 1;
  plat::clear_faults();
  ASSERT_GT(writes, 12);
  for (long n = 1; n <= writes; ++n) {
    SCOPED_TRACE("write " + std::to_string(n));
    plat::fail_call_after(plat::FaultOp::Write, static_cast<int>(n),
                          n % 3 ? plat::FaultKind::Eio : plat::FaultKind::Short);
    ToolResult r = load();
    plat::clear_faults();
    ASSERT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.err.find("nothing loaded"), std::string::npos) << r.err;
    EXPECT_EQ(dump(), before);
    EXPECT_TRUE(read_file(file("DATA/PART.TXT")) == data_before);
  }
  ASSERT_EQ(run_dbtool({"check", root.c_str()}).code, 0);
  ToolResult again = load();
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_NE(again.out.find("PART: 1000 records loaded"), std::string::npos) << again.out;
  EXPECT_EQ(run_dbtool({"check", root.c_str()}).code, 0);
}

// The load makes each run's records again from the CSV when it writes them: a CSV that
// changes between the checks and the writing no longer gives the rows that were checked, and
// the load takes back the runs it wrote instead of storing rows nobody checked.
TEST_F(DbtoolReliability, LoadOfACsvChangedUnderItTakesBackTheRunsWrittenAndLoadsNothing) {
  std::string rows = "PARTNO,DESCR\r\n";
  for (int i = 0; i < 1000; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "HY%04d,run part %d\r\n", i, i);
    rows += line;
  }
  write_file(csv, rows);
  std::string changed = rows;
  changed.replace(changed.rfind("HY0999"), 6, "HZ0999");
  const std::string before = dump();
  const std::string data_before = read_file(file("DATA/PART.TXT"));
  // The third read of the load comes after the whole CSV was read and checked (the byte
  // order mark, then the text in one piece): the last row in key order changes there.
  int reads = 0;
  std::function<void()> hook = [&]() {
    if (++reads == 3) {
      write_file(csv, changed);
    } else {
      plat::run_before_next_read(hook);
    }
  };
  plat::run_before_next_read(hook);
  ToolResult r = load();
  plat::run_before_next_read(nullptr);
  ASSERT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.err.find("line 1001 changed while it was loaded"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("the 0 rows"), std::string::npos) << "no run was written: " << r.err;
  EXPECT_NE(r.err.find("taken back; nothing loaded"), std::string::npos) << r.err;
  EXPECT_EQ(dump(), before);
  EXPECT_TRUE(read_file(file("DATA/PART.TXT")) == data_before);
  ASSERT_EQ(run_dbtool({"check", root.c_str()}).code, 0);
}

// A program killed between the change mark and the last write of a change left a waiting
// change record; the check reported an ordering error and exited 1, although the next
// program to open the block completes the change on its own.
TEST_F(DbtoolReliability, CheckCompletesAnInterruptedChangeInsteadOfReportingDamage) {
  // An add through the file layer whose write of block 0 fails: the change is recorded
  // and left waiting, as by a program killed at that moment.
  const std::string base = file("DATA/PART");
  const int reclen = static_cast<int>(read_file(base + ".TXT").size() / 200) - 2;
  bool pending = false;
  for (int n = 4; n < 12 && !pending; ++n) {
    dbs::ixfile_reset();
    dbs::IxFile f;
    ASSERT_EQ(dbs::register_indexed(f, base, reclen, 6, "TXT", "ISI"), 0);
    std::string rec(static_cast<size_t>(reclen), ' ');
    rec.replace(0, 12, "Y  0  ZZ0001");
    std::string key = "ZZ0001";
    dbs::FieldDesc fields[] = {{rec.data(), static_cast<uint8_t>(reclen), 'I'}, {nullptr, 0, 0}};
    plat::fail_call_after(plat::FaultOp::Write, n, plat::FaultKind::Eio);
    try {
      dbs::add_record(f, fields, key.c_str());
    } catch (const dbs::RestartSignal&) {
    }
    plat::clear_faults();
    dbs::ixfile_reset();
    const std::string isi = read_file(base + ".ISI");
    pending = isi.substr(62, 4) != std::string(4, '\0');
    if (!pending) run_dbtool({"check", root.c_str()});  // settles an undone one
  }
  ASSERT_TRUE(pending);
  ToolResult check = run_dbtool({"check", root.c_str()});
  EXPECT_EQ(check.code, 0) << check.out;
  EXPECT_NE(check.out.find("DATA/PART: ok (201 records; completed an interrupted change"),
            std::string::npos)
      << check.out;
  EXPECT_NE(dump().find("ZZ0001"), std::string::npos);
}

// The rebuilt index carried its temporary file's name ("DATA/PART.NSI") in its header.
TEST_F(DbtoolReliability, RebuiltIndexCarriesTheBlocksOwnFileName) {
  // A short relative root, so that the whole name fits the header's 31 bytes.
  const auto saved = std::filesystem::current_path();
  std::filesystem::current_path(dir.path);
  ASSERT_EQ(run_dbtool({"demo", "d"}).code, 0);
  const std::string created = read_file("d/DATA/PART.ISI").substr(8, 31);
  ToolResult rebuild = run_dbtool({"rebuild", "PART", "d"});
  const std::string rebuilt = read_file("d/DATA/PART.ISI").substr(8, 31);
  std::filesystem::current_path(saved);
  ASSERT_EQ(rebuild.code, 0) << rebuild.err;
  EXPECT_EQ(std::string(created.c_str()), "d/DATA/PART.ISI");
  EXPECT_EQ(rebuilt, created);
}

// A rebuild that meets a failing write, sync or rename at any point leaves the old index
// and no half-built one beside it.
TEST_F(DbtoolReliability, RebuildThatCannotReplaceTheIndexLeavesTheOldOne) {
  const std::string index = file("DATA/PART.ISI");
  plat::clear_faults();
  ASSERT_EQ(run_dbtool({"rebuild", "PART", root.c_str()}).code, 0);
  // The new index's header, its tree (written in a few large writes), the header again with
  // the root, and the block's record count.
  const long writes = plat::fault_calls(plat::FaultOp::Write);
  ASSERT_GE(writes, 4);
  const std::string before = read_file(index);
  for (long n = 1; n <= writes; ++n) {
    SCOPED_TRACE("write " + std::to_string(n));
    plat::clear_faults();
    plat::fail_call_after(plat::FaultOp::Write, static_cast<int>(n),
                          n % 2 ? plat::FaultKind::Eio : plat::FaultKind::Short);
    ToolResult r = run_dbtool({"rebuild", "PART", root.c_str()});
    plat::clear_faults();
    EXPECT_EQ(r.code, 1);
    // The old index, or (a write after the replacement failed: the record count in A03B)
    // the complete new one, which differs from it only in its creation date and time.
    const std::string now = read_file(index);
    EXPECT_TRUE(now.size() == before.size() && now.substr(0, 39) == before.substr(0, 39) &&
                now.substr(58) == before.substr(58));
    EXPECT_FALSE(plat::dos_exists(file("DATA/PART.NSI")));
  }
  for (plat::FaultOp op : {plat::FaultOp::Rename, plat::FaultOp::Sync}) {
    // A write loop run that failed after the replacement left a new index whose creation
    // time may be a second later than `before`; this rebuild must leave the one it found.
    const std::string found = read_file(index);
    plat::clear_faults();
    plat::fail_call_after(op, 1, plat::FaultKind::Eio);
    ToolResult r = run_dbtool({"rebuild", "PART", root.c_str()});
    plat::clear_faults();
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("the index is left as it was"), std::string::npos) << r.err;
    EXPECT_TRUE(read_file(index) == found);
    EXPECT_FALSE(plat::dos_exists(file("DATA/PART.NSI")));
  }
}

// A load that met the file size limit died of SIGXFSZ with no word and left a torn record
// (45 of its bytes); every later append then landed off the record boundaries. Now the
// write fails like any other, and the next writer cuts the torn tail off once.
TEST_F(DbtoolReliability, LoadAtTheFileSizeLimitFailsWithAMessageAndATornTailIsCut) {
  const std::string data = file("DATA/PART.TXT");
  const std::string before = dump();
  const std::string bytes = read_file(data);
  const size_t block = bytes.size() / 200;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rlimit lim = {static_cast<rlim_t>(bytes.size() + 3 * block + 45),
                         static_cast<rlim_t>(bytes.size() + 3 * block + 45)};
    setrlimit(RLIMIT_FSIZE, &lim);
    ToolResult r = load();
    bool said = r.err.find("file error") != std::string::npos;
    _exit(r.code == 1 && said ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(dump(), before);
  EXPECT_EQ(run_dbtool({"check", root.c_str()}).code, 0);

  // A torn record as a short write leaves it: the next add cuts it and says so, once.
  write_file(data, bytes + bytes.substr(0, 45));
  ToolResult r = load();
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("cut a partial record"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(data).size(), bytes.size() + 60 * block);
  EXPECT_EQ(run_dbtool({"check", root.c_str()}).code, 0);
  const std::string csv2 = dir.path + "/one.csv";
  write_file(csv2, "PARTNO,DESCR\r\nZZ0002,one more\r\n");
  ToolResult next = run_dbtool({"load", "PART", csv2.c_str(), root.c_str()});
  ASSERT_EQ(next.code, 0) << next.err;
  EXPECT_EQ(next.err.find("cut a partial record"), std::string::npos) << next.err;
}

}  // namespace
}  // namespace dbtool
