// The sensor filter of `velo xml put-setup --own-sensors-only`.
#include "own_sensors.h"

#include <gtest/gtest.h>

namespace {

// Each row gives a document, the expected return value and the document expected afterwards.
// Refused rows expect the text untouched. The second row shows that an entry outside SenSet, the
// one under User, stays even though its ID is not in own.
TEST(OwnSensors, ForeignEntriesAreLeftOutAndBrokenListsRefused) {
  const std::set<long> own{1, 2};
  struct Row {
    const char* document;
    bool ok;
    const char* result;
  } rows[] = {
      {"<Root><SenSet><Entry><ID>1</ID></Entry><Entry><ID>99</ID><Name>x</Name></Entry><Entry><ID>2</ID></"
       "Entry>"
       "</SenSet></Root>",
       true, "<Root><SenSet><Entry><ID>1</ID></Entry><Entry><ID>2</ID></Entry></SenSet></Root>"},
      {"<Root><SenSet><Entry><ID>7</ID></Entry><Entry><ID>8</ID></Entry></SenSet><User><Entry><ID>9</ID></"
       "Entry></User></Root>",
       true, "<Root><SenSet></SenSet><User><Entry><ID>9</ID></Entry></User></Root>"},
      {"<Root><Network/></Root>", true, "<Root><Network/></Root>"},
      {"<Root></SenSet></Root>", false, "<Root></SenSet></Root>"},
      {"<Root><SenSet><Entry><ID>7</ID></Entry></Root>", false,
       "<Root><SenSet><Entry><ID>7</ID></Entry></Root>"},
  };
  for (const auto& row : rows) {
    // A copy is needed because keep_own_sensors edits the document it is given and the result is
    // compared afterwards.
    std::string document = row.document;
    EXPECT_EQ(velo::keep_own_sensors(document, own), row.ok) << row.document;
    EXPECT_EQ(document, row.result);
  }
}

}  // namespace
