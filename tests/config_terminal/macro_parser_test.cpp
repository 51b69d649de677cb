// The macro notation: text with escapes and hexadecimal pairs.
#include "macro_parser.h"

#include <gtest/gtest.h>

#include <string>

namespace velconfig {
namespace {

struct Case {
  std::string macro;
  bool hex;
  std::string bytes = "";    // when accepted
  std::string caption = "";  // when refused
  std::string message = "";  // when refused with a message of its own (not the help)
};

// Each case parses with a fresh call. Refused cases also expect empty bytes, so a refusal never
// returns part of its output. An empty caption means the macro must be accepted with no message.
TEST(ParseMacro, AcceptsTheNotationAndRefusesWhatBreaksIt) {
  using namespace std::string_literals;
  // These two captions come with the help text (kMacroHelp). Refusals of a decimal value or of an
  // ASCII name carry the caption "Send" and a message of their own.
  const std::string format = "Macro string format error", hex_error = "Hexadecimal data format error";
  // In the text form, "#" takes three decimal digits ("#111" gives 'o'), "$" takes two hexadecimal
  // digits in either case, and "<...>" takes an ASCII name in either case. Doubling "#", "$" or
  // "<" gives that character itself, and a lone ">" passes through. In the hex form, blanks are
  // skipped even inside a pair (" 4 8 " gives "H"). An odd digit count, a non-hex character or no
  // pair at all is refused.
  const Case cases[] = {
      {"Hey Y#111u", false, "Hey You"},
      {"Hey Y$6Fu", false, "Hey You"},
      {"Hey Y$6fu", false, "Hey You"},
      {"T##B", false, "T#B"},
      {"$$5", false, "$5"},
      {"<cr><LF>", false, "\r\n"},
      {"<<b>", false, "<b>"},
      {"a>b", false, "a>b"},
      {"<Xon><xoff><NUL><us>", false, "\x11\x13\0\x1f"s},
      {"#000#255", false, "\0\xff"s},
      {"\xe9t\xe9", false, "\xe9t\xe9"},
      {"", false, ""},
      {"#", false, "", format},
      {"#12", false, "", format},
      {"#1a2", false, "", format},
      {"#$", false, "", format},
      {"$4G", false, "", format},
      {"$", false, "", format},
      {"<>", false, "", format},
      {"<C#R>", false, "", format},
      {"<CR", false, "", format},
      {"#256", false, "", "Send", "Decimal number 256 not valid value ASCII char!"},
      {"#999", false, "", "Send", "Decimal number 999 not valid value ASCII char!"},
      {"<NULL>", false, "", "Send", "ASCII name <NULL> not exists!"},
      {"<c r>", false, "", "Send", "ASCII name <c r> not exists!"},
      {"48 65 79", true, "Hey"},
      {"48657920596F75", true, "Hey You"},
      {" 4 8 ", true, "H"},
      {"ff00", true, "\xff\0"s},
      {"486", true, "", hex_error},
      {"4G", true, "", hex_error},
      {"48 zz", true, "", hex_error},
      {"", true, "", hex_error},
      {"   ", true, "", hex_error},
  };
  for (const Case& c : cases) {
    MacroBytes result = ParseMacro(c.macro, c.hex);
    EXPECT_EQ(result.bytes, c.bytes) << c.macro;
    if (c.caption.empty()) {
      EXPECT_FALSE(result.message) << c.macro;
      continue;
    }
    ASSERT_TRUE(result.message) << c.macro;
    EXPECT_EQ(result.message->caption, c.caption) << c.macro;
    // An empty expected message stands for the help text.
    EXPECT_EQ(result.message->text, c.message.empty() ? kMacroHelp : c.message) << c.macro;
  }
}

// The limit counts output bytes, not input characters. The second text is 196 characters: 128 'x',
// then 64 '#' that pair into 32 '#', then "#065" as one 'A', which gives 128 + 32 + 1 = 161 bytes.
TEST(ParseMacro, OutputIsBoundedTo256Bytes) {
  EXPECT_EQ(ParseMacro(std::string(256, 'x'), false).bytes.size(), 256u);
  EXPECT_EQ(ParseMacro(std::string(128, 'x') + std::string(64, '#') + "#065", false).bytes.size(), 161u);
  // Each text would yield more than 256 bytes: 257 'x'; 200 'x' plus 57 '<' from the pairs plus
  // one CR, which is 258; and 100 'x' plus 157 'A', which is 257. Each is refused with the format
  // caption and no bytes.
  const std::string long_texts[] = {std::string(257, 'x'),
                                    std::string(200, 'x') + std::string(114, '<') + "<cr>",
                                    std::string(100, 'x') + [] {
                                      std::string s;
                                      for (int i = 0; i < 157; ++i) s += "$41";
                                      return s;
                                    }()};
  for (const std::string& text : long_texts) {
    MacroBytes result = ParseMacro(text, false);
    EXPECT_TRUE(result.bytes.empty()) << text.size();
    ASSERT_TRUE(result.message);
    EXPECT_EQ(result.message->caption, "Macro string format error");
  }
  // The hexadecimal form reads the first 255 characters only: 127 pairs and half of one more,
  // or 127 pairs and a blank (what follows is not read).
  EXPECT_TRUE(ParseMacro(std::string(256, 'a'), true).message);
  // The first 255 characters are 254 'a' and the blank, which gives 127 pairs. The "zz" beyond
  // them is never parsed, so it cannot cause a refusal.
  EXPECT_EQ(ParseMacro(std::string(254, 'a') + " zz", true).bytes.size(), 127u);
}

}  // namespace
}  // namespace velconfig
