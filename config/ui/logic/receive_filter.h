#pragma once
// What the terminal shows of the bytes a device sends: Telnet negotiations
// (255, 251-254, option) and control bytes are dropped, a backspace deletes
// the last character shown, a bell beeps. The filter's state carries over
// from one read to the next, so a negotiation split between reads vanishes too.

#include <string>
#include <string_view>
#include <vector>

namespace velconfig {

struct TerminalStep {
  enum Kind { kAppend, kDeleteLast, kBeep };
  Kind kind;
  std::string bytes;  // for kAppend: 8-bit (Latin-1) text
};

class ReceiveFilter {
 public:
  // The steps to apply to the text area, in order.
  std::vector<TerminalStep> Filter(std::string_view received);

 private:
  int iac_state_ = 0;  // 2 after 255, 1 after 255 and a negotiation verb
};

}  // namespace velconfig
