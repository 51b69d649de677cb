// File names, status texts, export lines and the loader line.
#include <gtest/gtest.h>

#include "csv_export.h"
#include "loader_line.h"
#include "transfer_texts.h"

namespace velconfig {
namespace {

// With no name, the dots in the address become underscores and "_" plus the port is appended.
TEST(Transfer, ProposesTheNameOrTheAddressAndPort) {
  EXPECT_EQ(ProposedFileName("Cellar probe", "192.168.1.20", 80), "Cellar probe");
  EXPECT_EQ(ProposedFileName("", "192.168.1.20", 80), "192_168_1_20_80");
  EXPECT_EQ(ProposedFileName("", "10.0.0.1", 65535), "10_0_0_1_65535");
}

// States 3 and 4 are download and upload. Any other state gives no progress text. In error texts,
// states 0 and 2 get the "XML error: " prefix instead.
TEST(Transfer, StatusTexts) {
  EXPECT_EQ(TransferProgressText(3, '|'), "Downloading configuration... |");
  EXPECT_EQ(TransferProgressText(4, '-'), "Uploading configuration... -");
  for (int state : {0, 1, 2, 5, 8}) EXPECT_FALSE(TransferProgressText(state, '-')) << state;
  EXPECT_EQ(TransferErrorText(3, "HTTP: Unauthorized"), "Downloading configuration... HTTP: Unauthorized");
  EXPECT_EQ(TransferErrorText(4, "m"), "Uploading configuration... m");
  EXPECT_EQ(TransferErrorText(0, "m"), "XML error: m");
  EXPECT_EQ(TransferErrorText(2, "m"), "XML error: m");
  EXPECT_TRUE(TransferNeedsLogin(48));
  EXPECT_TRUE(TransferNeedsLogin(50));
  EXPECT_FALSE(TransferNeedsLogin(49));
  // Result -8 replaces the message with "Invalid XML file" and -1 passes the message through.
  // Results 0, -2, -5, -6 and -7 give no text.
  EXPECT_EQ(UploadStartText(-8, "x"), "Uploading configuration... Invalid XML file");
  EXPECT_EQ(UploadStartText(-1, "HTTP: Forbidden"), "Uploading configuration... HTTP: Forbidden");
  for (int result : {0, -2, -5, -6, -7}) EXPECT_FALSE(UploadStartText(result, "x")) << result;
}

// A field is quoted only when it holds the current separator, a double quote or a line break, and
// a quote inside it is doubled. "Relay, 4x" stays bare under ';' but is quoted under ','. UTF-8
// passes unchanged, and the IP:port filter ignores every other field.
TEST(Export, LinesOfEachFilterQuoteOnlyWhatWouldBreakThem) {
  const ExportRow plain{"00:0A:59:01:02:03", "Cellar", "192.168.1.20", "80", "Thermo"};
  const ExportRow semicolon{"00:0A:59:01:02:04", "Hall; east", "192.168.1.21", "80", "Thermo"};
  const ExportRow quote{"00:0A:59:01:02:05", "The \"big\" one", "192.168.1.22", "8080", "Relay, 4x"};
  const ExportRow unicode{"00:0A:59:01:02:06", "K\xc3\xbchlraum", "10.0.0.1", "80", "Thermo"};
  const struct {
    const ExportRow& row;
    int filter;
    std::string line;
  } cases[] = {
      {plain, kCsvSemicolon, "00:0A:59:01:02:03;Cellar;192.168.1.20;80;Thermo\r\n"},
      {plain, kCsvComma, "00:0A:59:01:02:03,Cellar,192.168.1.20,80,Thermo\r\n"},
      {plain, kIpPort, "192.168.1.20:80\r\n"},
      {plain, kAllSemicolon, "00:0A:59:01:02:03;Cellar;192.168.1.20;80;Thermo\r\n"},
      {semicolon, kCsvSemicolon, "00:0A:59:01:02:04;\"Hall; east\";192.168.1.21;80;Thermo\r\n"},
      {semicolon, kCsvComma, "00:0A:59:01:02:04,Hall; east,192.168.1.21,80,Thermo\r\n"},
      {quote, kCsvSemicolon, "00:0A:59:01:02:05;\"The \"\"big\"\" one\";192.168.1.22;8080;Relay, 4x\r\n"},
      {quote, kCsvComma, "00:0A:59:01:02:05,\"The \"\"big\"\" one\",192.168.1.22,8080,\"Relay, 4x\"\r\n"},
      {quote, kIpPort, "192.168.1.22:8080\r\n"},
      {unicode, kAllSemicolon, "00:0A:59:01:02:06;K\xc3\xbchlraum;10.0.0.1;80;Thermo\r\n"},
      {{"m", "two\r\nlines", "ip", "1", "t"}, kCsvSemicolon, "m;\"two\r\nlines\";ip;1;t\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExportLine(c.row, c.filter), c.line) << c.row.name << " " << c.filter;
  EXPECT_EQ(ExportText({plain, unicode}, kIpPort), "192.168.1.20:80\r\n10.0.0.1:80\r\n");
  // No rows give an empty text, not a lone line end.
  EXPECT_EQ(ExportText({}, kCsvSemicolon), "");
}

// The extension is added only when the last path part has no dot; the dot in "a.b" is in a
// directory, so it does not count.
TEST(Export, AddsTheExtensionOfTheFilterWhenTheUserTypedNone) {
  EXPECT_EQ(ExportFileName("/tmp/list", kIpPort), "/tmp/list.txt");
  EXPECT_EQ(ExportFileName("/tmp/list", kCsvComma), "/tmp/list.csv");
  EXPECT_EQ(ExportFileName("/tmp/list.dat", kIpPort), "/tmp/list.dat");
  EXPECT_EQ(ExportFileName("/tmp/a.b/list", kAllSemicolon), "/tmp/a.b/list.csv");
}

TEST(Loader, OneAsciiLinePerDevice) {
  EXPECT_EQ(LoaderLine("00:0A:59:01:02:03", "Cellar", 33, "192.168.1.20"),
            "00:0A:59:01:02:03;Cellar;33;192.168.1.20\r\n");
  // One "?" per character: a two-byte, a three-byte and a four-byte one, then a stray byte.
  EXPECT_EQ(LoaderLine("m", "K\xc3\xbchl \xe2\x82\xac \xf0\x9f\x98\x80 \xff", 65535, "ip"),
            "m;K?hl ? ? ?;65535;ip\r\n");
  EXPECT_EQ(LoaderLine("m", "", 0, "ip"), "m;;0;ip\r\n");
}

}  // namespace
}  // namespace velconfig
