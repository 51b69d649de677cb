/*
 * Turns device bytes into terminal steps. Visible bytes gather in shown and become one append
 * step, flushed before a backspace acts on earlier text and at the end of the call. iac_state_
 * carries a pending Telnet negotiation into the next call.
 */
#include "receive_filter.h"

namespace velconfig {

std::vector<TerminalStep> ReceiveFilter::Filter(std::string_view received) {
  std::vector<TerminalStep> steps;
  std::string shown;
  auto flush = [&] {
    if (!shown.empty()) steps.push_back({TerminalStep::kAppend, std::move(shown)});
    shown.clear();
  };
  for (char c : received) {
    const auto byte = static_cast<unsigned char>(c);
    if (iac_state_ == 2 && byte >= 251 && byte <= 254) {
      iac_state_ = 1;
      continue;
    }
    if (iac_state_ == 1) {
      iac_state_ = 0;  // the option code
      continue;
    }
    iac_state_ = 0;
    if (byte == 7) {
      steps.push_back({TerminalStep::kBeep, {}});
    } else if (byte == 8) {
      flush();
      steps.push_back({TerminalStep::kDeleteLast, {}});
    } else if (byte == 255) {
      iac_state_ = 2;
    } else if (byte >= 32 || byte == 10 || byte == 13) {
      shown += c;
    }
  }
  flush();
  return steps;
}

}  // namespace velconfig
