/*
 * Checks serialize_setup, which writes a setup record and its list counts into a caller's char
 * area as an XML document that starts with a declaration. Every section and field is written in a
 * fixed order, and only the counted entries of each list appear. Written runs it on a zero-filled
 * area and reads the text up to the first NUL. Reading the output back with SetupDoc must give the
 * same record bytes, and counts outside a list's range are clamped.
 */
#include "setup_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "error_table.h"
#include "fixture.h"

namespace vel::xml {
namespace {

using test::SetupDoc;

// At most N-2 characters are copied, the limit the parser keeps. strncpy fills the rest of those
// bytes with zeros and the last two stay as initialised, so records can be compared whole.
template <std::size_t N>
void set(char (&field)[N], const char* text) {
  std::strncpy(field, text, N - 2);
}

struct Written {
  explicit Written(const velxml_setup& s, const velxml_setup_counts& c, std::size_t size = 20000)
      : area(size, '\0') {
    result = serialize_setup(s, c, area);
    text = area.data();
  }
  std::vector<char> area;
  int result;
  std::string text;
};

// BinaryInSet is counted as 1, so the text put in its second slot must not appear. Lists with a
// count of 0 are still written as an empty open/close pair.
TEST(SetupWriter, WritesEverySectionFieldAndCountedEntry) {
  auto s = std::make_unique<velxml_setup>();
  velxml_setup_counts c{};
  set(s->Root_Agent_Version, "4.1");
  set(s->Root_BinaryInSet_Entry_Name[0], "Door");
  set(s->Root_BinaryInSet_Entry_Name[1], "never written");
  set(s->Root_BinaryInSet_AlarmAction, "beep");
  set(s->Root_GroupSet_Entry_Alarm_Body[0], "Hot & <dry>");
  set(s->Root_DataLogger_Report_E, "1");
  c.BinaryInSet = 1;
  c.GroupSet = 1;
  const Written w(*s, c);
  ASSERT_EQ(w.result, 0);
  const std::string& t = w.text;
  // rfind from position 0 works as a starts-with check.
  EXPECT_EQ(t.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Root>\n<Agent>\n<Version>4.1</Version>\n"
                    "<XmlVer></XmlVer>",
                    0),
            0u);
  const char* pieces[] = {
      "\n<Contact></Contact>\n</Agent>\n<Status>\n<NtpState></NtpState>\n</Status>\n<TemperRange>",
      "\n</TemperRange>\n<BinaryInSet>\n<Entry>\n<ID></ID>\n<Name>Door</Name>",
      "\n<Mask2></Mask2>\n<Dest>\n<Snmp1></Snmp1>",
      "\n<E></E>\n</Dest>\n<SNMPTrap></SNMPTrap>\n<EmailSMS></EmailSMS>\n<Idx></Idx>\n</Entry>\n"
      "<AlarmAction>beep</AlarmAction>\n</BinaryInSet>\n<BinaryOutSet>\n</BinaryOutSet>\n<SenSet>\n</SenSet>",
      "\n<Entry>\n<Name></Name>\n<Out></Out>\n<OutState></OutState>\n<Alarm>\n<Subj></Subj>\n"
      "<Body>Hot &amp; &lt;dry&gt;</Body>\n</Alarm>\n<Dest>",
      "\n<LogBins></LogBins>\n<Report>\n<E>1</E>\n<To></To>",
      "\n<User>\n</User>\n<Info></Info>\n</Root>",
  };
  for (const char* piece : pieces) EXPECT_NE(t.find(piece), std::string::npos) << piece;
  EXPECT_EQ(t.find("never written"), std::string::npos);
  EXPECT_EQ(t.substr(t.size() - 7), "</Root>");
}

// The counts include a full list of 42 sensors, and the texts contain characters that must be
// escaped. memcmp over the whole record works because untouched bytes are zero in both the
// original and the parsed copy.
TEST(SetupWriter, ReadingTheDocumentGivesTheRecordBack) {
  auto s = std::make_unique<velxml_setup>();
  velxml_setup_counts c{4, 3, 42, 0, 2, 4, 1, 2, 2};
  for (int i = 0; i < 42; ++i) {
    std::string name = "S";  // appended, not "S" + ...: GCC 12 at -O3 reports a false overlap there
    name += std::to_string(i);
    set(s->Root_SenSet_Entry_Name[i], name.c_str());
  }
  set(s->Root_SenSet_Entry_Dest_Delay[41], "60");
  set(s->Root_SnmpTraps_Entry_IPaddr[3], "192.168.1.99");
  set(s->Root_Email_Message, "Alarm: a < b && c > d");
  set(s->Root_User_Entry_Pswd[1], "p\"w'd");
  set(s->Root_Info, "1");
  const Written w(*s, c, 100000);
  ASSERT_EQ(w.result, 0);
  const SetupDoc back(w.text);
  ASSERT_EQ(back.result, 0);
  EXPECT_EQ(std::memcmp(back.counts.get(), &c, sizeof c), 0);
  EXPECT_EQ(std::memcmp(back.record.get(), s.get(), sizeof *s), 0);
}

// These counts do not fit in 20000 bytes. The writer then reports FileSizeTooLarge and leaves the
// area starting with a NUL.
TEST(SetupWriter, DocumentThatDoesNotFitIsRefused) {
  auto s = std::make_unique<velxml_setup>();
  const velxml_setup_counts full{64, 64, 42, 42, 42, 4, 4, 2, 2};
  const Written big(*s, full);
  EXPECT_EQ(big.result, err::FileSizeTooLarge);
  EXPECT_EQ(big.text, "");  // nothing half-written is left

  // A document of length L needs L + 1 bytes, because the terminating NUL must fit as well.
  const velxml_setup_counts none{};
  const std::size_t length = Written(*s, none).text.size();
  EXPECT_EQ(Written(*s, none, length + 1).result, 0);
  EXPECT_EQ(Written(*s, none, length).result, err::FileSizeTooLarge);
}

// -5 is clamped to 0, and 99 to the User list's two entries.
TEST(SetupWriter, CountsBeyondTheListsAreClamped) {
  auto s = std::make_unique<velxml_setup>();
  const velxml_setup_counts odd{-5, 0, 0, 0, 0, 0, 0, 0, 99};
  const Written w(*s, odd, 100000);
  ASSERT_EQ(w.result, 0);
  const SetupDoc back(w.text);
  EXPECT_EQ(back.counts->BinaryInSet, 0);
  EXPECT_EQ(back.counts->User, 2);
}

}  // namespace
}  // namespace vel::xml
