#pragma once
// The progress character shared by every progress text of the program.

namespace velconfig {

class Spinner {
 public:
  // Advances first, then reads: the first step after a reset shows '\'.
  char Step() {
    position_ = (position_ + 1) % 4;
    return kChars[position_];
  }
  void Reset() { position_ = 0; }

 private:
  static constexpr char kChars[] = "-\\|/";
  int position_ = 0;
};

}  // namespace velconfig
