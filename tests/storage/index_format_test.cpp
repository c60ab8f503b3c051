// The index files that the file layer leaves behind, read with a small reader written from
// the stored format alone (not the layer's own code): a header block, the nodes reachable
// from the root, and freed blocks (NULs, CR LF), nothing else; and what a writer that
// follows the format does to them (append a node after the last block) keeps them usable.
#include <set>
#include <vector>

#include "storage/datafile_check.h"
#include "storage/index_check.h"
#include "tests/support/ixfile_fixture.h"

namespace dbs {
namespace {

constexpr int kRec = TestRecord::kLength;
constexpr int kKey = TestRecord::kKeyLength;

uint32_t le(const std::string& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
  return v;
}

// What the stored format says of a file: its problems in words, and its blocks by kind.
struct FormatReading {
  std::vector<std::string> problems;
  int nodes = 0;
  int freed = 0;
  size_t block_size = 0;
  uint32_t root = 0;
};

FormatReading read_format(const std::string& file, int keylen) {
  FormatReading r;
  const size_t size = 16 * (static_cast<size_t>(keylen) + 8) + 6;
  r.block_size = size;
  if (file.size() < size || file.size() % size != 0) {
    r.problems.push_back("not whole blocks: " + std::to_string(file.size()) + " bytes");
    return r;
  }
  if (le(file, 2, 2) != static_cast<uint32_t>(keylen)) r.problems.push_back("key length");
  if (file.substr(62, 8) != std::string(8, '\0')) r.problems.push_back("header bytes 62..69");
  if (file.substr(70, size - 70) != std::string(size - 70, '\0')) {
    r.problems.push_back("header bytes after 70");
  }
  r.root = le(file, 4, 4);
  const size_t blocks = file.size() / size;
  std::set<size_t> reached;
  std::vector<uint32_t> todo;
  if (r.root != 0) todo.push_back(r.root);
  while (!todo.empty()) {
    uint32_t at = todo.back();
    todo.pop_back();
    if (at % size != 0 || at / size == 0 || at / size >= blocks || !reached.insert(at / size).second) {
      r.problems.push_back("bad child offset " + std::to_string(at));
      continue;
    }
    const uint32_t count = le(file, at, 2);
    if (count < 1 || count > 16) r.problems.push_back("count at " + std::to_string(at));
    if (uint32_t left = le(file, at + 2, 4); left != 0) todo.push_back(left);
    for (uint32_t i = 0; i < count && i < 16; ++i) {
      if (uint32_t child = le(file, at + 6 + i * (keylen + 8), 4); child != 0) {
        todo.push_back(child);
      }
    }
  }
  const std::string freed = std::string(size - 2, '\0') + "\r\n";
  for (size_t b = 1; b < blocks; ++b) {
    if (reached.count(b)) {
      ++r.nodes;
    } else if (file.substr(b * size, size) == freed) {
      ++r.freed;
    } else {
      r.problems.push_back("block " + std::to_string(b) + " is neither a node nor freed");
    }
  }
  return r;
}

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& p : v) s += p + "\n";
  return s;
}

class IndexFormatTest : public IxFileTest {
 protected:
  void open_f(IxFile& f) {
    ASSERT_EQ(register_indexed(f, path("F"), kRec, kKey, "TXT", "ISI"), 0);
  }
  void add(IxFile& f, int i) {
    char k[8];
    std::snprintf(k, sizeof k, "%05d", i);
    TestRecord r(k, "data");
    add_record(f, r.list, r.key);
  }
  void remove(IxFile& f, int i) {
    char k[8];
    std::snprintf(k, sizeof k, "%05d", i);
    ASSERT_GE(delete_by_key(f, k), 0);
  }
};

// A multi-block change left its "CHG1" record behind the last tree block, with header bytes
// 58-69 naming it: a writer that appended a node "after the last block" then got fatal 12.
TEST_F(IndexFormatTest, AChangeRecordIsCutOffOnceAppliedSoAppendedNodesFollowTheTree) {
  make_pair("F", kKey);
  IxFile f;
  open_f(f);
  for (int i = 0; i < 17; ++i) add(f, 2 * i);  // the 17th splits the root
  close_all(1);
  ixfile_reset();
  std::string isi = read_file("F.ISI");
  FormatReading r = read_format(isi, kKey);
  EXPECT_TRUE(r.problems.empty()) << joined(r.problems);
  EXPECT_EQ(r.nodes, 3);
  EXPECT_EQ(isi.find("CHG1"), std::string::npos);

  // A writer that follows the format: a copy of the first leaf appended as a new node after
  // the last block, the root's leftmost child pointed at it, the old leaf freed.
  const size_t size = r.block_size;
  const uint32_t leaf = le(isi, r.root + 2, 4);
  std::string node = isi.substr(leaf, size);
  const uint32_t at = static_cast<uint32_t>(isi.size());
  isi += node;
  for (int b = 0; b < 4; ++b) isi[r.root + 2 + b] = static_cast<char>((at >> (8 * b)) & 0xff);
  isi.replace(leaf, size, std::string(size - 2, '\0') + "\r\n");
  write_file("F.ISI", isi);
  EXPECT_TRUE(read_format(isi, kKey).problems.empty());

  IxFile g;
  open_f(g);
  add(g, 1);  // into the moved leaf
  TestRecord got;
  EXPECT_EQ(read_by_key(g, got.list, "00000"), 0);
  EXPECT_EQ(read_by_key(g, got.list, "00001"), 0);
  close_all(1);
  ixfile_reset();
  r = read_format(read_file("F.ISI"), kKey);
  EXPECT_TRUE(r.problems.empty()) << joined(r.problems);
  std::string report;
  EXPECT_TRUE(check_data_file(path("F.TXT").c_str(), path("F.ISI").c_str(), kRec, kKey, report))
      << report;
}

// New nodes went over a change record instead of after the last block, and nodes the tree
// no longer used stayed as they were.
TEST_F(IndexFormatTest, AfterAddsDeletesAndReopenTheFileHoldsOnlyNodesAndFreedBlocks) {
  make_pair("F", kKey);
  {
    IxFile f;
    open_f(f);
    for (int i = 0; i < 17; ++i) add(f, i);
    for (int i = 0; i < 17; ++i) remove(f, i);
    close_all(1);
    ixfile_reset();
  }
  FormatReading r = read_format(read_file("F.ISI"), kKey);
  EXPECT_TRUE(r.problems.empty()) << joined(r.problems);
  EXPECT_EQ(r.root, 0u);
  EXPECT_EQ(r.nodes, 0);
  IxFile f;
  open_f(f);
  add(f, 1);
  close_all(1);
  ixfile_reset();
  r = read_format(read_file("F.ISI"), kKey);
  EXPECT_TRUE(r.problems.empty()) << joined(r.problems);
  EXPECT_EQ(r.nodes, 1);
  EXPECT_GE(r.freed, 3);
}

// An insert that failed with a fatal number other than 10 (duplicate) left the record it had
// appended live in the data file and missing from the index.
TEST_F(IndexFormatTest, AnInsertEndingInAnotherFatalLeavesNoStrayRecord) {
  make_pair("F", kKey);
  {
    IxFile f;
    open_f(f);
    for (int i = 0; i < 17; ++i) add(f, 2 * i);
    ixfile_reset();
  }
  const std::string data = read_file("F.TXT");
  // The first leaf's count damaged: the insert's descent into it ends in fatal 12.
  std::string isi = read_file("F.ISI");
  const size_t leaf = le(isi, le(isi, 4, 4) + 2, 4);
  isi[leaf] = 0;
  isi[leaf + 1] = 0;
  write_file("F.ISI", isi);
  IxFile f;
  open_f(f);
  EXPECT_EQ(fatal_of([&] { add(f, 1); }), kFatalDamagedNode);
  ixfile_reset();
  EXPECT_EQ(read_file("F.TXT"), data);
}

// A change record that a program could not cut off stays behind the tree, its directory last
// in the file, which tells the next program where the tree ends. An index used on its own
// that then appends new nodes cuts the record first: else the directory, still last, would
// put the tree's end before those nodes, and the next new node would overwrite one of them.
TEST_F(IndexFormatTest, ARecordLeftBehindTheTreeGoesBeforeNodesAreAppendedOverIt) {
  make_pair("F", kKey);
  {
    IxFile f;
    open_f(f);
    for (int i = 0; i < 10; ++i) add(f, i);
    plat::fail_call_after(plat::FaultOp::Truncate, 1, plat::FaultKind::Eio);
    add(f, 10);  // complete, but its record stays behind the one-leaf tree
    plat::clear_faults();
    ixfile_reset();
  }
  ASSERT_NE(read_format(read_file("F.ISI"), kKey).problems.size(), 0u);
  // Two sessions of the index on its own, each splitting a leaf: entries 100.. and 200..
  const std::string ipath = path("F.ISI");
  for (int session = 1; session <= 2; ++session) {
    IxIndex icb;
    ASSERT_EQ(ix_open(icb, ipath.c_str(), kKey), 1);
    for (int i = 0; i < 8; ++i) {
      char k[8];
      std::snprintf(k, sizeof k, "%05d", 100 * session + i);
      ASSERT_EQ(ix_insert(icb, 0, k), 1) << k;
    }
    ASSERT_EQ(ix_close(icb), 1);
  }
  std::vector<IndexEntry> entries;
  std::string report;
  EXPECT_TRUE(list_index(ipath.c_str(), kKey, entries, report)) << report;
  EXPECT_EQ(entries.size(), 11u + 16u);
  EXPECT_TRUE(read_format(read_file("F.ISI"), kKey).problems.empty());
}

// A change record stays behind the tree while the file is in use, its directory last in the
// file, which names where the tree ends. A change that appends nodes and whose own record
// ends short of the bytes behind the tree left their directory last, naming the old end: a
// program that then opened the file took the new nodes for space behind the tree (and
// reached them as damage, or wrote its own new nodes over them). The bytes behind the tree
// here are a record of 10 data blocks (the add's record grows to reach past it) and one of
// 100 (more than a record can carry: it is cut first).
TEST_F(IndexFormatTest, NodesAppendedInFrontOfALongerRecordBehindTheTreeStayInTheTree) {
  for (const int behind : {10, 100}) {
    SCOPED_TRACE(std::to_string(behind) + " blocks behind the tree");
    ixfile_reset();
    make_pair("F", kKey);
    {
      IxFile f;
      open_f(f);
      for (int i = 0; i < 16; ++i) add(f, 2 * i);  // one full leaf
      close_all(1);
      ixfile_reset();
    }
    // A record left behind the one-leaf tree: `behind` blocks of data, then its directory
    // ("CHG1", no index blocks, then at offset 76 the number of data blocks).
    std::string isi = read_file("F.ISI");
    const size_t size = ix_node_size(kKey);
    ASSERT_EQ(isi.size(), 2 * size);
    std::string dir(size, '\0');
    dir.replace(0, 4, "CHG1");
    dir[76] = static_cast<char>(behind & 0xff);
    dir[77] = static_cast<char>(behind >> 8);
    write_file("F.ISI", isi + std::string(size * static_cast<size_t>(behind), 'x') + dir);
    {
      IxFile f;
      open_f(f);
      add(f, 1);  // splits the root: a new leaf and a new root are appended
      ixfile_reset();  // the program ends without closing: its record stays
    }
    IxFile g;
    open_f(g);
    for (int i = 0; i < 24; ++i) add(g, 101 + 2 * i);  // more leaves appended
    TestRecord got;
    EXPECT_EQ(read_by_key(g, got.list, "00001"), 0);
    close_all(1);
    ixfile_reset();
    std::vector<IndexEntry> entries;
    std::string report;
    EXPECT_TRUE(list_index(path("F.ISI").c_str(), kKey, entries, report)) << report;
    EXPECT_EQ(entries.size(), 16u + 1u + 24u);
    const FormatReading r = read_format(read_file("F.ISI"), kKey);
    EXPECT_TRUE(r.problems.empty()) << joined(r.problems);
    EXPECT_TRUE(check_data_file(path("F.TXT").c_str(), path("F.ISI").c_str(), kRec, kKey, report))
        << report;
  }
}

// The record behind the tree, read as the format describes it: its directory last, the
// checksum FNV-1a over the whole record with the checksum's own bytes as zero. A record
// whose checksum the layer computes otherwise than the format says would not be completed
// by a program that follows the format (or by the layer of another version). Records of an
// add, a delete, an add that splits a node and a run of adds.
TEST_F(IndexFormatTest, TheRecordBehindTheTreeCarriesTheChecksumTheFormatDescribes) {
  make_pair("F", kKey);
  IxFile f;
  open_f(f);
  const size_t size = ix_node_size(kKey);
  auto expect_sound_record = [&](const char* what) {
    SCOPED_TRACE(what);
    const std::string isi = read_file("F.ISI");
    const size_t dir = isi.size() - size;
    ASSERT_EQ(isi.substr(dir, 4), "CHG1");
    const uint32_t n = le(isi, dir + 4, 2);
    const uint32_t m = le(isi, dir + 76 + 4 * n, 2);
    const uint32_t k = le(isi, dir + 78 + 4 * n, 2);
    const size_t start = dir - size * (n + m);
    const size_t sum_at = dir + 88 + 4 * n + 6 * k;
    std::string record = isi.substr(start);
    record.replace(sum_at - start, 4, std::string(4, '\0'));
    uint32_t h = 2166136261u;
    for (const char c : record) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    EXPECT_EQ(le(isi, sum_at, 4), h);
  };
  for (int i = 0; i < 10; ++i) add(f, 2 * i);
  expect_sound_record("an add");
  remove(f, 4);
  expect_sound_record("a delete");
  for (int i = 10; i < 17; ++i) add(f, 2 * i);
  expect_sound_record("an add that splits the root");
  std::vector<std::string> texts, keys;
  for (int i = 0; i < 12; ++i) {
    char k[8];
    std::snprintf(k, sizeof k, "%05d", 100 + i);
    TestRecord r(k, "run");
    pack_record(r.list);
    texts.emplace_back(record_buffer(), kRec);
    keys.emplace_back(k);
  }
  std::vector<const char*> tp, kp;
  for (size_t i = 0; i < texts.size(); ++i) {
    tp.push_back(texts[i].c_str());
    kp.push_back(keys[i].c_str());
  }
  ASSERT_EQ(add_records(f, tp.data(), kp.data(), 12), 12);
  expect_sound_record("a run of adds");
}

}  // namespace
}  // namespace dbs
