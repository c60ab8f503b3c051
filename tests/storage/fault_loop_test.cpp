// A failing disk under every record operation: for each operation the test first counts the
// writes and truncations it makes, then fails each one in turn (EIO, ENOSPC, a short write)
// and opens the pair again as the next program would. The failure must come back through
// the I/O error path, and the pair must check clean and hold the old or the new state of
// that one operation, never a mixture, with no earlier record lost.
#include <functional>
#include <map>
#include <vector>

#include "storage/datafile_check.h"
#include "tests/support/ixfile_fixture.h"

namespace dbs {
namespace {

using Contents = std::map<std::string, std::string>;  // key -> data field

constexpr int kRec = TestRecord::kLength;
constexpr int kKey = TestRecord::kKeyLength;
constexpr int kRecords = 60;  // three levels of nodes, so that adds split and deletes merge

std::string key_of(int i) {
  char k[16];
  std::snprintf(k, sizeof k, "k%03d", i % 1000);
  return k;
}

constexpr int kLoadRows = 20;

// Keys between k050 and k052: "k050a", "k050b", ...
std::string load_key(int i) { return std::string("k050") + static_cast<char>('a' + i); }

struct Operation {
  const char* name;
  std::function<void(IxFile&)> run;
  std::function<void(Contents&)> model;  // what the operation does to the contents
  int rows = 1;  // a load of single adds: any number of its leading rows may stand
  std::function<void(Contents&, int)> row = nullptr;  // what its rows 0..n-1 do
};

class FaultLoopTest : public IxFileTest {
 protected:
  // The pair with records 0, 2, 4, ... so that odd keys fall between them.
  void lay_out(Contents& model) {
    ixfile_reset();
    make_pair("F", kKey);
    IxFile f;
    ASSERT_EQ(register_indexed(f, path("F"), kRec, kKey, "TXT", "ISI"), 0);
    for (int i = 0; i < kRecords; ++i) {
      TestRecord r(key_of(2 * i).c_str(), "first");
      add_record(f, r.list, r.key);
      model[TestRecord(key_of(2 * i).c_str(), "").key] = r.data;
    }
    ixfile_reset();
  }

  // Opens the pair as the next program would (its first change completes or undoes what
  // was cut off), then reads every record in key order.
  Contents reopen() {
    ixfile_reset();
    IxFile f;
    EXPECT_EQ(register_indexed(f, path("F"), kRec, kKey, "TXT", "ISI"), 0);
    {
      FileOperation op(f, true);
      op.finish();
    }
    Contents seen;
    TestRecord r;
    rewind_file(f);
    while (read_next(f, r.list) == 0) seen[r.key] = r.data;
    close_all(1);
    ixfile_reset();
    return seen;
  }

  void expect_clean(const std::string& where) {
    std::string report;
    EXPECT_TRUE(check_data_file(path("F.TXT").c_str(), path("F.ISI").c_str(), kRec, kKey,
                                report))
        << where << "\n"
        << report;
    // The index file is the header and whole node blocks, the change mark cleared.
    const std::string isi = read_file("F.ISI");
    EXPECT_EQ(isi.size() % ix_node_size(kKey), 0u) << where;
    EXPECT_EQ(isi.substr(62, 8), std::string(8, '\0')) << where;
    EXPECT_NE(isi.substr(isi.size() - ix_node_size(kKey), 4), "CHG1") << where;
  }
};

TEST_F(FaultLoopTest, EveryFailingWriteLeavesTheOldOrTheNewStateOfThatOperation) {
  auto add = [](IxFile& f, int i, const char* data) {
    TestRecord r(key_of(i).c_str(), data);
    add_record(f, r.list, r.key);
  };
  auto padded = [](int i) { return std::string(TestRecord(key_of(i).c_str(), "").key); };
  auto edge_key = [](int i) { return std::string("k9") + static_cast<char>('a' + i) + "zz"; };
  // kLoadRows records under key(0..) through add_records, which must take them in one run.
  auto add_run = [](IxFile& f, const std::function<std::string(int)>& key) {
    std::vector<std::string> texts, keys;
    for (int i = 0; i < kLoadRows; ++i) {
      TestRecord r(key(i).c_str(), "loaded");
      pack_record(r.list);
      texts.emplace_back(record_buffer(), kRec);
      keys.push_back(key(i));
    }
    std::vector<const char*> tp, kp;
    for (int i = 0; i < kLoadRows; ++i) {
      tp.push_back(texts[static_cast<size_t>(i)].c_str());
      kp.push_back(keys[static_cast<size_t>(i)].c_str());
    }
    ASSERT_EQ(add_records(f, tp.data(), kp.data(), kLoadRows), kLoadRows);
  };
  const Operation operations[] = {
      {"add", [&](IxFile& f) { add(f, 1, "added"); },
       [&](Contents& c) { c[padded(1)] = "added    "; }},
      {"change",
       [&](IxFile& f) {
         TestRecord r;
         ASSERT_EQ(read_by_key(f, r.list, key_of(40).c_str()), 0);
         r.set(key_of(40).c_str(), "changed");
         rewrite_current(f, r.list);
       },
       [&](Contents& c) { c[padded(40)] = "changed  "; }},
      {"delete", [&](IxFile& f) { delete_by_key(f, key_of(10).c_str()); },
       [&](Contents& c) { c.erase(padded(10)); }},
      {"key change",
       [&](IxFile& f) {
         FileOperation step(f, true);
         delete_by_key(f, key_of(20).c_str());
         add(f, 21, "moved");
         step.finish();
       },
       [&](Contents& c) {
         c.erase(padded(20));
         c[padded(21)] = "moved    ";
       }},
      {"key move in place",
       [&](IxFile& f) {
         TestRecord r;
         ASSERT_EQ(read_by_key(f, r.list, key_of(30).c_str()), 0);
         r.set(key_of(31).c_str(), "moved");
         ASSERT_EQ(move_current_key(f, r.list, key_of(30).c_str(), r.key), 0);
       },
       [&](Contents& c) {
         c.erase(padded(30));
         c[padded(31)] = "moved    ";
       }},
      // Rows of a load, one add each as dbtool load writes them, all between two stored
      // keys, so that their leaf splits on the way.
      {"load",
       [&](IxFile& f) {
         for (int i = 0; i < kLoadRows; ++i) {
           TestRecord r(load_key(i).c_str(), "loaded");
           add_record(f, r.list, r.key);
         }
       },
       [&](Contents& c) {
         for (int i = 0; i < kLoadRows; ++i) c[load_key(i)] = "loaded   ";
       },
       kLoadRows,
       [&](Contents& c, int n) {
         for (int i = 0; i < n; ++i) c[load_key(i)] = "loaded   ";
       }},
      // The same rows as one run of add_records, all or nothing.
      {"add_records",
       [&](IxFile& f) { add_run(f, load_key); },
       [&](Contents& c) {
         for (int i = 0; i < kLoadRows; ++i) c[load_key(i)] = "loaded   ";
       }},
      // A run past the last key, which fills the tree's right edge.
      {"add_records at the right edge",
       [&](IxFile& f) { add_run(f, edge_key); },
       [&](Contents& c) {
         for (int i = 0; i < kLoadRows; ++i) c[edge_key(i)] = "loaded   ";
       }},
  };
  struct Fault {
    plat::FaultOp op;
    plat::FaultKind kind;
    const char* name;
  };
  const Fault faults[] = {
      {plat::FaultOp::Write, plat::FaultKind::Eio, "EIO on write"},
      {plat::FaultOp::Write, plat::FaultKind::Enospc, "ENOSPC on write"},
      {plat::FaultOp::Write, plat::FaultKind::Short, "short write"},
      {plat::FaultOp::Truncate, plat::FaultKind::Eio, "EIO on truncate"},
  };
  int injected = 0;
  std::map<std::string, int> by_kind;
  for (const Operation& op : operations) {
    Contents before;
    lay_out(before);
    Contents after = before;
    op.model(after);
    // The calls of a run without a fault.
    IxFile f;
    ASSERT_EQ(register_indexed(f, path("F"), kRec, kKey, "TXT", "ISI"), 0);
    plat::clear_faults();
    op.run(f);
    long calls[plat::kFaultOps];
    for (int k = 0; k < plat::kFaultOps; ++k) calls[k] = plat::fault_calls(plat::FaultOp(k));
    ASSERT_EQ(reopen(), after) << op.name;
    ASSERT_GT(calls[0], 0) << op.name;

    for (const Fault& fault : faults) {
      for (long n = 1; n <= calls[static_cast<int>(fault.op)]; ++n) {
        const std::string where =
            std::string(op.name) + ", " + fault.name + " at call " + std::to_string(n);
        SCOPED_TRACE(where);
        Contents ignored;
        lay_out(ignored);
        IxFile g;
        ASSERT_EQ(register_indexed(g, path("F"), kRec, kKey, "TXT", "ISI"), 0);
        plat::clear_faults();
        plat::fail_call_after(fault.op, static_cast<int>(n), fault.kind);
        const int status = fatal_of([&] { op.run(g); });
        plat::clear_faults();
        ++injected;
        ++by_kind[std::string(op.name) + ", " + fault.name];
        EXPECT_TRUE(status == -1 || status == kFatalIo || status == kFatalAppend) << status;
        const Contents seen = reopen();
        if (status == -1) {
          EXPECT_EQ(seen, after);
        } else if (op.row) {
          bool prefix = false;
          for (int rows = 0; rows <= op.rows && !prefix; ++rows) {
            Contents part = before;
            op.row(part, rows);
            prefix = seen == part;
          }
          EXPECT_TRUE(prefix) << "not the rows before the failing one";
        } else {
          EXPECT_TRUE(seen == before || seen == after);
        }
        expect_clean(where);
      }
    }
  }
  EXPECT_GT(injected, 60);
  for (const auto& [what, n] : by_kind) std::printf("faults injected: %s: %d\n", what.c_str(), n);
}

// A delete cut off after its blank used to leave the entry on the blanked record: the key
// then read as absent and could never be added again (fatal 10). An add cut off left its
// record without an entry: check failed, and adding the key again stored it twice. After
// every failing write of either, the key reads and adds as the state says.
TEST_F(FaultLoopTest, ACutOffDeleteOrAddLeavesTheKeyUsable) {
  const std::string key = key_of(1);
  struct Case {
    const char* name;
    bool present_before;
    std::function<void(IxFile&)> run;
  } cases[] = {
      {"delete", true, [&](IxFile& f) { delete_by_key(f, key.c_str()); }},
      {"add", false,
       [&](IxFile& f) {
         TestRecord r(key.c_str(), "added");
         add_record(f, r.list, r.key);
       }},
  };
  for (const Case& c : cases) {
    for (int n = 1; n <= 8; ++n) {
      SCOPED_TRACE(std::string(c.name) + ", write " + std::to_string(n));
      Contents ignored;
      lay_out(ignored);
      IxFile f;
      ASSERT_EQ(register_indexed(f, path("F"), kRec, kKey, "TXT", "ISI"), 0);
      if (c.present_before) {
        TestRecord r(key.c_str(), "was here");
        add_record(f, r.list, r.key);
      }
      plat::fail_call_after(plat::FaultOp::Write, n, plat::FaultKind::Eio);
      fatal_of([&] { c.run(f); });
      plat::clear_faults();
      ixfile_reset();
      IxFile g;
      ASSERT_EQ(register_indexed(g, path("F"), kRec, kKey, "TXT", "ISI"), 0);
      TestRecord got;
      const bool present = read_by_key(g, got.list, key.c_str()) == 0;
      if (present) delete_by_key(g, key.c_str());
      TestRecord again(key.c_str(), "again");
      EXPECT_EQ(fatal_of([&] { add_record(g, again.list, again.key); }), -1);
      ASSERT_EQ(read_by_key(g, got.list, key.c_str()), 0);
      EXPECT_STREQ(got.data, "again    ");
      close_all(1);
      ixfile_reset();
      expect_clean(c.name);
    }
  }
}

// Files written before: an entry left on a blanked record (or past the end of the data
// file) names nothing, and adding its key replaces it instead of ending in fatal 10.
TEST_F(FaultLoopTest, AnEntryOnABlankedRecordGivesWayToANewRecordOfItsKey) {
  Contents ignored;
  lay_out(ignored);
  // The record of key 0 blanked behind the index's back.
  patch_file("F.TXT", 0, std::string(kRec, '\0'));
  IxFile f;
  ASSERT_EQ(register_indexed(f, path("F"), kRec, kKey, "TXT", "ISI"), 0);
  TestRecord got;
  EXPECT_EQ(read_by_key(f, got.list, key_of(0).c_str()), -1);
  TestRecord r(key_of(0).c_str(), "back");
  EXPECT_EQ(fatal_of([&] { add_record(f, r.list, r.key); }), -1);
  ASSERT_EQ(read_by_key(f, got.list, key_of(0).c_str()), 0);
  EXPECT_STREQ(got.data, "back     ");
  close_all(1);
  ixfile_reset();
  expect_clean("after the add");
}

// An applied change's record stays behind the tree, and an add that splits no node always
// writes a record of one layout, its directory at the same place. An add whose record
// never landed (its write failed after the mark was stored, and so did the cut that would
// have undone it) left the mark naming that place: the next program completed the earlier
// add's record instead, putting back its bytes over the record rewritten since.
TEST_F(FaultLoopTest, AWholeEarlierRecordIsNotTakenForAPendingChangeThatNeverLanded) {
  auto le32 = [](const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
    return v;
  };
  Contents model;
  lay_out(model);
  IxFile f;
  ASSERT_EQ(register_indexed(f, path("F"), kRec, kKey, "TXT", "ISI"), 0);
  close_indexed(f);  // the file at rest, the tree alone
  TestRecord r(key_of(41).c_str(), "first");
  add_record(f, r.list, r.key);
  const std::string left = read_file("F.ISI");
  const size_t size = static_cast<size_t>(ix_node_size(kKey));
  const size_t dir = left.size() - size;
  ASSERT_EQ(left.substr(dir, 4), "CHG1");
  ASSERT_EQ(read_by_key(f, r.list, key_of(41).c_str()), 0);
  r.set(key_of(41).c_str(), "second");
  rewrite_current(f, r.list);  // in place: the record behind the tree stays as it was
  model[TestRecord(key_of(41).c_str(), "").key] = r.data;
  ASSERT_EQ(read_file("F.ISI").substr(size), left.substr(size));

  plat::fail_call_after(plat::FaultOp::Write, 2, plat::FaultKind::Eio);  // after the mark
  plat::fail_call_after(plat::FaultOp::Truncate, 1, plat::FaultKind::Eio);
  TestRecord other(key_of(43).c_str(), "third");
  EXPECT_EQ(fatal_of([&] { add_record(f, other.list, other.key); }), kFatalIo);
  plat::clear_faults();
  const std::string isi = read_file("F.ISI");
  ASSERT_EQ(le32(isi, 62), dir) << "the mark names the earlier record's directory";
  ASSERT_EQ(isi.substr(size), left.substr(size)) << "the earlier record is whole";

  EXPECT_EQ(reopen(), model);
  expect_clean("after the next program");
}

// A pending change is completed by whoever takes the lock next; when a write of that
// completion fails too, the one after tries again. The record is told from older ones by
// the counter its writer left, so a program that completes it must not move the counter
// before it is done: else the third program would take the record for an old one and undo
// a change already half written in place. Failing the data append (the first write) still
// undoes the change; failing a later write leaves it to be completed.
TEST_F(FaultLoopTest, AChangeWhoseCompletionFailedIsCompletedByTheProgramAfter) {
  for (int failing = 1; failing <= 3; ++failing) {
    SCOPED_TRACE("completion write " + std::to_string(failing));
    Contents before;
    lay_out(before);
    Contents after = before;
    {
      IxFile f;
      ASSERT_EQ(register_indexed(f, path("F"), kRec, kKey, "TXT", "ISI"), 0);
      TestRecord r(key_of(41).c_str(), "added");
      after[r.key] = r.data;
      plat::fail_call_after(plat::FaultOp::Write, 4, plat::FaultKind::Eio);  // the leaf in place
      EXPECT_EQ(fatal_of([&] { add_record(f, r.list, r.key); }), kFatalIo);
      plat::clear_faults();
      ASSERT_NE(read_file("F.ISI").substr(62, 4), std::string(4, '\0'));
      ixfile_reset();
    }
    {
      IxFile g;
      ASSERT_EQ(register_indexed(g, path("F"), kRec, kKey, "TXT", "ISI"), 0);
      plat::fail_call_after(plat::FaultOp::Write, failing, plat::FaultKind::Eio);
      TestRecord r;
      const int status = fatal_of([&] { read_by_key(g, r.list, key_of(40).c_str()); });
      EXPECT_EQ(status, failing == 1 ? -1 : kFatalIo);
      plat::clear_faults();
      ixfile_reset();
    }
    EXPECT_EQ(reopen(), failing == 1 ? before : after);
    expect_clean("after the program after");
  }
}

}  // namespace
}  // namespace dbs
