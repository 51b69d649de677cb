// The name exchange with a device over HTTP: the requests it sends and what
// it takes from the answers. A one-shot server on 127.0.0.1 plays the device.

#include "name_exchange.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "engine_state.h"

namespace {

using vel::udps::fetch_name;
using vel::udps::find_device_name;
using vel::udps::set_name;
using vel::udps::set_name_request;

// Copies the engine's last error and returns only its message text, so a failed call can be
// explained in an assertion or a refusal compared by its text.
std::string error_message() {
  vel_error error{};
  veludps_error(&error);
  return error.message;
}

// Accepts one connection, reads the request (up to its blank line and any
// Content-Length body), answers `reply` and closes.
class OneShotDevice {
 public:
  // Binding to port zero lets the kernel choose a free loopback port, which getsockname then reads
  // back; the backlog of one is enough because each object serves one connection.
  explicit OneShotDevice(std::string reply) : reply_(std::move(reply)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 1) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = ntohs(a.sin_port);
  }
  // The server thread is joined before the listening socket is closed, so a pending accept never
  // works on a closed descriptor.
  ~OneShotDevice() {
    if (server_.joinable()) server_.join();
    ::close(fd_);
  }
  uint16_t port() const { return port_; }
  void serve() {
    // The thread accepts one connection only and reads until the request is complete or the peer
    // stops sending. MSG_NOSIGNAL keeps a client that already closed from raising SIGPIPE in the
    // test process.
    server_ = std::thread([this] {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      char buffer[4096];
      for (ssize_t n; request_complete() == false && (n = ::recv(c, buffer, sizeof buffer, 0)) > 0;)
        request_.append(buffer, static_cast<size_t>(n));
      ::send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL);
      ::close(c);
    });
  }
  // The request, once the exchange is over.
  const std::string& request() {
    // Joining first ensures the server thread has stopped appending to request_ before it is read.
    if (server_.joinable()) server_.join();
    return request_;
  }
  bool connection_waiting() const {
    // A zero timeout makes this a non-blocking check for a connection queued on the listening
    // socket, without accepting it.
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  }

 private:
  // The request counts as complete once the blank line is seen and, if a Content-Length header is
  // present, the body has that many bytes. For example, with the blank line at offset 40 and
  // Content-Length 12, at least 40 + 4 + 12 = 56 bytes are needed. std::stoul stops at the
  // carriage return after the digits.
  bool request_complete() const {
    const size_t end = request_.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    const size_t length = request_.find("Content-Length: ");
    return length == std::string::npos ||
           request_.size() >= end + 4 + std::stoul(request_.substr(length + 16));
  }

  int fd_ = -1;
  uint16_t port_ = 0;
  std::string reply_, request_;
  std::thread server_;
};

// The cases check entity decoding, use of only the first tag pair, and conversion of ISO-8859-1
// text to UTF-8. In the 98-character case, the two-byte é would not fit whole into 99 bytes, so it
// is dropped rather than split.
TEST(NameExchange, TheNameIsTheTextBetweenTheFirstTagPairDecodedToUtf8) {
  const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Root><DeviceName>K\xFC";
  const struct {
    std::string answer;
    bool found;
    std::string name;
  } cases[] = {
      {"HTTP/1.0 200 OK\r\n\r\n<Root><DeviceName>Boiler 2</DeviceName></Root>", true, "Boiler 2"},
      {"<DeviceName></DeviceName>", true, ""},
      {"<DeviceName>R&amp;D &lt;&quot;x&apos;&gt; &#233;&#x41; "
       "&bogus;</DeviceName><DeviceName>second</DeviceName>",
       true,
       "R&D <\"x'> \xC3\xA9"
       "A &bogus;"},
      {latin1 + "che &#233;</DeviceName></Root>", true,
       "K\xC3\xBC"
       "che \xC3\xA9"},
      {"<DeviceName>" + std::string(98, 'n') + "\xC3\xA9</DeviceName>", true, std::string(98, 'n')},
      {"<Root><Name>x</Name></Root>", false, ""},
      {"<DeviceName>never closed", false, ""},
      {"</DeviceName> before <DeviceName>open", false, ""},
  };
  for (const auto& c : cases) {
    std::string name;
    EXPECT_EQ(find_device_name(c.answer, name), c.found) << c.answer;
    if (c.found) {
      EXPECT_EQ(name, c.name) << c.answer;
    }
  }
}

TEST(NameExchange, SetNameRequestEscapesTheNameAndCountsTheDocument) {
  const std::string document =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Root>\n<Network>\n"
      "<Name>A&lt;b&gt; &amp; &quot;c&apos;</Name>\n</Network>\n</Root>";
  EXPECT_EQ(set_name_request("A<b> & \"c'"),
            "POST /setup.xml HTTP/1.0\r\nContent-Type: text/xml\r\nContent-Length: " +
                std::to_string(document.size()) + "\r\n\r\n" + document);
}

// A 150-character name is cut to 99 bytes, which leaves room for the terminator in a field of
// kNameFieldSize bytes.
TEST(NameExchange, FetchSendsTheFixedRequestAndKeeps99Characters) {
  const std::string long_name(150, 'n');
  OneShotDevice device("HTTP/1.0 200 OK\r\n\r\n<Values><DeviceName>" + long_name + "</DeviceName></Values>");
  device.serve();
  char name[vel::udps::kNameFieldSize] = "old";
  ASSERT_EQ(fetch_name("127.0.0.1", device.port(), name), 0) << error_message();
  EXPECT_EQ(device.request(), "GET /values.xml HTTP/1.0\r\n\r\n");
  EXPECT_EQ(std::string(name), long_name.substr(0, 99));
}

TEST(NameExchange, SetNamePostsToTheDeviceAndRefusesTypesWithoutHttpNames) {
  OneShotDevice device("HTTP/1.0 200 OK\r\n\r\n");
  device.serve();
  ASSERT_EQ(set_name("127.0.0.1", device.port(), "Lab & co", 13), 0) << error_message();
  EXPECT_EQ(device.request(), set_name_request("Lab & co"));

  // This device is never served. The connection_waiting check shows that type 7 is refused before
  // any connection is attempted.
  OneShotDevice untouched("");
  EXPECT_EQ(set_name("127.0.0.1", untouched.port(), "x", 7), -1);
  EXPECT_EQ(error_message(), "This device 'set name via xml' not support");
  EXPECT_FALSE(untouched.connection_waiting());
}

}  // namespace
