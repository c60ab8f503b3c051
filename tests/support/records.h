// Helpers for the record-maintenance scenarios: reading and patching the stored records of a
// block, checking an installation, and a small block of the test's own beside the demo's.
#pragma once

#include <string>
#include <vector>

#include "tests/support/scenario.h"

namespace records_test {

// Record length and key offset of the demo's customers (prefix 6, CUSTNO 5, ...).
inline constexpr int kCustReclen = 100;
// Offsets of the customer fields in the stored record.
inline constexpr int kCustNo = 6, kCustName = 11, kCustStreet = 35, kCustCity = 59,
                     kCustState = 75, kCustZip = 77, kCustCredit = 82, kCustSince = 92,
                     kCustActive = 98, kCustRep = 99;

// Every block of a data file (reclen + CR LF each), without the CR LF; blank (deleted)
// records included.
std::vector<std::string> read_records(const std::string& path, int reclen);

// The record whose text at [offset, offset + key.size()) is key; empty when none.
std::string find_record(const std::vector<std::string>& records, int offset,
                        const std::string& key);

// Writes `flag` over the first byte of that record in the file.
void set_hold_byte(const std::string& path, int reclen, int offset, const std::string& key,
                   char flag);

// One 297-character dictionary record.
struct DictField {
  int number;
  const char* name;
  int width;
  char kind;
  int edit = 0;
  char override_flag = ' ';
  char history = 'N';
  const char* default_value = "";
  const char* param = "";
};
std::string dict_record(const std::string& block, const DictField& f);

class RecordScenario : public dbrun_test::RuntimeScenario {
 protected:
  std::string data_path(const std::string& code) const { return inst_ + "/DATA/" + code + ".TXT"; }
  std::string sys_path(const std::string& code) const { return inst_ + "/SYS/" + code + ".TXT"; }

  // `dbtool check` on the installation; its exit code (0 = every file pair sound).
  int check(std::string* output = nullptr);

  // Adds the block's dictionary records and makes its empty file pair (dbtool create).
  void add_block(const std::string& code, const std::vector<DictField>& fields);

  // Adds stored records (each the full record text) to a block's file pair, keyed by
  // [key_offset, key_offset + key_length).
  void add_records(const std::string& code, int reclen, int key_offset, int key_length,
                   const std::vector<std::string>& records);

  // A call block on the customers for user ANN (restriction `restriction`) naming `screen`.
  static dbrun_test::CallBlockFields customers(const std::string& screen,
                                             const std::string& restriction = "0");
};

}  // namespace records_test
