#pragma once
// Progress of a long step: a bar redrawn in place on a terminal, one plain
// line when the step ends otherwise (logs and pipes get no control codes).

#include <cstdio>
#include <string>

namespace velo {

class Progress {
 public:
  Progress(FILE* out, std::string label, size_t total);
  ~Progress();
  void step();

 private:
  void draw();

  FILE* out_;
  std::string label_;
  size_t total_, done_ = 0;
  bool terminal_;
};

}  // namespace velo
