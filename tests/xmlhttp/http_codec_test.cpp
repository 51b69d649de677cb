// The HTTP side of the engine as pure text: the response reader (header
// detection per chunk, status table, area limit) and the request texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http_request.h"
#include "http_response.h"

namespace {

using vel::xml::ResponseReader;

// Outcome of one receive: the reader's first nonzero code, or 0 with the stored text.
struct Answer {
  int code;
  std::string stored;
};

// Feeds `chunks` one by one into a 20000-byte area, stopping at the first error.
Answer receive(const std::vector<std::string>& chunks, std::size_t capacity = 20000) {
  // Filled with 'x' so the check after the loop proves the reader wrote its own terminator after
  // the stored text.
  std::vector<char> area(capacity, 'x');
  ResponseReader reader(area);
  for (const auto& chunk : chunks) {
    // On an error the stored text is left empty, so callers compare only the code.
    if (int code = reader.feed({chunk.data(), chunk.size()})) return {code, {}};
  }
  EXPECT_EQ(area[reader.length()], '\0');
  return {0, std::string(area.data(), reader.length())};
}

TEST(HttpResponse, StatusesMapToErrorCodesOrAreAccepted) {
  struct Row {
    int status;
    int code;
  } rows[] = {{200, 0},  {204, 0}, {302, 0}, {399, 0},  {400, 47}, {401, 48}, {403, 50}, {404, 51},
              {417, 64}, {418, 0}, {499, 0}, {500, 65}, {503, 68}, {505, 70}, {506, 0},  {999, 0}};
  // The rows with 400, 401, 403, 404, 417, 500, 503 and 505 fail with their own codes; the other
  // statuses, including 302, 418, 499, 506 and 999, are accepted.
  for (auto row : rows) {
    std::string head = "HTTP/1.0 " + std::to_string(row.status) + " Reason\r\nServer: dev\r\n\r\n";
    Answer answer = receive({head + "<?xml?>body"});
    EXPECT_EQ(answer.code, row.code) << row.status;
    // For accepted statuses only the body after the blank line is stored.
    if (row.code == 0) {
      EXPECT_EQ(answer.stored, "<?xml?>body") << row.status;
    }
  }
}

TEST(HttpResponse, HeaderScanIsPerChunkFromByte14) {
  struct Row {
    const char* name;
    std::vector<std::string> chunks;
    std::string stored;
  } rows[] = {
      {"header split over chunks is kept as text",
       {"HTTP/1.0 200 OK\r\nX-Long: aaaa", "aaaa\r\n\r\nbody"},
       "HTTP/1.0 200 OK\r\nX-Long: aaaaaaaa\r\n\r\nbody"},
      {"header end in a later chunk cuts that chunk again",
       {"HTTP/1.0 200 OK\r\n\r\nfirst", "later chunk text\r\n\r\nsecond"},
       "firstsecond"},
      {"header end before byte 14 is not seen", {"HTTP/1.0\r\n\r\nshort"}, "HTTP/1.0\r\n\r\nshort"},
      {"a CR after CR starts the detector over",
       {"HTTP/1.0 200 OK\r\r\n\r\nbody"},
       "HTTP/1.0 200 OK\r\r\n\r\nbody"},
      {"lone LF LF does not end the header", {"HTTP/1.0 200 OK\n\nbody"}, "HTTP/1.0 200 OK\n\nbody"},
      {"body without any header", {"<?xml version=\"1.0\"?><Root/>"}, "<?xml version=\"1.0\"?><Root/>"},
      {"empty answer", {}, ""},
  };
  // A header end counts only when it lies within one chunk at index 14 or later. Example: in the
  // second row the blank line of "later chunk text\r\n\r\nsecond" starts at index 16, so that
  // chunk's text before it is dropped, giving "firstsecond".
  for (const auto& row : rows) EXPECT_EQ(receive(row.chunks).stored, row.stored) << row.name;
}

TEST(HttpResponse, LaterChunkWithErrorStatusFailsTheExchange) {
  // The status is read from every chunk that holds a header end.
  Answer answer = receive({"HTTP/1.0 200 OK\r\n\r\nfirst", "HTTP/1.0 404 NF\r\n\r\n"});
  // The second chunk's blank line starts at index 15, so its 404 fails the whole exchange after a
  // 200 was accepted.
  EXPECT_EQ(answer.code, 51);
}

TEST(HttpResponse, BodyMustStayBelowTheCapacity) {
  // The area holds 20000 bytes including the terminator, so 19999 is the largest body kept; 20000
  // and 25000 fail with 12.
  for (std::size_t body : {19999u, 20000u, 25000u}) {
    std::vector<std::string> chunks{"HTTP/1.0 200 OK\r\n\r\n"};
    // Sent in 1024-byte chunks: 19999 bytes are 19 full chunks and one of 543.
    for (std::size_t sent = 0; sent < body; sent += 1024)
      chunks.emplace_back(std::min<std::size_t>(1024, body - sent), 'a');
    Answer answer = receive(chunks);
    EXPECT_EQ(answer.code, body < 20000 ? 0 : 12) << body;
    if (answer.code == 0) {
      EXPECT_EQ(answer.stored.size(), body);
    }
  }
}

}  // namespace

namespace {

using namespace vel::xml;

TEST(HttpRequest, SetupGetCarriesBasicAuthorizationOnlyWithAUser) {
  struct Row {
    const char* user;
    const char* password;
    const char* request;
  } rows[] = {
      {"", "secret", "GET /setup.xml HTTP/1.0\r\n\r\n"},
      {"admin", "", "GET /setup.xml HTTP/1.0\r\nAuthorization: Basic YWRtaW46\r\n\r\n"},
      {"admin", "secret", "GET /setup.xml HTTP/1.0\r\nAuthorization: Basic YWRtaW46c2VjcmV0\r\n\r\n"},
  };
  // An empty user sends no Authorization even with a password; a user with an empty password still
  // sends one.
  for (auto row : rows) EXPECT_EQ(setup_request(row.user, row.password), row.request) << row.user;
  EXPECT_EQ(values_request, "GET /values.xml HTTP/1.0\r\n\r\n");
}

TEST(HttpRequest, LongestCredentialsAreEncodedWhole) {
  std::string user(99, 'u'), password(99, 'p');
  std::string line = basic_authorization_line(user.c_str(), password.c_str());
  // Base64 of user, colon and password: 99 + 1 + 99 = 199 bytes, rounded up to 67 groups of 4, so
  // 268 characters follow the prefix.
  EXPECT_EQ(line.size(), std::string("Authorization: Basic \r\n").size() + 4 * ((99 + 1 + 99 + 2) / 3));
}

TEST(HttpRequest, SetupPostIsExactAndRefusedWhenItWouldOverflowItsArea) {
  std::vector<char> out(20000);
  ASSERT_EQ(compose_setup_post("Authorization: Basic YTpi\r\n", "<?xml?><Root/>", out), 0);
  EXPECT_STREQ(out.data(),
               "POST /setup.xml HTTP/1.0\r\nAuthorization: Basic YTpi\r\nContent-Type: text/xml\r\n"
               "Content-Length: 14\r\n\r\n<?xml?><Root/>");

  const std::size_t head =
      std::string("POST /setup.xml HTTP/1.0\r\nContent-Type: text/xml\r\nContent-Length: 19999\r\n\r\n")
          .size();
  // The head with a five-digit length plus this body totals 19999 bytes, leaving the last byte of
  // the area for the terminator.
  std::string fits(20000 - 1 - head, 'a');
  EXPECT_EQ(compose_setup_post("", fits, out), 0);
  EXPECT_EQ(std::string(out.data()).size(), 19999u);
  std::vector<char> guarded(20001, '#');
  // One more body byte makes 20000 and is refused with 12; the guard byte just past the 20000-byte
  // span shows nothing was written beyond it.
  EXPECT_EQ(compose_setup_post("", fits + "a", std::span<char>(guarded.data(), 20000)), 12);
  EXPECT_EQ(guarded[20000], '#');
}

TEST(HttpRequest, SnmpManagerPostIsExactAndEscapesTheAddress) {
  std::vector<char> out(20000);
  ASSERT_EQ(compose_snmp_manager_post("10.0.0.9", 162, out), 0);
  std::string document =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Root>\n<SnmpTraps>\n<Entry>\n<Idx>1</Idx>\n"
      "<Community>public</Community>\n<IPaddr>10.0.0.9</IPaddr>\n<Port>162</Port>\n<E>1</E>\n</Entry>\n"
      "</SnmpTraps>\n</Root>";
  // The request is compared whole: one entry with Idx 1, community public and E 1, and a
  // Content-Length equal to the document's size.
  EXPECT_EQ(out.data(), "POST /setup.xml HTTP/1.0\r\nContent-Type: text/xml\r\nContent-Length: " +
                            std::to_string(document.size()) + "\r\n\r\n" + document);
  // The characters < and & in the address are written as entities inside the IPaddr element.
  ASSERT_EQ(compose_snmp_manager_post("a<b&c", 1, out), 0);
  EXPECT_NE(std::string(out.data()).find("<IPaddr>a&lt;b&amp;c</IPaddr>"), std::string::npos);
}

}  // namespace
