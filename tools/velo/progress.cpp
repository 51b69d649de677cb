/*
 * Reports how far a long step has got. On a terminal the bar is redrawn with a carriage return at
 * construction and on each step, and a newline ends it in the destructor. For any other output
 * nothing is printed until the destructor writes one summary line.
 */
#include "progress.h"

#include <unistd.h>

namespace velo {

constexpr size_t kWidth = 30;

Progress::Progress(FILE* out, std::string label, size_t total)
    : out_(out), label_(std::move(label)), total_(total), terminal_(isatty(fileno(out)) == 1) {
  if (terminal_) draw();
}

Progress::~Progress() {
  if (terminal_) {
    // The newline ends the line the bar was drawn on.
    std::fputc('\n', out_);
  } else {
    std::fprintf(out_, "%s: %zu/%zu\n", label_.c_str(), done_, total_);
  }
  std::fflush(out_);
}

void Progress::step() {
  ++done_;
  if (terminal_) draw();
}

void Progress::draw() {
  // With 7 of 20 done, 7*30/20 = 10 of the 30 cells are filled; a total of 0 shows a full bar.
  const size_t filled = total_ ? done_ * kWidth / total_ : kWidth;
  std::fprintf(out_, "\r%-10s [%s%s] %zu/%zu", label_.c_str(), std::string(filled, '#').c_str(),
               std::string(kWidth - filled, ' ').c_str(), done_, total_);
  std::fflush(out_);
}

}  // namespace velo
