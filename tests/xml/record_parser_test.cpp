/*
 * Checks the record parser, which fills fixed-size character fields and per-list counts from a
 * device document. ValuesDoc and SetupDoc parse a text and expose the result code, the record, the
 * counts and the text the parser changed in place. A result of 0 means a clean parse, and a
 * positive result means content up to a fault was still stored. The empty document gives a
 * negative result. The cases cover field limits, list capacity, repair of a prefixed root, partial
 * results and clearing between parses.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fixture.h"

namespace vel::xml {
namespace {

using test::fixture;
using test::SetupDoc;
using test::ValuesDoc;

TEST(RecordParser, ValuesDocumentFillsFieldsAndLists) {
  const ValuesDoc v(fixture("values.xml"));
  ASSERT_EQ(v.result, 0);
  EXPECT_STREQ(v->Root_Agent_Version, "4.1.7");
  EXPECT_STREQ(v->Root_Agent_DeviceName, "Boiler room");
  EXPECT_STREQ(v->Root_TemperRange_Min, "-10");
  EXPECT_EQ(v.counts->SenSet, 2);
  EXPECT_STREQ(v->Root_SenSet_Entry_Name[0], "Water in");
  EXPECT_STREQ(v->Root_SenSet_Entry_Name[1], "Water out");
  // A field whose element is absent from an entry stays an empty string.
  EXPECT_STREQ(v->Root_SenSet_Entry_Exp[1], "");
  // A list that follows another starts again at slot 0.
  EXPECT_EQ(v.counts->BinaryInSet, 1);
  EXPECT_STREQ(v->Root_BinaryInSet_Entry_Name[0], "Door");
  EXPECT_STREQ(v->Root_BinaryInSet_AlarmAction, "none");
  EXPECT_EQ(v.counts->BinaryOutSet, 1);
  EXPECT_STREQ(v->Root_BinaryOutSet_Entry_Name[0], "Pump");
  EXPECT_STREQ(v->Root_Time_Time, "14:30:00");
  EXPECT_EQ(v->time, 0);
}

// A 12-byte field keeps at most 10 characters. Text that is too long is dropped whole, not cut.
// Around a reference each decoded piece is added only if it still fits: "0123456" (7) plus "&" (8)
// fit, but adding "789" would make 11, so that piece is lost.
TEST(RecordParser, FieldKeepsAtMostSizeMinusTwoCharacters) {
  struct Case {
    std::string version;  // Version is a 12-byte field
    const char* stored;
  } cases[] = {
      {"0123456789", "0123456789"},
      {"01234567890", ""},
      {"01234&amp;6789", "01234&6789"},  // pieces around a reference are joined
      {"0123456&amp;789", "0123456&"},   // the piece that no longer fits is dropped
  };
  // Each case builds a minimal values document around the Version text.
  for (const Case& c : cases) {
    const ValuesDoc v("<Root><Agent><Version>" + c.version + "</Version></Agent></Root>");
    EXPECT_STREQ(v->Root_Agent_Version, c.stored) << c.version;
  }
}

// A root with a namespace prefix is rewritten in the parsed text to a plain <Root> followed by
// spaces, so its fields still match. The prefixed end tag is left as it was and then reported as a
// fault.
TEST(RecordParser, PrefixedRootIsRepaired) {
  const ValuesDoc v(
      "<?xml version=\"1.0\"?>\n<val:Root xmlns:val=\"http://example.net/values\">"
      "<Agent><Model>33</Model></Agent><SenSet><Entry><Name>T</Name></Entry></SenSet></val:Root>");
  EXPECT_GT(v.result, 0);  // the prefixed end tag no longer matches
  EXPECT_STREQ(v->Root_Agent_Model, "33");
  EXPECT_EQ(v.counts->SenSet, 1);
  EXPECT_NE(std::string(v.text.data()).find("<Root>       "), std::string::npos);

  // Setup documents get the same repair.
  const SetupDoc s("<set:Root xmlns:set=\"urn:s\"><Info>1</Info></set:Root>");
  EXPECT_STREQ(s->Root_Info, "1");
}

// An empty text gives a negative result. A document cut short gives a positive result but keeps
// the fields read before the cut.
TEST(RecordParser, BrokenDocumentsKeepWhatCameBefore) {
  const ValuesDoc empty("");
  EXPECT_LT(empty.result, 0);
  const ValuesDoc cut("<Root><Agent><Model>33</Model><Title>Half");
  EXPECT_GT(cut.result, 0);
  EXPECT_STREQ(cut->Root_Agent_Model, "33");
  const ValuesDoc junk("\x01\x02 not xml");
  EXPECT_NE(junk.result, 0);
}

// Parsing again into the same record and counts must first clear what the earlier parse stored.
TEST(RecordParser, RecordIsClearedBeforeEachParse) {
  ValuesDoc v(fixture("values.xml"));
  const std::string second = "<Root><Agent><Model>7</Model></Agent></Root>";
  // A writable copy is passed because the parser changes the text it reads.
  v.result = parse_values(std::string(second).data(), second.size(), *v.record, *v.counts);
  EXPECT_STREQ(v->Root_Agent_Model, "7");
  EXPECT_STREQ(v->Root_Agent_Version, "");
  EXPECT_EQ(v.counts->SenSet, 0);
}

// The User list holds two entries. Further entries are skipped without writing past the list, and
// parsing goes on with later elements.
TEST(RecordParser, ListsStopAtTheirSize) {
  std::string doc = "<Root><User>";
  for (int i = 0; i < 5; ++i) doc += "<Entry><Name>u" + std::to_string(i) + "</Name></Entry>";
  doc += "</User><MIBIISysGroup><SysLocation>cellar</SysLocation></MIBIISysGroup><Info>9</Info></Root>";
  const SetupDoc s(doc);
  EXPECT_EQ(s.counts->User, 2);
  EXPECT_STREQ(s->Root_User_Entry_Name[1], "u1");
  EXPECT_STREQ(s->Root_User_Entry_Pswd[0], "");  // the next field's array is untouched
  EXPECT_STREQ(s->Root_Info, "9");
  EXPECT_STREQ(s->Root_MIBIISysGroup_SysLocation, "cellar");
}

// The lists are named in the same order as the members of velxml_setup_counts, so one memcmp
// compares every count. Each list gets a number of entries: n alternates 1, 2, 1, 2, … because 1 %
// 2 + 1 = 2 and 2 % 2 + 1 = 1.
TEST(RecordParser, AllNineSetupListsAreCounted) {
  const char* lists[] = {"BinaryInSet", "BinaryOutSet", "SenSet",     "TempRangeSet", "GroupSet",
                         "SnmpTraps",   "MailDest",     "SnmpAccess", "User"};
  std::string doc = "<Root>";
  int n = 1;
  for (const char* list : lists) {
    doc += std::string("<") + list + ">";
    for (int i = 0; i < n; ++i) doc += "<Entry><Idx>" + std::to_string(i) + "</Idx></Entry>";
    doc += std::string("</") + list + ">";
    n = n % 2 + 1;
  }
  doc +=
      "<GroupSet><Entry><Dest><Delay>30</Delay></Dest><Alarm><Subj>hot</Subj></Alarm></Entry></GroupSet></"
      "Root>";
  const SetupDoc s(doc);
  // GroupSet: one entry in the first section, one in the second.
  const velxml_setup_counts want{1, 2, 1, 2, 2, 2, 1, 2, 1};
  // This comparison holds only if the counts struct has nothing but the nine counts, in this
  // order.
  EXPECT_EQ(std::memcmp(s.counts.get(), &want, sizeof want), 0);
  EXPECT_STREQ(s->Root_TempRangeSet_Entry_Idx[1], "1");
  // A second GroupSet section starts again at slot 0 but keeps counting.
  EXPECT_STREQ(s->Root_GroupSet_Entry_Dest_Delay[0], "30");
  EXPECT_STREQ(s->Root_GroupSet_Entry_Alarm_Subj[0], "hot");
}

// The nesting is 120 levels deep with 100-character names. The Model inside it must not match
// Root_Agent_Model, so only the second Agent's "2" is stored, and the parse still counts as clean.
TEST(RecordParser, OverlongPathsMatchNothing) {
  std::string open, close;
  const std::string name(100, 'n');
  for (int i = 0; i < 120; ++i) {
    open += "<" + name + ">";
    close = "</" + name + ">" + close;
  }
  const ValuesDoc v("<Root>" + open + "<Agent><Model>1</Model></Agent>" + close +
                    "<Agent><Model>2</Model></Agent></Root>");
  EXPECT_EQ(v.result, 0);
  EXPECT_STREQ(v->Root_Agent_Model, "2");
}

}  // namespace
}  // namespace vel::xml
