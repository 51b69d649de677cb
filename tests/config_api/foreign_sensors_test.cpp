// The removal of sensor entries a device does not have, before an upload.
#include "foreign_sensors.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace veloapi {
namespace {

// Builds one sensor entry whose name and ID both come from id. For example, entry(7) gives Name s7
// and ID 7.
std::string entry(int id) {
  return "<Entry><Name>s" + std::to_string(id) + "</Name><ID>" + std::to_string(id) + "</ID></Entry>";
}

struct Case {
  const char* label;
  std::string document;
  int32_t result;
  std::string expected;  // the document afterwards (on success)
};

TEST(ForeignSensors, KeepsTheDevicesOwnEntriesAndCutsAfterTheRoot) {
  // Only IDs 1 and 2 count as the device's own. Every other ID is foreign and its entry is
  // removed.
  const std::set<uint32_t> own{1, 2};
  const std::string head = "<?xml version=\"1.0\"?>\n<Root><Agent><DeviceName>d</DeviceName></Agent><SenSet>";
  // On success, the document is cut just after the root's end tag, so a trailing newline, "junk"
  // or "\r\n" is dropped. A document without a SenSet is returned unchanged, trailing newlines
  // included. Each -8 case breaks the order SenSet start, SenSet end, root end, or is not markup
  // at all.
  const Case cases[] = {
      {"foreign entry between own ones", head + entry(1) + entry(99) + entry(2) + "</SenSet></Root>\n", 0,
       head + entry(1) + entry(2) + "</SenSet></Root>"},
      {"foreign entries first and last", head + entry(98) + entry(1) + entry(99) + "</SenSet></Root>junk", 0,
       head + entry(1) + "</SenSet></Root>"},
      {"every entry own", head + entry(2) + entry(1) + "</SenSet></Root>", 0,
       head + entry(2) + entry(1) + "</SenSet></Root>"},
      {"namespaced root", "<set:Root><SenSet>" + entry(7) + "</SenSet></set:Root>\r\n", 0,
       "<set:Root><SenSet></SenSet></set:Root>"},
      {"padded ID", "<Root><SenSet><Entry><ID> 2</ID></Entry><Entry><ID>x</ID></Entry></SenSet></Root>", 0,
       "<Root><SenSet><Entry><ID> 2</ID></Entry></SenSet></Root>"},
      {"no SenSet at all", "<Root><Agent/></Root>\n\n", 0, "<Root><Agent/></Root>\n\n"},
      {"SenSet end without start", "<Root></SenSet></Root>", -8, ""},
      {"no root end", "<Root><SenSet>" + entry(1) + "</SenSet>", -8, ""},
      {"SenSet end after the root end", "<Root><SenSet>" + entry(1) + "</Root></SenSet>", -8, ""},
      {"SenSet never ends", "<Root><SenSet>" + entry(99) + "</Root>", -8, ""},
      {"a text file", "just some notes\n", -8, ""},
  };
  for (const Case& c : cases) {
    std::string document = c.document;
    EXPECT_EQ(RemoveForeignSensors(document, [&](uint32_t id) { return own.count(id) > 0; }), c.result)
        << c.label;
    // The document is compared only on success, because on -8 the expected text is empty and not
    // meaningful.
    if (c.result == 0) {
      EXPECT_EQ(document, c.expected) << c.label;
    }
  }
}

TEST(ForeignSensors, ReadDecimalSkipsBlanksAndSaturates) {
  const struct {
    std::string text;
    uint32_t value;
  } cases[] = {{"42", 42}, {" \t7</ID>", 7}, {"", 0}, {"-3", 0}, {"99999999999", 4294967295u}, {"12a3", 12}};
  for (const auto& c : cases)
    EXPECT_EQ(ReadDecimal(c.text.data(), c.text.data() + c.text.size()), c.value) << c.text;
}

}  // namespace
}  // namespace veloapi
