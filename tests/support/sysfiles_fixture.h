// Fixture for the common services that work on system files and the screen together: a
// headless console, a temporary installation whose system directory is "X:\SYS\" (drive X
// mapped to a fresh directory), and clean program-wide state for every test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "storage/btree.h"
#include "sysfiles/call_block.h"
#include "sysfiles/dictionary.h"
#include "storage/fatal.h"
#include "storage/ixfile.h"
#include "sysfiles/messages.h"
#include "sysfiles/named_file.h"
#include "tests/support/headless_screen.h"
#include "platform/clock.h"
#include "platform/dosfile.h"

namespace dbs_test {

inline constexpr const char* kSysDir = "X:\\SYS\\";

// Runs fn and returns the fatal number it ended with, or -1 when it returned.
template <typename Fn>
int fatal_status(Fn&& fn) {
  try {
    fn();
  } catch (const dbs::RestartSignal& s) {
    return s.status;
  }
  return -1;
}

class SysFilesTest : public HeadlessScreen {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/dbs_sysfiles_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::filesystem::create_directory(dir_ + "/SYS");
    ::setenv("DBSUITE_DRIVE_X", dir_.c_str(), 1);
    reset_state();
    plat::fail_write_after(0);
    dbs::set_cb_system_dir(kSysDir);
    dbs::set_cb_status(dbs::kStatusCallBlock);
  }

  void TearDown() override {
    reset_state();
    HeadlessScreen::TearDown();
    ::unsetenv("DBSUITE_DRIVE_X");
    std::filesystem::remove_all(dir_);
  }

  // Resets the program-wide state of the layers under test: here the system files and the
  // storage under them; the program layer's fixture resets everything up to its layer.
  virtual void reset_state() {
    dbs::ixfile_reset();
    dbs::named_file_reset();
    dbs::reset_call_block();
    dbs::messages_reset();
    dbs::dictionary_reset();
    dbs::set_dictionary_lookup_variant(false);
    dbs::runtime_hooks_reset();
    dbs::hook_routines() = dbs::HookRoutines{};
  }

  // Host path of a file in the system directory.
  std::string host(const std::string& name) const { return dir_ + "/SYS/" + name; }
  // DOS path of a file in the system directory, without extension.
  static std::string dos(const std::string& name) { return std::string(kSysDir) + name; }

  // An empty file pair CODE.TXT / CODE.ISI in the system directory.
  void make_pair(const std::string& code, int keylen) {
    dbs::IxIndex icb;
    std::string ipath = host(code + ".ISI");
    dbs::ix_create(icb, ipath.c_str(), keylen, 0);
    ASSERT_EQ(dbs::ix_ok, 1);
    dbs::ix_close(icb);
    std::ofstream(host(code + ".TXT"), std::ios::binary | std::ios::trunc);
  }

  // Adds whole records (each exactly reclen characters) under their keys to a file pair.
  void add_records(const std::string& code, int reclen, int keylen,
                   const std::vector<std::pair<std::string, std::string>>& records) {
    dbs::IxFile file;
    ASSERT_EQ(dbs::register_indexed(file, dos(code), reclen, keylen, "TXT", "ISI"), 0);
    for (const auto& [key, image] : records) {
      ASSERT_EQ(static_cast<int>(image.size()), reclen) << key;
      std::string a = image.substr(0, reclen / 2);
      std::string b = image.substr(reclen / 2);
      dbs::FieldDesc list[] = {{a.data(), static_cast<uint8_t>(a.size()), 'I'},
                               {b.data(), static_cast<uint8_t>(b.size()), 'I'},
                               {nullptr, 0, 0}};
      dbs::add_record(file, list, key.c_str());
    }
    dbs::close_indexed(file);
  }

  // The message file A06B holding the given catalogue text (default: the real catalogue).
  void make_message_file(std::string_view catalogue = dbs::builtin_message_catalogue()) {
    make_pair(dbs::kMessageFileCode, dbs::kMessageKeyLength);
    std::vector<dbs::MessageEntry> entries;
    std::string error;
    ASSERT_TRUE(dbs::parse_message_catalogue(catalogue, entries, error)) << error;
    dbs::IxFile file;
    ASSERT_EQ(dbs::register_indexed(file, dos(dbs::kMessageFileCode), dbs::kMessageRecordLength,
                                    dbs::kMessageKeyLength, "TXT", "ISI"),
              0);
    dbs::load_message_catalogue(file, entries);
    dbs::close_indexed(file);
  }

  std::string read_host(const std::string& name) const {
    std::ifstream in(host(name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  std::string dir_;
};

}  // namespace dbs_test
