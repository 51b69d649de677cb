// What the terminal shows of a device's bytes, and the clipboard it sends.
#include "receive_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal_text.h"

namespace velconfig {
namespace {

// Applies the steps to a text area the way the window does: "*" marks a beep.
std::string Show(ReceiveFilter& filter, const std::vector<std::string>& reads, std::string area = "") {
  for (const std::string& read : reads)
    for (const TerminalStep& step : filter.Filter(read)) {
      if (step.kind == TerminalStep::kAppend) area += step.bytes;
      if (step.kind == TerminalStep::kDeleteLast && !area.empty()) area.pop_back();
      if (step.kind == TerminalStep::kBeep) area += "*";
    }
  return area;
}

TEST(ReceiveFilter, DropsNegotiationsAndControlBytes) {
  using namespace std::string_literals;
  const struct {
    std::vector<std::string> reads;
    std::string shown;
  } cases[] = {
      {{"\xff\xfb\x01OK"}, "OK"},
      {{"\xff\xfb", "\x01OK"}, "OK"},
      {{"\xff", "\xfd\x03", "OK"}, "OK"},
      {{"\xff\xfb\x01\xff\xfd\x03\xff\xfe\x18"
        "ready\r\n"},
       "ready\r\n"},
      {{"AB\bC"}, "AC"},
      {{"AB", "\b\bC"}, "C"},
      {{"A\0B\x1b"
        "C"s},
       "ABC"},
      {{"A\aB"}, "*AB"},  // the beep sounds at once, the text is shown after the read
      {{"\xffX"}, "X"},
      {{"\xff\xff"
        "A"},
       "A"},  // the second 255 starts a negotiation of its own
      {{"caf\xe9 \x80\xfe"}, "caf\xe9 \x80\xfe"},
      {{"\t1\r\n2\n"}, "1\r\n2\n"},
  };
  for (const auto& c : cases) {
    ReceiveFilter filter;
    EXPECT_EQ(Show(filter, c.reads), c.shown) << ::testing::PrintToString(c.reads);
  }
}

TEST(ReceiveFilter, ABackspaceDeletesTextShownEarlier) {
  ReceiveFilter filter;
  EXPECT_EQ(Show(filter, {"\b\bX"}, "login"), "logX");
}

TEST(Clipboard, OneLineOfAtMost255Characters) {
  EXPECT_EQ(ClipboardBytes(u"a\r\nb"), "a\rb");
  EXPECT_EQ(ClipboardBytes(u"a\nb\rc\n\r"), "a\rb\rc\r\r");
  EXPECT_EQ(ClipboardBytes(u"caf\u00e9 \u20ac"), "caf\xe9 ?");
  EXPECT_EQ(ClipboardBytes(std::u16string(300, u'x')).size(), 255u);
  // A pair cut at the limit leaves its CR.
  EXPECT_EQ(ClipboardBytes(std::u16string(254, u'x') + u"\r\n").back(), '\r');
}

}  // namespace
}  // namespace velconfig
