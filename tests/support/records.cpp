/*
 * Builds and inspects the record files of a test installation. New records go through the
 * indexed-file layer in add_raw, which keeps data file and index together, while reading back and
 * setting the hold byte work on the raw bytes of the data file. RecordScenario adds the steps that
 * need the separate dbtool program, run through the shell with its output kept under root_ for
 * failure messages. A block's dictionary records are stored before dbtool is asked to create its
 * files.
 */
#include "tests/support/records.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "sysfiles/dictionary.h"
#include "storage/ixfile.h"

namespace records_test {

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Cuts or pads text to exactly size characters, so the later fields of rec never shift: "AB" in a
// field of 4 becomes "AB" and two blanks.
void put(std::string& rec, int offset, int size, const std::string& text) {
  std::string v = text.substr(0, static_cast<size_t>(size));
  v.resize(static_cast<size_t>(size), ' ');
  rec.replace(static_cast<size_t>(offset), static_cast<size_t>(size), v);
}

std::string number(const char* format, int value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

// Adds raw records, each stored as one field of the whole record length.
void add_raw(const std::string& path, int reclen, int keylen, int key_offset,
             const std::vector<std::string>& records) {
  // The file layer's state is shared by the whole process, so it is reset before and after; a test
  // must not count on files it registered earlier.
  dbs::ixfile_reset();
  dbs::IxFile file;
  ASSERT_EQ(dbs::register_indexed(file, path, reclen, keylen, "TXT", "ISI"), 0) << path;
  std::string buffer;
  for (const std::string& rec : records) {
    buffer = rec;
    buffer.resize(static_cast<size_t>(reclen), ' ');
    // A field holds at most 255 characters: longer records go out in pieces, each piece
    // NUL-terminated in its own copy.
    std::vector<std::string> pieces;
    std::vector<dbs::FieldDesc> fields;
    // A record of 600 characters becomes pieces of 255, 255 and 90.
    for (size_t p = 0; p < buffer.size(); p += 255) pieces.push_back(buffer.substr(p, 255));
    // Pointers are taken only once pieces has stopped growing, since growth could move the strings
    // and leave the descriptors pointing at freed memory.
    for (std::string& piece : pieces) {
      fields.push_back({piece.data(), static_cast<uint8_t>(piece.size()), 'I'});
    }
    // The null pointer marks the end of the field list.
    fields.push_back({nullptr, 0, ' '});
    dbs::add_record(file, fields.data(), rec.substr(static_cast<size_t>(key_offset),
                                             static_cast<size_t>(keylen)).c_str());
  }
  dbs::close_indexed(file);
  dbs::ixfile_reset();
}

}  // namespace

std::vector<std::string> read_records(const std::string& path, int reclen) {
  const std::string bytes = slurp(path);
  std::vector<std::string> out;
  // Each stored record is followed by CR LF, hence the 2. With reclen 20 a block is 22 bytes, so a
  // file of 50 bytes gives two records and the last 6 bytes are ignored.
  const size_t block = static_cast<size_t>(reclen) + 2;
  for (size_t p = 0; p + block <= bytes.size(); p += block) out.push_back(bytes.substr(p, reclen));
  return out;
}

// Compares only key.size() characters, so a short key matches as a prefix: "12" also finds "123".
// The first match in file order wins, and an empty string means none.
std::string find_record(const std::vector<std::string>& records, int offset,
                        const std::string& key) {
  for (const std::string& r : records) {
    if (r.compare(static_cast<size_t>(offset), key.size(), key) == 0) return r;
  }
  return {};
}

void set_hold_byte(const std::string& path, int reclen, int offset, const std::string& key,
                   char flag) {
  std::vector<std::string> records = read_records(path, reclen);
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i].compare(static_cast<size_t>(offset), key.size(), key) != 0) continue;
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    // The flag goes into the first byte of the record, past i whole blocks: record 3 with reclen
    // 20 starts at 66. Opening with in and out together keeps the rest of the file.
    f.seekp(static_cast<std::streamoff>(i * (static_cast<size_t>(reclen) + 2)));
    f.put(flag);
    return;
  }
  ADD_FAILURE() << "no record " << key << " in " << path;
}

// Starts from blanks, so positions not set below stay blank. The field's name serves as its prompt
// too, an edit number of 0 leaves that column blank, and a width of 8 is stored as " 8.0".
std::string dict_record(const std::string& block, const DictField& f) {
  std::string rec(dbs::kDictRecordLength, ' ');
  put(rec, dbs::kDictPrefixOffset, dbs::kDictPrefixSize, "Y  0  ");
  put(rec, dbs::kDictBlockOffset, dbs::kDictBlockSize, block);
  put(rec, dbs::kDictFieldNoOffset, dbs::kDictFieldNoSize, number("%3d", f.number));
  put(rec, dbs::kDictNameOffset, dbs::kDictNameSize, f.name);
  rec[dbs::kDictOverrideOffset] = f.override_flag;
  put(rec, dbs::kDictEditOffset, dbs::kDictEditSize, f.edit ? number("%3d", f.edit) : "");
  rec[dbs::kDictHistoryOffset] = f.history;
  put(rec, dbs::kDictDefaultOffset, dbs::kDictDefaultSize, f.default_value);
  put(rec, dbs::kDictPromptOffset, dbs::kDictPromptSize, f.name);
  put(rec, dbs::kDictNote3Offset, dbs::kDictNote3Size, f.param);
  put(rec, dbs::kDictWidthOffset, dbs::kDictWidthSize, number("%2d", f.width) + ".0");
  rec[dbs::kDictKindOffset] = f.kind;
  return rec;
}

int RecordScenario::check(std::string* output) {
  const std::string out_path = root_ + "/check.txt";
  std::string cmd = std::string(DBSUITE_BIN_DIR) + "/dbtool check '" + inst_ + "' >'" +
                    out_path + "' 2>&1";
  int status = std::system(cmd.c_str());
  if (output != nullptr) *output = slurp(out_path);
  // A dbtool that ended without a normal exit gives -1, which no exit code can be.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void RecordScenario::add_block(const std::string& code, const std::vector<DictField>& fields) {
  std::vector<std::string> records;
  for (const DictField& f : fields) records.push_back(dict_record(code, f));
  add_raw(inst_ + "/SYS/A13B", dbs::kDictRecordLength, dbs::kDictKeyLength,
          dbs::kDictBlockOffset, records);
  // add_raw has closed the dictionary by now, so the separate dbtool process can open it for
  // itself.
  std::string cmd = std::string(DBSUITE_BIN_DIR) + "/dbtool create " + code + " '" + inst_ +
                    "' >'" + root_ + "/create.txt' 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd << "\n" << slurp(root_ + "/create.txt");
}

void RecordScenario::add_records(const std::string& code, int reclen, int key_offset,
                                 int key_length, const std::vector<std::string>& records) {
  // Here key_offset counts from the record's first byte, prefix included; add_raw pads short
  // records with blanks and cuts long ones to reclen.
  add_raw(inst_ + "/DATA/" + code, reclen, key_length, key_offset, records);
}

dbrun_test::CallBlockFields RecordScenario::customers(const std::string& screen,
                                                    const std::string& restriction) {
  dbrun_test::CallBlockFields cb;
  cb.block = "CUST1";
  cb.screen = screen;
  cb.restriction = restriction;
  return cb;
}

}  // namespace records_test
