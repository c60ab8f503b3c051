/*
 * Turns a running count into a one-line bar. set() calls draw() only when the whole percent
 * changes, and clear() resets that percent so the next count draws again. finish() and stop() both
 * set finished_, after which calls write nothing, so the destructor adds no second newline.
 */
#include "tools/progress.h"

#include <cstdio>
#include <ostream>

namespace dbtool {

// A total of zero or less hides the bar, which keeps set() and draw() from dividing by zero.
Progress::Progress(std::ostream& err, bool shown, std::string label, int64_t total)
    : err_(err), shown_(shown && total > 0), label_(std::move(label)), total_(total),
      start_(std::chrono::steady_clock::now()) {}

Progress::~Progress() { stop(); }

void Progress::stop() {
  // After clear() the cursor is already on a blank line, so no newline is needed.
  if (shown_ && drawn_ && !finished_) err_ << "\n" << std::flush;
  finished_ = true;
}

void Progress::set(int64_t done) {
  if (!shown_ || finished_) return;
  done_ = done < 0 ? 0 : (done > total_ ? total_ : done);
  const int percent = static_cast<int>(done_ * 100 / total_);
  if (percent != last_percent_) {
    last_percent_ = percent;
    draw();
  }
}

void Progress::clear() {
  if (!shown_ || finished_ || !drawn_) return;
  err_ << "\r" << std::string(drawn_width_, ' ') << "\r" << std::flush;
  drawn_ = false;
  last_percent_ = -1;
}

void Progress::finish() {
  if (!shown_ || finished_) return;
  done_ = total_;
  // Skips the percent test, since set() shows nothing new between 990 and 999 of 1000.
  draw();
  err_ << "\n" << std::flush;
  finished_ = true;
}

void Progress::draw() {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // Rounds down: 45 of 200 gives 45 * 30 / 200 = 6 filled cells.
  const int filled = static_cast<int>(done_ * kBarWidth / total_);
  std::string bar(static_cast<size_t>(filled), '#');
  bar.resize(kBarWidth, '.');
  char rate[48];
  if (seconds > 0.0) {
    std::snprintf(rate, sizeof rate, "%.0f/s", static_cast<double>(done_) / seconds);
  } else {
    std::snprintf(rate, sizeof rate, "-/s");
  }
  // Trailing blanks wipe what a longer earlier draw left on the line.
  const std::string line = label_ + " [" + bar + "] " + std::to_string(done_) + "/" +
                           std::to_string(total_) + "  " + rate + "    ";
  err_ << "\r" << line << std::flush;
  drawn_width_ = line.size();
  drawn_ = true;
}

}  // namespace dbtool
