#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "error_table.h"
#include "fixture.h"
#include "setup_normalizer.h"

namespace vel::xml {
namespace {

using test::fixture;

struct Normalized {
  explicit Normalized(const std::string& doc, std::size_t size = 20000) : area(size, '\0') {
    doc.copy(area.data(), std::min(doc.size(), size));
    result = normalize_setup_document(area);
    text = std::string(area.data(), strnlen(area.data(), area.size()));
  }
  std::vector<char> area;
  int result;
  std::string text;
};

TEST(SetupNormalizer, MovesIdxFirstAndLeavesOutWhatTheDeviceSets) {
  const Normalized n(fixture("setup.xml"));
  ASSERT_EQ(n.result, 0);
  EXPECT_EQ(n.text,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<Root>\n"
            "<SenSet>\n"
            "<Entry>\n<Idx>1</Idx>\n<Name>Hot & cold</Name>\n<Min>5</Min>\n</Entry>\n"
            "<Entry>\n<Idx>2</Idx>\n<Name>Return</Name>\n</Entry>\n"
            "</SenSet>\n"
            "<Network>\n<Name>boiler</Name>\n</Network>\n"
            "<User>\n<Entry>\n<Idx>1</Idx>\n</Entry>\n</User>\n"
            "<Info>1</Info>\n"
            "</Root>");
}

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
    EXPECT_EQ(n.text, c.doc.substr(0, c.area)) << "the area stays as it was";
  }
}

TEST(SetupNormalizer, IdxListsAndTextsAreBounded) {
  std::string many = "<Root><L>";
  for (int i = 0; i < 1001; ++i) many += "<Entry><Idx>1</Idx></Entry>";
  EXPECT_EQ(Normalized(many + "</L></Root>", 40000).result, err::FileSizeTooLarge);

  const Normalized long_idx("<Root><L><Entry><Idx>" + std::string(300, '7') + "</Idx></Entry></L></Root>");
  ASSERT_EQ(long_idx.result, 0);
  EXPECT_NE(long_idx.text.find("<Idx>" + std::string(99, '7') + "</Idx>"), std::string::npos);
  EXPECT_EQ(long_idx.text.find(std::string(100, '7')), std::string::npos);
}

TEST(SetupNormalizer, OutputLargerThanItsTextIsRefused) {
  std::string doc = "<Root>";
  while (doc.size() < 21000) doc += "<Global><Logo>abcdefghij</Logo></Global>";
  const Normalized n(doc + "</Root>", 30000);
  EXPECT_EQ(n.result, err::FileSizeTooLarge);
}

}  // namespace
}  // namespace vel::xml
