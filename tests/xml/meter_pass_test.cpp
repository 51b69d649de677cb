/*
 * Tests scaled_decimal and the pass that turns Meter Val and Input elements of a values document
 * into SenSet and BinaryInSet entries. Each case parses a fixture file or inline text through
 * ValuesDoc or SetupDoc, then checks the record's string fields entry by entry against counts.
 */
#include "meter_pass.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "fixture.h"

namespace vel::xml {
namespace {

using test::fixture;
using test::SetupDoc;
using test::ValuesDoc;

// The value is v times ten to the exponent: a negative exponent puts that many digits after the
// point, with leading zeros (5, -2 gives 0.05); a positive one appends zeros; zeros after the
// point are kept, and zero times a positive power stays 0.
TEST(MeterPass, ScaledDecimals) {
  struct Case {
    long long v;
    int exponent;
    const char* text;
  } cases[] = {
      {235, -1, "23.5"},
      {5, -2, "0.05"},
      {235, 2, "23500"},
      {2300, -1, "230.0"},
      {0, 3, "0"},
      {0, -1, "0.0"},
      {-235, -1, "-23.5"},
      {-5, -3, "-0.005"},
      {7, 0, "7"},
      {1, -40, "0.00000000000000000000000000000"},  // cut to 31 characters
      {LLONG_MIN, 0, "-9223372036854775808"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scaled_decimal(c.v, c.exponent), c.text) << c.v << "e" << c.exponent;
  }
}

TEST(MeterPass, MetersAndInputsAreAppended) {
  const ValuesDoc v(fixture("meter_values.xml"));
  ASSERT_EQ(v.result, 0);
  // The sensor entry of the document comes first, then one per Val of a named Meter.
  ASSERT_EQ(v.counts->SenSet, 4);
  EXPECT_STREQ(v->Root_SenSet_Entry_Name[0], "Cabinet");
  struct Sensor {
    const char *name, *id, *units, *exp, *value, *min, *max, *hyst, *state, *email, *trap;
  } want[] = {
      {"L1.U", "3", "V", "-1", "2301", "230.0", "253.0", "0.5", "1", "1", "1"},
      {"L1.I", "4", "A", "-2", "112", "0.05", "16.00", "0.00", "", "0", "1"},
      {"L1.P", "5", "W", "2", "", "23500", "0", "0", "", "0", "0"},
  };
  // Entry e is i + 1 because entry 0 is the document's own sensor; Min, Max and Hyst are scaled by
  // the entry's exponent (exp 2 gives 23500), while Value keeps the raw digits.
  for (int i = 0; i < 3; ++i) {
    const Sensor& s = want[i];
    const int e = i + 1;
    EXPECT_STREQ(v->Root_SenSet_Entry_Name[e], s.name);
    EXPECT_STREQ(v->Root_SenSet_Entry_ID[e], s.id);
    EXPECT_STREQ(v->Root_SenSet_Entry_Units[e], s.units);
    EXPECT_STREQ(v->Root_SenSet_Entry_Exp[e], s.exp);
    EXPECT_STREQ(v->Root_SenSet_Entry_Value[e], s.value);
    EXPECT_STREQ(v->Root_SenSet_Entry_Min[e], s.min) << s.name;
    EXPECT_STREQ(v->Root_SenSet_Entry_Max[e], s.max) << s.name;
    EXPECT_STREQ(v->Root_SenSet_Entry_Hyst[e], s.hyst) << s.name;
    EXPECT_STREQ(v->Root_SenSet_Entry_State[e], s.state);
    EXPECT_STREQ(v->Root_SenSet_Entry_EmailSMS[e], s.email) << s.name;
    EXPECT_STREQ(v->Root_SenSet_Entry_SNMPTrap[e], s.trap) << s.name;
    EXPECT_STREQ(v->Root_SenSet_Entry_Calib[e], "0");
  }
  ASSERT_EQ(v.counts->BinaryInSet, 3);
  struct Input {
    const char *name, *id, *alarm, *email, *trap;
  } inputs[] = {
      {"Door", "11", "2", "0", "0"}, {"Window", "12", "0", "0", "0"}, {"Smoke", "13", "1", "1", "1"}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(v->Root_BinaryInSet_Entry_Name[i], inputs[i].name);
    EXPECT_STREQ(v->Root_BinaryInSet_Entry_ID[i], inputs[i].id);
    EXPECT_STREQ(v->Root_BinaryInSet_Entry_Alarm[i], inputs[i].alarm) << inputs[i].name;
    EXPECT_STREQ(v->Root_BinaryInSet_Entry_EmailSMS[i], inputs[i].email) << inputs[i].name;
    EXPECT_STREQ(v->Root_BinaryInSet_Entry_SNMPTrap[i], inputs[i].trap) << inputs[i].name;
  }
  // Only the first input's State and Value are checked.
  EXPECT_STREQ(v->Root_BinaryInSet_Entry_State[0], "1");
  EXPECT_STREQ(v->Root_BinaryInSet_Entry_Value[0], "0");
  // The second reading works on the document text itself.
  const std::string original = fixture("meter_values.xml");
  // After parsing, text differs from the file contents and the parse has written a '\0' over the
  // document's last byte.
  EXPECT_NE(std::string(v.text.data(), original.size()), original);
  EXPECT_EQ(v.text[original.size() - 1], '\0');
}

TEST(MeterPass, ExponentCarriesOverToValsWithoutOne) {
  const ValuesDoc v(
      "<Root><Agent><Model>58</Model></Agent><Meter><Name>M</Name>"
      "<Val id='1' alarm_end='15'><Exp>-1</Exp></Val><Val id='2' alarm_end='15'/></Meter></Root>");
  ASSERT_EQ(v.counts->SenSet, 2);
  // The name is the Meter name, a dot, then the Val name, here empty; alarm_end 15 with the
  // exponent -1 carried over from the first Val gives 1.5, yet the Exp field stays empty.
  EXPECT_STREQ(v->Root_SenSet_Entry_Name[1], "M.");
  EXPECT_STREQ(v->Root_SenSet_Entry_Min[1], "1.5");
  EXPECT_STREQ(v->Root_SenSet_Entry_Exp[1], "");
}

// The declared Latin-1 bytes and the numeric character reference both reach the record as UTF-8.
TEST(MeterPass, ADocumentInLatin1FillsTheRecordInUtf8) {
  const ValuesDoc v(
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Root><Agent><Model>45</Model></Agent>"
      "<Meter><Name>K\xFC"
      "che</Name><Val id='1'><Name>\xB0"
      "C &#233;</Name></Val></Meter>"
      "<Input id='2'><Name>T\xFCr</Name></Input></Root>");
  ASSERT_EQ(v.counts->SenSet, 1);
  EXPECT_STREQ(v->Root_SenSet_Entry_Name[0],
               "K\xC3\xBC"
               "che.\xC2\xB0"
               "C \xC3\xA9");
  ASSERT_EQ(v.counts->BinaryInSet, 1);
  EXPECT_STREQ(v->Root_BinaryInSet_Entry_Name[0], "T\xC3\xBCr");
}

TEST(MeterPass, OnlyForMeterModelsInValuesDocuments) {
  const std::string meter = "<Meter><Name>L1</Name><Val id='3'/></Meter><Input id='1'/></Root>";
  // Models outside the second list, including an empty one, give no entries; a setup document
  // gives none even for an accepted model.
  for (const char* model : {"44", "46", "5", ""}) {
    const ValuesDoc v(std::string("<Root><Agent><Model>") + model + "</Model></Agent>" + meter);
    EXPECT_EQ(v.counts->SenSet, 0) << model;
    EXPECT_EQ(v.counts->BinaryInSet, 0) << model;
  }
  for (const char* model : {"45", "55", "57", "58"}) {
    const ValuesDoc v(std::string("<Root><Agent><Model>") + model + "</Model></Agent>" + meter);
    EXPECT_EQ(v.counts->SenSet, 1) << model;
    EXPECT_EQ(v.counts->BinaryInSet, 1) << model;
  }
  const SetupDoc s("<Root><Agent><Model>45</Model></Agent>" + meter);
  EXPECT_EQ(s.counts->SenSet, 0);
}

TEST(MeterPass, StopsWhenTheListsAreFull) {
  std::string doc = "<Root><Agent><Model>45</Model></Agent><Meter><Name>M</Name>";
  for (int i = 0; i < 50; ++i) doc += "<Val id='" + std::to_string(i) + "'/>";
  doc += "</Meter>";
  for (int i = 0; i < 70; ++i) doc += "<Input id='" + std::to_string(i) + "'/>";
  const ValuesDoc v(doc + "</Root>");
  // Entries beyond 42 sensors and 64 inputs are dropped; the last kept IDs show document order is
  // kept.
  EXPECT_EQ(v.counts->SenSet, 42);
  EXPECT_STREQ(v->Root_SenSet_Entry_ID[41], "41");
  EXPECT_EQ(v.counts->BinaryInSet, 64);
  EXPECT_STREQ(v->Root_BinaryInSet_Entry_ID[63], "63");
}

}  // namespace
}  // namespace vel::xml
