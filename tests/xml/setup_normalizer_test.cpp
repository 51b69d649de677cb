/*
 * Checks normalize_setup_document, which rewrites an outgoing setup document inside its own char
 * area. It puts the XML declaration in front, moves each Entry's Idx to the front of that entry,
 * leaves out paths the device sets itself, and writes text back escaped. Normalized copies a
 * document into a zero-filled area, 20000 bytes by default, runs the normaliser and reads the text
 * back up to the first NUL. On failure the result is an error code from error_table.h and the area
 * keeps its original bytes.
 */
#include "setup_normalizer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "error_table.h"
#include "fixture.h"
#include "setup_writer.h"

namespace vel::xml {
namespace {

using test::fixture;

struct Normalized {
  // A document longer than the area is cut to fit. It then has no terminating NUL, which is why
  // strnlen bounds the read-back.
  explicit Normalized(const std::string& doc, std::size_t size = 20000) : area(size, '\0') {
    doc.copy(area.data(), std::min(doc.size(), size));
    result = normalize_setup_document(area);
    text = std::string(area.data(), strnlen(area.data(), area.size()));
  }
  std::vector<char> area;
  int result;
  std::string text;
};

// Idx comes first in every entry, and excluded sections and fields disappear together with their
// content.
TEST(SetupNormalizer, MovesIdxFirstAndLeavesOutWhatTheDeviceSets) {
  const Normalized n(fixture("setup.xml"));
  ASSERT_EQ(n.result, 0);
  EXPECT_EQ(n.text,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<Root>\n"
            "<SenSet>\n"
            "<Entry>\n<Idx>1</Idx>\n<Name>Hot &amp; cold</Name>\n<Min>5</Min>\n</Entry>\n"
            "<Entry>\n<Idx>2</Idx>\n<Name>Return</Name>\n</Entry>\n"
            "</SenSet>\n"
            "<Network>\n<Name>boiler</Name>\n</Network>\n"
            "<User>\n<Entry>\n<Idx>1</Idx>\n</Entry>\n</User>\n"
            "<Info>1</Info>\n"
            "</Root>");
}

// Numeric references come out as UTF-8 (&#233; becomes C3 A9). Characters that XML gives meaning
// stay as references, so feeding the output back in gives the same text.
TEST(SetupNormalizer, TextIsWrittenBackEscapedSoTheOutputStaysWellFormed) {
  const std::string name = "<Name>a&lt;b &quot;R&amp;D&quot; &#233;t&#xE9; &gt;</Name>";
  const Normalized once("<Root><Network>" + name +
                        "</Network><SenSet><Entry><Idx>&lt;1</Idx></Entry></SenSet></Root>");
  ASSERT_EQ(once.result, 0);
  EXPECT_NE(once.text.find("<Name>a&lt;b &quot;R&amp;D&quot; \xC3\xA9t\xC3\xA9 &gt;</Name>"),
            std::string::npos)
      << once.text;
  EXPECT_NE(once.text.find("<Idx>&lt;1</Idx>"), std::string::npos) << once.text;
  const Normalized twice(once.text);  // what went out reads back the same
  ASSERT_EQ(twice.result, 0);
  EXPECT_NE(twice.text.find("<Name>a&lt;b &quot;R&amp;D&quot; \xC3\xA9t\xC3\xA9 &gt;</Name>"),
            std::string::npos);
}

// For each excluded path, a document is built in which that element holds a "secret" text and a
// nested child, next to a sibling Keep element. Only the secret part may vanish.
TEST(SetupNormalizer, EveryExcludedPathIsLeftOutWithItsContent) {
  // Root_User_Entry_Idx is excluded as well, but every Idx moves to the front
  // of its entry before exclusion is looked at (see SerialisedRecordLeavesWithIdxFirst).
  const char* excluded[] = {
      "Agent",
      "BinaryInSet_Entry_Value",
      "BinaryInSet_Entry_State",
      "BinaryOutSet_Entry_Type",
      "SenSet_Entry_Value",
      "SenSet_Entry_Units",
      "SenSet_Entry_State",
      "Network_IPAddr",
      "Network_Submask",
      "Network_Gateway",
      "Network_HTTPport",
      "Network_DHCP",
      "Time_TimeShift",
      "Time_Date",
      "Time_Time",
      "MIBIISysGroup_SysName",
      "User_Entry_Name",
      "User_Entry_Pswd",
  };
  int marker = 0;
  for (const char* path : excluded) {
    // <Root><A><B>secret-N<Keep>kept-N</Keep></B><Keep>kept-N</Keep></A></Root> for path A_B
    std::vector<std::string> names;
    // The path is split at '_': "Network_IPAddr" gives {Network, IPAddr}. For marker 7 that builds
    // <Root><Network><IPAddr>secret-7<Inner>secret-7</Inner></IPAddr><Keep>kept-7</Keep></Network></Root>.
    for (std::string p = path; !p.empty();) {
      const std::size_t cut = p.find('_');
      names.push_back(p.substr(0, cut));
      p = cut == std::string::npos ? "" : p.substr(cut + 1);
    }
    const std::string n = std::to_string(marker++);
    std::string doc = "<Root>";
    for (std::size_t i = 0; i + 1 < names.size(); ++i) doc += "<" + names[i] + ">";
    doc += "<" + names.back() + ">secret-" + n + "<Inner>secret-" + n + "</Inner></" + names.back() + ">";
    doc += "<Keep>kept-" + n + "</Keep>";
    // The outer names are closed in reverse order. The i-- > 0 form stops after index 0 without
    // wrapping the unsigned counter.
    for (std::size_t i = names.size() - 1; i-- > 0;) doc += "</" + names[i] + ">";
    const Normalized out(doc + "</Root>");
    ASSERT_EQ(out.result, 0) << path;
    EXPECT_EQ(out.text.find("secret"), std::string::npos) << path;
    EXPECT_NE(out.text.find("<Keep>kept-" + n + "</Keep>"), std::string::npos) << path;
  }
  // Names that are only similar stay.
  const Normalized similar(
      "<Root><Network><Name>n</Name><IPAddrX>a</IPAddrX></Network><AgentX>b</AgentX></Root>");
  // When nothing is removed or moved, only the declaration and a newline are added and the
  // original layout is kept.
  EXPECT_EQ(similar.text,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Root><Network><Name>n</Name><IPAddrX>a</IPAddrX>"
            "</Network><AgentX>b</AgentX></Root>");
}

// A record goes through the writer and then the normaliser, as an outgoing setup does. Agent and
// the user names must be gone, and Idx must come before the fields the writer puts first.
TEST(SetupNormalizer, SerialisedRecordLeavesWithIdxFirst) {
  auto s = std::make_unique<velxml_setup>();
  velxml_setup_counts counts{};
  counts.SenSet = 2;
  counts.User = 1;
  std::strcpy(s->Root_Agent_Version, "4.1");
  std::strcpy(s->Root_SenSet_Entry_Name[1], "Return");
  std::strcpy(s->Root_SenSet_Entry_Idx[0], "1");
  std::strcpy(s->Root_SenSet_Entry_Idx[1], "2");
  std::strcpy(s->Root_User_Entry_Name[0], "admin");
  std::strcpy(s->Root_User_Entry_Idx[0], "1");
  std::vector<char> area(20000, '\0');
  ASSERT_EQ(serialize_setup(*s, counts, area), 0);
  // The view ends where the serialised text ends, so the normalised document must fit in that
  // length.
  ASSERT_EQ(normalize_setup_document({area.data(), strnlen(area.data(), area.size())}), 0);
  const std::string out = area.data();
  EXPECT_EQ(out.find("<Agent>"), std::string::npos);
  EXPECT_EQ(out.find("admin"), std::string::npos);
  EXPECT_NE(out.find("<SenSet>\n<Entry>\n<Idx>1</Idx>\n<Name></Name>\n<ID></ID>\n<Min></Min>"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("<Entry>\n<Idx>2</Idx>\n<Name>Return</Name>"), std::string::npos);
  EXPECT_NE(out.find("<User>\n<Entry>\n<Idx>1</Idx>\n</Entry>\n</User>"), std::string::npos);
  // Removed elements must not leave empty lines behind.
  EXPECT_EQ(out.find("\n\n"), std::string::npos);
}

// Each failure must leave the area byte for byte as it was before the call.
TEST(SetupNormalizer, Faults) {
  struct Case {
    std::string doc;
    std::size_t area;
    int code;
  } cases[] = {
      {"", 20000, err::XmlFileNotValid},
      // The second entry waits for an Idx that no longer exists.
      {"<Root><L><Entry><Idx>1</Idx></Entry><Entry></Entry></L></Root>", 20000, err::AssertPointerIsNull},
      // With the declaration in front the result no longer fits its area.
      {"<Root><a>x</a></Root>", 22, err::FileSizeTooLarge},
  };
  for (const Case& c : cases) {
    const Normalized n(c.doc, c.area);
    EXPECT_EQ(n.result, c.code) << c.doc;
    // The expected text is the document cut to the area size, the same cut the Normalized
    // constructor makes.
    EXPECT_EQ(n.text, c.doc.substr(0, c.area)) << "the area stays as it was";
  }
}

// A list of 1001 indexed entries is refused with FileSizeTooLarge, even in a 40000-byte area.
TEST(SetupNormalizer, IdxListsAndTextsAreBounded) {
  std::string many = "<Root><L>";
  for (int i = 0; i < 1001; ++i) many += "<Entry><Idx>1</Idx></Entry>";
  EXPECT_EQ(Normalized(many + "</L></Root>", 40000).result, err::FileSizeTooLarge);

  // An Idx text of 300 characters is written back cut to its first 99 characters.
  const Normalized long_idx("<Root><L><Entry><Idx>" + std::string(300, '7') + "</Idx></Entry></L></Root>");
  ASSERT_EQ(long_idx.result, 0);
  EXPECT_NE(long_idx.text.find("<Idx>" + std::string(99, '7') + "</Idx>"), std::string::npos);
  EXPECT_EQ(long_idx.text.find(std::string(100, '7')), std::string::npos);
}

// Pieces of 40 characters are appended until the document passes 21000 characters. It is refused
// even though the area is 30000 bytes, so the area size is not the only limit.
TEST(SetupNormalizer, OutputLargerThanItsTextIsRefused) {
  std::string doc = "<Root>";
  while (doc.size() < 21000) doc += "<Global><Logo>abcdefghij</Logo></Global>";
  const Normalized n(doc + "</Root>", 30000);
  EXPECT_EQ(n.result, err::FileSizeTooLarge);
}

}  // namespace
}  // namespace vel::xml
