/*
 * Tests a simulated device's HTTP side. parse_http_request classifies raw bytes as complete,
 * incomplete or bad, and answer_http serves /values.xml and takes a POSTed /setup.xml that renames
 * the device. web_device gives each test a fresh type-13 device whose name contains <, >, & and ".
 * Those characters make both the escaping of the reply and the unescaping of the posted document
 * matter.
 */
#include <gtest/gtest.h>

#include "fleet.h"
#include "http_device.h"

namespace devsim {
namespace {

Device web_device() {
  FleetOptions options;
  options.types = {13};
  Device d = generate_fleet(options)[0];
  d.settings.name = "Pump <3> & \"co\"";
  return d;
}

// Header names match case-insensitively, and spaces after the colon are skipped. The body is cut
// to Content-Length, so "abcdEXTRA" yields "abcd". A body shorter than its length, as in "ab" for
// 4, is Incomplete rather than Bad. Negative or oversized lengths are Bad, and so is an input of
// kMaxHttpRequest + 1 bytes, even with no blank line yet.
TEST(Http, RequestParsing) {
  struct Case {
    std::string bytes;
    HttpParse result;
    const char* method;
    const char* path;
    const char* body;
  } cases[] = {
      {"GET /values.xml HTTP/1.0\r\n\r\n", HttpParse::Complete, "GET", "/values.xml", ""},
      {"GET /values.xml HTTP/1.0\r\n", HttpParse::Incomplete, "", "", ""},
      {"POST /setup.xml HTTP/1.0\r\ncontent-length: 4\r\n\r\nab", HttpParse::Incomplete, "", "", ""},
      {"POST /setup.xml HTTP/1.0\r\nContent-Type: text/xml\r\nContent-Length:  4\r\n\r\nabcdEXTRA",
       HttpParse::Complete, "POST", "/setup.xml", "abcd"},
      {"POST /setup.xml HTTP/1.0\r\nContent-Length: -4\r\n\r\n", HttpParse::Bad, "", "", ""},
      {"POST /setup.xml HTTP/1.0\r\nContent-Length: 99999999\r\n\r\n", HttpParse::Bad, "", "", ""},
      {"POST /setup.xml HTTP/1.0\r\nContent-Length: 2000000\r\n\r\n", HttpParse::Bad, "", "", ""},
      {"GARBAGE\r\n\r\n", HttpParse::Bad, "", "", ""},
      {"GET  HTTP/1.0\r\n\r\n", HttpParse::Bad, "", "", ""},
      {std::string(kMaxHttpRequest + 1, 'x'), HttpParse::Bad, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 60));
    HttpRequest request;
    EXPECT_EQ(parse_http_request(c.bytes, request), c.result);
    // Requests that fail to parse leave nothing to compare, so the field checks run only for
    // Complete ones.
    if (c.result != HttpParse::Complete) continue;
    EXPECT_EQ(request.method, c.method);
    EXPECT_EQ(request.path, c.path);
    EXPECT_EQ(request.body, c.body);
  }
}

TEST(Http, ValuesDocumentCarriesTheEscapedName) {
  Device d = web_device();
  HttpReply reply = answer_http({"GET", "/values.xml", ""}, d);
  EXPECT_EQ(reply.bytes.rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
  EXPECT_NE(reply.bytes.find("<DeviceName>Pump &lt;3&gt; &amp; &quot;co&quot;</DeviceName>"), std::string::npos);
  // The body starts after the first blank line. The reply's Content-Length header must equal the
  // byte count from there to the end.
  size_t body = reply.bytes.find("\r\n\r\n") + 4;
  EXPECT_NE(reply.bytes.find("Content-Length: " + std::to_string(reply.bytes.size() - body)), std::string::npos);
}

TEST(Http, PostOfSetupDocumentRenames) {
  struct Case {
    const char* document;
    bool renamed;
    const char* name;
    const char* status;
  } cases[] = {
      {"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Root>\n<Network>\n<Name>Hall "
       "2</Name>\n</Network>\n</Root>",
       true, "Hall 2", "HTTP/1.0 200"},
      {"<Root><Network><Name>A &amp; B &lt;&#67;&#x44;&gt; &#x20AC; &quot;&apos;</Name></Network></Root>",
       true, "A & B <CD> \xE2\x82\xAC \"'", "HTTP/1.0 200"},
      {"<?xml version='1.0' encoding='ISO-8859-1'?><Root><Network><Name>K\xFC"
       "che</Name></Network></Root>",
       true,
       "K\xC3\xBC"
       "che",
       "HTTP/1.0 200"},
      // Not well-formed: a bare ampersand, an undeclared entity, bytes that are not UTF-8.
      {"<Root><Network><Name>R&D</Name></Network></Root>", false, "Pump <3> & \"co\"", "HTTP/1.0 400"},
      {"<Root><Network><Name>&bogus;</Name></Network></Root>", false, "Pump <3> & \"co\"", "HTTP/1.0 400"},
      {"<Root><Network><Name>K\xFC"
       "che</Name></Network></Root>",
       false, "Pump <3> & \"co\"", "HTTP/1.0 400"},
      {"<Root><Network><Name></Name></Network></Root>", true, "", "HTTP/1.0 200"},
      {"<Root><Name>Outside</Name><Network></Network></Root>", false, "Pump <3> & \"co\"", "HTTP/1.0 200"},
      {"<Root><Network><Name>Unclosed</Network></Root>", false, "Pump <3> & \"co\"", "HTTP/1.0 400"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    Device d = web_device();
    HttpReply reply = answer_http({"POST", "/setup.xml", c.document}, d);
    EXPECT_EQ(reply.renamed, c.renamed);
    EXPECT_EQ(reply.bytes.rfind(c.status, 0), 0u);
    EXPECT_EQ(d.settings.name, c.name);
  }
  Device d = web_device();
  // No Root element is needed. A 150-character name is cut to 99 characters.
  answer_http({"POST", "/setup.xml", "<Network><Name>" + std::string(150, 'n') + "</Name></Network>"}, d);
  EXPECT_EQ(d.settings.name, std::string(99, 'n'));
}

// NoName drops the DeviceName element, and Huge inflates the reply past 100000 bytes. Silent sends
// no bytes and sets the silent flag. In Normal mode an unknown path gets 404 and an unknown method
// gets 405.
TEST(Http, FaultyModesAndOtherRequests) {
  Device d = web_device();
  d.http_mode = HttpMode::NoName;
  EXPECT_EQ(answer_http({"GET", "/values.xml", ""}, d).bytes.find("DeviceName"), std::string::npos);
  d.http_mode = HttpMode::Huge;
  EXPECT_GT(answer_http({"GET", "/values.xml", ""}, d).bytes.size(), 100000u);
  d.http_mode = HttpMode::Silent;
  HttpReply silent = answer_http({"GET", "/values.xml", ""}, d);
  EXPECT_TRUE(silent.silent);
  EXPECT_TRUE(silent.bytes.empty());

  d.http_mode = HttpMode::Normal;
  EXPECT_EQ(answer_http({"GET", "/other.xml", ""}, d).bytes.rfind("HTTP/1.0 404", 0), 0u);
  EXPECT_EQ(answer_http({"DELETE", "/setup.xml", ""}, d).bytes.rfind("HTTP/1.0 405", 0), 0u);
}

}  // namespace
}  // namespace devsim
