// Test fixture for code that talks to the user: a headless console fed from a key script,
// with a fresh video state, screen state and function-key table for every test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "terminal/field_input.h"
#include "terminal/screen.h"
#include "platform/console.h"
#include "platform/video.h"

namespace dbs_test {

class HeadlessScreen : public ::testing::Test {
 protected:
  // Starts the console with `keys` and initialises the screen as a program does.
  void start(std::string_view keys) {
    plat::console_stop();
    plat::video_reset();
    dbs::screen_reset();
    dbs::fkey_reset();
    std::string error;
    ASSERT_TRUE(plat::console_start_headless(keys, error)) << error;
    plat::set_exhausted_throws(true);
    ASSERT_EQ(dbs::screen_control(-1, 1, 0, 0), 0);
    bells_at_start_ = plat::video().bells;
  }

  void TearDown() override {
    plat::console_stop();
    dbs::fkey_reset();
  }

  // The text of cells (row, col) .. (row, col + len - 1), 1-based, as raw bytes.
  static std::string cells(int row, int col, int len) {
    std::string out;
    for (int c = col; c < col + len; ++c) {
      out += static_cast<char>(plat::video().cells[row - 1][c - 1].ch);
    }
    return out;
  }
  static std::string row_text(int row) { return cells(row, 1, plat::kScreenCols); }
  static uint8_t attr_at(int row, int col) { return plat::video().cells[row - 1][col - 1].attr; }
  // 1-based cursor.
  static int cursor_row() { return plat::video().row + 1; }
  static int cursor_col() { return plat::video().col + 1; }
  int bells() const { return plat::video().bells - bells_at_start_; }

  // Paints `text` straight into the cells, bypassing the layer under test.
  static void paint(int row, int col, std::string_view text, uint8_t attr = 7) {
    for (size_t k = 0; k < text.size(); ++k) {
      plat::video().cells[row - 1][col - 1 + static_cast<int>(k)] =
          plat::Cell{static_cast<uint8_t>(text[k]), attr};
    }
  }

 private:
  int bells_at_start_ = 0;
};

}  // namespace dbs_test
