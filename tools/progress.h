// progress: the progress bar of dbtool's long runs (load, rebuild, check, export), drawn on
// the error stream when it is a terminal, and nothing at all otherwise, so that a script or a
// log sees only the command's own lines.
//
// The bar is one line redrawn in place with CR: the label, a bar of kBarWidth cells, the
// count done of the total and the rate per second. It is redrawn when a whole percent more is
// done (at most 101 draws, however long the run); finish() draws the last state and ends the
// line, and a run that ends early (an exception, a refusal) ends it from the destructor so
// that the next message starts on a line of its own.
//
// A run that writes its own lines to the terminal while the bar stands (check) calls clear()
// before each of them: the bar's line is blanked and the cursor put back at its start, so the
// line lands on a clean row; the next set() or step() draws the bar again below it, whether or
// not a whole percent has passed.
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace dbtool {

class Progress {
 public:
  static constexpr int kBarWidth = 30;

  // `shown` false (not a terminal) makes every call do nothing.
  Progress(std::ostream& err, bool shown, std::string label, int64_t total);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void set(int64_t done);
  void step() { set(done_ + 1); }
  void finish();
  // Ends the line where the bar stands, for a run that stops short and reports why.
  void stop();
  // Blanks the bar's line and leaves the cursor at its start; the next set() draws it again.
  void clear();

 private:
  void draw();

  std::ostream& err_;
  bool shown_;
  std::string label_;
  int64_t total_;
  int64_t done_ = 0;
  int last_percent_ = -1;
  bool drawn_ = false;
  size_t drawn_width_ = 0;  // length of the last draw, what clear() blanks
  bool finished_ = false;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace dbtool
