// velotcp::TSession over real loopback connections: end codes and texts,
// ending on the loop, queued writes that are never cut, the bound on a peer
// that does not read, client mode and the url parts.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "loop_thread.h"
#include "test_support.h"
#include "veloctrl/Session2/Session.h"

namespace {

// State shared by the loop thread, which writes it from the Probe callbacks, and the test thread,
// which waits on it; every field is read or written under mutex, and each write is followed by
// notify_all so a waiting predicate is checked again.
struct Record {
  std::mutex mutex;
  std::condition_variable cv;
  std::string data;
  // Counts DoneHandler calls, so a test can tell one end from a repeated one.
  int done_calls = 0;
  int code = 0;
  std::string text;
  bool connected = false;

  template <typename Pred>
  bool Wait(Pred pred) {
    return WaitUntil(mutex, cv, pred);
  }
  bool WaitDone() {
    return Wait([this] { return done_calls > 0; });
  }
};

class Probe : public velotcp::TSession {
 public:
  Probe(event_base* base, std::shared_ptr<Record> record) : TSession(base), record_(std::move(record)) {}
  // Used only for a probe that was never given a socket (see ReadsAndWritesBytes); started probes
  // are never deleted by the tests.
  void Free() { delete this; }

 protected:
  void OnData(std::span<const std::uint8_t> bytes) override {
    std::lock_guard lock(record_->mutex);
    record_->data.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    record_->cv.notify_all();
  }
  void DoneHandler(const std::string&, int code) override {
    std::lock_guard lock(record_->mutex);
    ++record_->done_calls;
    record_->code = code;
    // Read while the end is reported, so the text is the one in force at that moment; a later call
    // would overwrite code and text but still raise done_calls.
    record_->text = end_text();
    record_->cv.notify_all();
  }
  void RawConnectHandler(const std::string&) override {
    std::lock_guard lock(record_->mutex);
    record_->connected = true;
    record_->cv.notify_all();
  }

 private:
  // Each probe holds its own Record, so when the fixture swaps record_ for a new case, late
  // callbacks from an earlier probe land in the old Record, not the new one.
  std::shared_ptr<Record> record_;
};

class SessionTest : public ::testing::Test {
 protected:
  // Builds the probe and hands it the fd on the loop thread, then returns it to the test thread;
  // the url is fixed, since these tests only read it back through end texts.
  Probe* Start(int fd, int read_timeout) {
    return loop_.Run([&] {
      auto* probe = new Probe(loop_.base(), record_);
      probe->Create(fd, "raw://127.0.0.1:4242", read_timeout);
      return probe;
    });
  }
  int DoneCalls() {
    loop_.Run([] {});  // one more pass: a second end would have been reported by now
    std::lock_guard lock(record_->mutex);
    return record_->done_calls;
  }

  LoopThread loop_;
  // Replaced at the start of each table case so counts and texts start empty.
  std::shared_ptr<Record> record_ = std::make_shared<Record>();
};

TEST_F(SessionTest, EveryEndIsReportedOnceWithItsCodeAndText) {
  struct Case {
    const char* name;
    int read_timeout;
    std::function<void(Probe*, TcpPair&)> end;  // runs on the loop, except peer close
    // False only for the peer close, which happens on the test thread through the far socket.
    bool on_loop;
    int code;
    const char* text;
  };
  // Close with code 0 ends like Shutdown, dropping its text; a read timeout of 1 is reported as
  // 1000 milliseconds with code -1; two Shutdown calls still give one end.
  const Case cases[] = {
      {"peer closes", 0, [](Probe*, TcpPair& pair) { pair.CloseFar(); }, false, 1,
       "Connection closed by remote host"},
      {"close with code", 0, [](Probe* p, TcpPair&) { p->Close(7, "going away"); }, true, 7, "going away"},
      {"shutdown twice", 0, [](Probe* p, TcpPair&) { p->Shutdown(); p->Shutdown(); }, true, 0, "Connection closed"},
      {"close with code 0", 0, [](Probe* p, TcpPair&) { p->Close(0, "ignored"); }, true, 0, "Connection closed"},
      {"read timeout", 1, [](Probe*, TcpPair&) {}, true, -1, "Connection timed out after 1000 milliseconds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    record_ = std::make_shared<Record>();
    TcpPair pair;
    Probe* probe = Start(pair.near, c.read_timeout);
    if (c.on_loop) {
      // The end runs on a later pass, never inside Close or Shutdown.
      const int during = loop_.Run([&] {
        c.end(probe, pair);
        std::lock_guard lock(record_->mutex);
        return record_->done_calls;
      });
      // Zero calls while the end-causing code is still on the loop shows the report comes on a
      // later pass.
      EXPECT_EQ(during, 0);
    } else {
      c.end(probe, pair);
    }
    ASSERT_TRUE(record_->WaitDone());
    // WaitDone only proves at least one report; DoneCalls runs one more pass first, then checks it
    // was exactly one.
    EXPECT_EQ(DoneCalls(), 1);
    EXPECT_EQ(record_->code, c.code);
    EXPECT_EQ(record_->text, c.text);
    // far is -1 only after CloseFar; otherwise a blocking recv returning 0 is end of stream.
    if (pair.far >= 0) {
      char byte;
      EXPECT_EQ(recv(pair.far, &byte, 1, 0), 0) << "the session closed its socket";
    }
  }
}

TEST_F(SessionTest, ReadsAndWritesBytes) {
  TcpPair pair;
  Probe* probe = Start(pair.near, 0);
  // The session was created with read_timeout 0.
  EXPECT_EQ(loop_.Run([&] { return probe->ReadTimeout(); }), -1) << "0 takes the default: none";

  ASSERT_EQ(send(pair.far, "ping", 4, 0), 4);
  // Data may arrive in several OnData calls; the predicate compares the whole appended string.
  ASSERT_TRUE(record_->Wait([&] { return record_->data == "ping"; }));

  EXPECT_EQ(loop_.Run([&] { return probe->Write(std::string_view("pong")); }), 4);
  char reply[4];
  // MSG_WAITALL makes the blocking recv return only once all 4 bytes are in.
  ASSERT_EQ(recv(pair.far, reply, 4, MSG_WAITALL), 4);
  EXPECT_EQ(std::string(reply, 4), "pong");

  loop_.Run([&] { probe->Shutdown(); });
  ASSERT_TRUE(record_->WaitDone());

  // Created but never given a socket through Create or Open.
  auto* idle = loop_.Run([&] { return new Probe(loop_.base(), record_); });
  EXPECT_EQ(loop_.Run([&] { return idle->Write(std::string_view("x")); }), -1) << "no socket";
  loop_.Run([&] { idle->Free(); });  // never started, so it does not end by itself
}

TEST_F(SessionTest, QueuedWritesArriveWholeAndInOrder) {
  TcpPair pair;
  Probe* probe = Start(pair.near, 0);
  std::string sent;
  // About 8 MiB of numbered messages, so a lost, cut or reordered piece shows up when the strings
  // are compared.
  for (int i = 0; sent.size() < 8 * 1024 * 1024; ++i) sent += "message " + std::to_string(i) + ";";
  // A limit equal to the total lets the whole write be queued without the session dropping the
  // peer.
  loop_.Run([&] { probe->set_send_queue_limit(sent.size()); });
  // The peer does not read yet: one send cannot take it all; the rest waits.
  const long written = loop_.Run([&] { return probe->Write(std::string_view(sent)); });
  // Write reports the full size although only part reached the socket.
  EXPECT_EQ(written, static_cast<long>(sent.size()));
  EXPECT_GT(loop_.Run([&] { return probe->queued_bytes(); }), 0u);

  std::string received(sent.size(), '\0');
  ASSERT_EQ(recv(pair.far, received.data(), received.size(), MSG_WAITALL), static_cast<ssize_t>(sent.size()));
  EXPECT_TRUE(received == sent);
  // recv returned only after every byte arrived, so the queue has been sent in full.
  EXPECT_EQ(loop_.Run([&] { return probe->queued_bytes(); }), 0u);
  loop_.Run([&] { probe->Shutdown(); });
  ASSERT_TRUE(record_->WaitDone());
}

TEST_F(SessionTest, APeerThatDoesNotReadIsDroppedAtTheQueueLimit) {
  TcpPair pair;
  Probe* probe = Start(pair.near, 0);
  // 64 KiB limit with 16 KiB chunks; since the peer never reads, the socket buffers fill and the
  // queue grows until a write crosses the limit.
  loop_.Run([&] { probe->set_send_queue_limit(64 * 1024); });
  const std::string chunk(16 * 1024, 'x');
  long result = 0;
  // Stops at the first negative result; the 4096 bound (64 MiB in total) keeps a session that
  // never drops from looping forever.
  for (int i = 0; i < 4096 && result >= 0; ++i) {
    result = loop_.Run([&] { return probe->Write(std::string_view(chunk)); });
  }
  // The failing write is the last one; the end follows with kDropped.
  EXPECT_EQ(result, -1);
  ASSERT_TRUE(record_->WaitDone());
  EXPECT_EQ(record_->code, velotcp::TSession::kDropped);
  EXPECT_EQ(record_->text, "Client does not read (send queue full)");
}

TEST_F(SessionTest, ClientModeConnectsOrReportsTheSystemError) {
  const int listener = ListenLoopback();
  const std::uint16_t open_port = LocalPort(listener);
  // Binding and closing a second listener gives a port on which nothing listens, so connecting to
  // it is refused.
  const int closed = ListenLoopback();
  const std::uint16_t closed_port = LocalPort(closed);
  close(closed);

  loop_.Run([&] {
    auto* probe = new Probe(loop_.base(), record_);
    probe->Open("raw://127.0.0.1:" + std::to_string(open_port), 0);
  });
  ASSERT_TRUE(record_->Wait([&] { return record_->connected; }));
  // The connection completed against the listen backlog, so accept follows the connected report.
  const int accepted = accept(listener, nullptr, nullptr);
  ASSERT_EQ(send(accepted, "hi", 2, 0), 2);
  ASSERT_TRUE(record_->Wait([&] { return record_->data == "hi"; }));
  // Closing the accepted side is a peer close, which ends with code 1.
  close(accepted);
  ASSERT_TRUE(record_->WaitDone());
  EXPECT_EQ(record_->code, 1);
  close(listener);

  struct Case {
    std::string url;
    int code;
  };
  // Codes are negated errno values and the text is strerror of the errno; a host that is not an
  // address gives -EINVAL without a connect.
  const Case failures[] = {
      {"raw://127.0.0.1:" + std::to_string(closed_port), -ECONNREFUSED},
      {"raw://not-an-address:80", -EINVAL},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.url);
    record_ = std::make_shared<Record>();
    loop_.Run([&] {
      auto* probe = new Probe(loop_.base(), record_);
      probe->Open(c.url, 0);
    });
    ASSERT_TRUE(record_->WaitDone());
    EXPECT_EQ(record_->code, c.code);
    EXPECT_EQ(record_->text, std::strerror(-c.code));
    EXPECT_FALSE(record_->connected);
  }
}

// An empty port stops parsing before the path, while an overflowing one still reads as 0 and
// parsing goes on; the scheme keeps 9 characters; without :// the scheme runs up to the first
// colon; spaces before the port digits are skipped and the path ends at a newline.
TEST(Url, PartsAreReadInOrderUntilOneIsMissing) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;
    int port;
    const char* path;
  };
  const Case cases[] = {
      {"raw://10.0.0.5:50123", "raw", "10.0.0.5", 50123, ""},
      {"raw://10.0.0.5:50123/x", "raw", "10.0.0.5", 50123, "x"},
      {"raw://10.0.0.5", "raw", "10.0.0.5", 0, ""},
      {"raw://10.0.0.5:/x", "raw", "10.0.0.5", 0, ""},
      {"raw://10.0.0.5:99999999999/x", "raw", "10.0.0.5", 0, "x"},
      {"toolongscheme://h:1", "toolongsc", "", 0, ""},
      {"http//h:1", "http//h", "", 0, ""},
      {"", "", "", 0, ""},
      {"tcp://h: 42/a b\nc", "tcp", "h", 42, "a b"},
  };
  for (const auto& c : cases) {
    const auto url = velotcp::ParseUrl(c.text);
    EXPECT_EQ(url.scheme, c.scheme) << c.text;
    EXPECT_EQ(url.host, c.host) << c.text;
    EXPECT_EQ(url.port, c.port) << c.text;
    EXPECT_EQ(url.path, c.path) << c.text;
  }
  // A 150-character host is cut to 99 characters.
  EXPECT_EQ(velotcp::ParseUrl("raw://" + std::string(150, 'h') + ":1").host.size(), 99u);
}

}  // namespace
