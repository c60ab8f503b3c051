// The data-file checker: a sound pair passes, and each kind of damage is named.
#include <random>

#include "storage/datafile_check.h"
#include "tests/support/ixfile_fixture.h"

namespace dbs {
namespace {

// Builds a small data file and its index, damages one or both behind the record layer's back, and
// compares what the checker reports with the damage done. The fixture closes the pair after
// filling it, so the tests patch bytes or change index entries on disk and then run the checker by
// path. Findings are matched by parts of their text, with the whole list printed on a mismatch.
// The last test replaces chosen damage with random damage and asks only for a consistent result.
constexpr int kRec = TestRecord::kLength;
// Each stored record is followed by CR LF, so 20 bytes of fields take 22 in the file.
constexpr int kBlock = kRec + 2;

class DataFileCheckTest : public IxFileTest {
 protected:
  // A pair F with records A, B, C at positions 0, 22, 44, closed again.
  void SetUp() override {
    IxFileTest::SetUp();
    make_pair("F", TestRecord::kKeyLength);
    IxFile f;
    ASSERT_EQ(register_indexed(f, path("F"), kRec, TestRecord::kKeyLength, "TXT", "ISI"), 0);
    for (const char* k : {"A", "B", "C"}) {
      TestRecord r(k, "data");
      add_record(f, r.list, r.key);
    }
    // Closing writes the index back and drops the slot that points at the local `f`, so this must
    // come before `f` goes out of scope and before a test touches the files.
    close_all(1);
  }
  DataFileCheck check() {
    return check_data_file(path("F.TXT").c_str(), path("F.ISI").c_str(), kRec,
                           TestRecord::kKeyLength);
  }
  // Changes the index directly: removes `key`, or adds it at `pos`.
  void index_delete(const char* key) {
    IxIndex icb;
    ix_open(icb, path("F.ISI").c_str(), TestRecord::kKeyLength);
    char k[8];
    // Stored keys are blank-padded to five characters, so "B" has to be looked up as "B" plus four
    // blanks.
    std::snprintf(k, sizeof k, "%-5s", key);
    int32_t pos = 0;
    ASSERT_EQ(ix_delete(icb, pos, k), 1);
    ix_close(icb);
  }
  void index_insert(const char* key, int32_t pos) {
    IxIndex icb;
    ix_open(icb, path("F.ISI").c_str(), TestRecord::kKeyLength);
    char k[8];
    std::snprintf(k, sizeof k, "%-5s", key);
    ASSERT_EQ(ix_insert(icb, pos, k), 1);
    ix_close(icb);
  }
  static bool has_finding(const DataFileCheck& r, const std::string& part) {
    for (const std::string& f : r.findings) {
      if (f.find(part) != std::string::npos) return true;
    }
    return false;
  }
  static std::string all(const DataFileCheck& r) {
    std::string s;
    for (const std::string& f : r.findings) s += f + "\n";
    return s;
  }
};

TEST_F(DataFileCheckTest, SoundPairPasses) {
  patch_file("F.TXT", 3 * kBlock, "\x1a");  // one closing Ctrl-Z is allowed
  DataFileCheck r = check();
  EXPECT_TRUE(r.ok) << all(r);
  EXPECT_EQ(r.records, 3);
  EXPECT_EQ(r.live_records, 3);
  EXPECT_EQ(r.index_entries, 3);
  EXPECT_TRUE(r.closing_ctrl_z);
  std::string report;
  EXPECT_TRUE(check_data_file(path("F.TXT").c_str(), path("F.ISI").c_str(), kRec,
                              TestRecord::kKeyLength, report));
  EXPECT_NE(report.find("sound, 3 records (3 live, 0 blank), 3 index entries"),
            std::string::npos)
      << report;
}

TEST_F(DataFileCheckTest, MissingEntry) {
  index_delete("B");
  DataFileCheck r = check();
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(has_finding(r, "record at position 22 (key \"B    \") has no index entry"))
      << all(r);
}

TEST_F(DataFileCheckTest, DanglingEntries) {
  patch_file("F.TXT", kBlock, std::string(kRec, '\0'));  // B blanked behind the index's back
  // 9 * 22 = 198 is a record boundary but lies past the 66 bytes of the file; 5 lies inside the
  // file but on no boundary.
  index_insert("Z", 9 * kBlock);
  index_insert("Y", 5);
  DataFileCheck r = check();
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(has_finding(r, "\"B    \" points at the blank record at position 22")) << all(r);
  EXPECT_TRUE(has_finding(r, "\"Z    \" points at position 198, which is no record")) << all(r);
  EXPECT_TRUE(has_finding(r, "\"Y    \" points at position 5, which is no record")) << all(r);
  EXPECT_EQ(r.blank_records, 1);
}

TEST_F(DataFileCheckTest, KeyMismatchAndDoubleEntry) {
  // The key starts 6 bytes into the record, so this turns B's key into Q while the index still
  // says B.
  patch_file("F.TXT", kBlock + 6, "Q");
  // Position 0 already belongs to A, so this one entry causes two findings: a wrong key and a
  // second entry.
  index_insert("D", 0);
  DataFileCheck r = check();
  EXPECT_TRUE(has_finding(r, "\"B    \" points at position 22, whose key is \"Q    \"")) << all(r);
  EXPECT_TRUE(has_finding(r, "\"D    \" points at position 0, whose key is \"A    \"")) << all(r);
  EXPECT_TRUE(has_finding(r, "record at position 0 has 2 index entries")) << all(r);
}

TEST_F(DataFileCheckTest, DamagedDataFile) {
  // Byte 43 is the LF that ends the record at 22.
  patch_file("F.TXT", 2 * kBlock - 1, "x");
  patch_file("F.TXT", 3 * kBlock, "junk");
  DataFileCheck r = check();
  EXPECT_TRUE(has_finding(r, "record at position 22 does not end in CR LF")) << all(r);
  EXPECT_TRUE(has_finding(r, "not a whole number of 22-byte records (4 bytes left over)"))
      << all(r);
  // A wrong record length shows on every record, but only the first findings are listed.
  r = check_data_file(path("F.TXT").c_str(), path("F.ISI").c_str(), 1, TestRecord::kKeyLength);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.findings.size(), size_t{kDataCheckMaxFindings});
  EXPECT_GT(r.more_findings, 0);
}

TEST_F(DataFileCheckTest, GarbageNeverCrashes) {
  // The fixed seed repeats the same damage on each run, so a failing round can be reproduced.
  std::mt19937 rng(7);
  std::string data = read_file("F.TXT"), index = read_file("F.ISI");
  for (int round = 0; round < 200; ++round) {
    // Each round starts from the sound contents, so damage does not pile up and the sizes used as
    // divisors are never zero.
    std::string d = data, x = index;
    for (int k = 0; k < 6; ++k) {
      d[rng() % d.size()] = static_cast<char>(rng());
      x[rng() % x.size()] = static_cast<char>(rng());
    }
    // The remainder is below the current size, so this always shortens the file, possibly to
    // nothing; rounds divisible by 15 cut both files.
    if (round % 3 == 0) x.resize(rng() % x.size());
    if (round % 5 == 0) d.resize(rng() % d.size());
    write_file("F.TXT", d);
    write_file("F.ISI", x);
    DataFileCheck r = check();
    // Random bytes may happen to leave the pair sound, so only the agreement between `ok` and the
    // findings is tested.
    EXPECT_EQ(r.ok, r.findings.empty());
  }
  std::filesystem::remove(path("F.TXT"));
  DataFileCheck r = check();
  EXPECT_FALSE(r.readable);
  EXPECT_FALSE(r.ok);
}

}  // namespace
}  // namespace dbs
