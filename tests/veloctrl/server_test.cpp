// The control server on 127.0.0.1 with real clients: greeting, frames in any
// pieces, protocol errors, replies to the asking session only, a client that
// never reads, inactivity supervision. The dispatch callback here does what
// the relay's does with session events: it writes them to the log, and the
// log goes to every client.
#include "veloctrl/Control/Custom/Server.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "loop_thread.h"
#include "test_support.h"
#include "veloctrl/Control/Client/ControlClient.h"
#include "veloctrl/Control/Custom/Log.h"
#include "veloctrl/Control/Messages.h"

namespace veloctrl {
namespace {

// Wait limit in milliseconds for connects, receives and log waits.
constexpr int kWaitMs = 30000;

// One message handed to the dispatch callback, with the serial of the session that sent it.
struct Received {
  std::uint16_t type;
  std::string body;
  std::uint64_t serial;
};

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sink may run on the loop thread while the test thread reads log_, so both are guarded by
    // mutex_. The server is created after the sink is installed and reset before it is removed,
    // hence the null check.
    SetLogSink([this](LogClass, std::string_view line) {
      {
        std::lock_guard lock(mutex_);
        log_.emplace_back(line);
        cv_.notify_all();
      }
      if (server_) server_->BroadcastLog(line);
    });
    loop_.Run([this] {
      // Port 0 leaves the choice of port to the system, and server_port() reads it back. The
      // server is created and used on the loop's thread only.
      server_ = std::make_unique<TServer>(
          loop_.base(),
          [this](TCustom&, std::uint16_t type, ByteView body, TSession& session) {
            OnMessage(type, body, session);
            return 0;
          },
          0, "127.0.0.1");
      ASSERT_EQ(server_->Listen(), 0);
    });
  }
  void TearDown() override {
    // The server goes first, on its own thread, then the sink; any sink call in between sees
    // server_ empty.
    loop_.Run([this] { server_.reset(); });
    SetLogSink(nullptr);
  }

  // Records every dispatched message, then acts like the relay: log lines and session start and
  // end events go to the log, and commands are echoed.
  void OnMessage(std::uint16_t type, ByteView body, TSession& session) {
    {
      std::lock_guard lock(mutex_);
      received_.push_back({type, std::string(body.begin(), body.end()), session.serial()});
      cv_.notify_all();
    }
    veloctrlproto::TConStatus status;
    switch (type) {
      case kLogLine:
        LogLine(LogClass::Information, LogLineText(body));
        break;
      case kConnected:
        DecodeMessage(status, body);
        LogLine(LogClass::Information, FormatText("* CONNECT: %s", status.url().c_str()));
        break;
      case kEnded:
        DecodeMessage(status, body);
        LogLine(LogClass::Information, FormatText("* DONE: %s => (%d) %s", status.url().c_str(),
                                                  status.code(), status.text().c_str()));
        break;
      case kCommand:
        // The echo goes back by serial, so only the sending session gets it.
        server_->SendToSession(body, session.serial());  // echo
        break;
    }
  }

  bool WaitForLog(const std::string& line) {
    return WaitUntil(mutex_, cv_, [&] { return std::find(log_.begin(), log_.end(), line) != log_.end(); });
  }
  bool WaitForLogPrefix(const std::string& prefix) {
    return WaitUntil(mutex_, cv_, [&] {
      return std::any_of(log_.begin(), log_.end(),
                         [&](const std::string& l) { return l.starts_with(prefix); });
    });
  }
  // Returns a copy made under the lock, so callers can use it without holding mutex_.
  std::vector<Received> ReceivedOfType(std::uint16_t type) {
    std::lock_guard lock(mutex_);
    std::vector<Received> out;
    for (const auto& r : received_) {
      if (r.type == type) out.push_back(r);
    }
    return out;
  }

  // Connects and reads the client's own connect line and the greeting.
  void Connect(TControlClient& client) {
    ASSERT_TRUE(client.Connect("127.0.0.1", server_port(), kWaitMs)) << client.error();
    const auto connect_line = client.Receive(kWaitMs);
    ASSERT_TRUE(connect_line);
    ASSERT_EQ(connect_line->type, kLogLine);
    EXPECT_EQ(LogLineText(connect_line->body), "* CONNECT: " + UrlOf(client));
    const auto greeting = client.Receive(kWaitMs);
    ASSERT_TRUE(greeting);
    ASSERT_EQ(greeting->type, kGreeting);
    veloctrlproto::TSessionStatus status;
    ASSERT_TRUE(DecodeMessage(status, greeting->body));
    EXPECT_EQ(status.code(), 0);
    EXPECT_EQ(status.version(), "0.0.0");
    const int id = std::stoi(status.session_id());
    EXPECT_TRUE(id >= 0 && id <= 32767) << id;
  }
  // Built from the client's local port, so it matches the URL the server writes in its CONNECT and
  // DONE lines.
  static std::string UrlOf(const TControlClient& client) {
    return "raw://127.0.0.1:" + std::to_string(LocalPort(client.socket()));
  }
  std::uint16_t server_port() {
    return loop_.Run([this] { return server_->port(); });
  }
  // A complete command, so dereferencing the built frame is sound.
  static Bytes CommandFrame(const std::string& text) {
    udpsproto::TCommand command;
    command.set_command(1);
    command.set_text(text);
    return *BuildMessageFrame(kCommand, command);
  }
  static std::string ReplyText(const TControlClient::Message& message) {
    udpsproto::TCommand command;
    DecodeMessage(command, message.body);
    return command.text();
  }

  // Declared first so it is destroyed last, after the members its thread may touch.
  LoopThread loop_;
  std::unique_ptr<TServer> server_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> log_;
  std::vector<Received> received_;
};

TEST_F(ServerTest, ClientIsGreetedAndSeesEveryLogLine) {
  TControlClient first;
  Connect(first);
  TControlClient second;
  Connect(second);
  // The first client sees the second one arrive, then a line of the log.
  loop_.Run([] { LogLine(LogClass::Information, "hello %s"); });
  // The first client also receives the second client's CONNECT line, before the hello line.
  const auto arrival = first.Receive(kWaitMs);
  ASSERT_TRUE(arrival);
  EXPECT_EQ(LogLineText(arrival->body), "* CONNECT: " + UrlOf(second));
  for (auto* client : {&first, &second}) {
    const auto line = client->Receive(kWaitMs);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->type, kLogLine);
    // The broadcast body keeps the terminating zero, 9 bytes for "hello %s".
    EXPECT_EQ(line->body, Bytes(AsBytes(std::string_view("hello %s\0", 9)).begin(),
                                AsBytes(std::string_view("hello %s\0", 9)).end()));
  }
  EXPECT_EQ(loop_.Run([this] { return server_->session_count(); }), 2u);
}

TEST_F(ServerTest, FramesAreDeliveredWholeHoweverTheyArrive) {
  TControlClient client;
  Connect(client);
  const Bytes one = CommandFrame("one");
  const Bytes two = CommandFrame("two");
  Bytes both = one;
  both.insert(both.end(), two.begin(), two.end());
  ASSERT_TRUE(client.SendRaw(both));  // two frames in one write
  // One frame a byte at a time.
  const Bytes three = CommandFrame(std::string(2000, '3'));
  // Pieces grow with i: i = 0 sends 1 byte, i = 1 sends 2, i = 3 sends 4, i = 7 sends 8. Past 700
  // the modulo makes them small again.
  for (std::size_t i = 0; i < three.size(); i += 1 + i % 700) {
    ASSERT_TRUE(
        client.SendRaw(ByteView(three).subspan(i, std::min<std::size_t>(1 + i % 700, three.size() - i))));
  }
  for (const std::string& expected : std::vector<std::string>{"one", "two", std::string(2000, '3')}) {
    const auto reply = client.Receive(kWaitMs);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->type, kCommand);
    EXPECT_EQ(ReplyText(*reply), expected);
  }
  EXPECT_EQ(ReceivedOfType(kCommand).size(), 3u);
  // After the large frame the session's buffer is back to its first size.
  const std::uint64_t serial = ReceivedOfType(kCommand).back().serial;
  // The large frame must not leave the session's buffer large.
  EXPECT_EQ(loop_.Run([&] { return server_->FindSession(serial)->receive_buffer_capacity(); }),
            TFrameReceiver::kInitialBuffer);
}

TEST_F(ServerTest, ABrokenFrameEndsTheSessionAndNothingAfterItIsRead) {
  struct Case {
    const char* name;
    std::function<void(Bytes&)> spoil;
  };
  const Case cases[] = {
      {"start byte 0x24", [](Bytes& frame) { frame[0] = 0x24; }},
      {"wrong crc", [](Bytes& frame) { frame.back() ^= 0xFF; }},
  };
  // Each case uses a fresh client, since the broken frame ends the session.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TControlClient client;
    Connect(client);
    Bytes stream = CommandFrame("bad");
    c.spoil(stream);
    const Bytes good = CommandFrame("after");
    stream.insert(stream.end(), good.begin(), good.end());
    ASSERT_TRUE(client.SendRaw(stream));
    ASSERT_TRUE(WaitForLog("* DONE: " + UrlOf(client) + " => (0) Connection closed"));
    // Reads whatever is left until receiving fails because the connection is closed.
    while (client.Receive(kWaitMs)) {
    }
    EXPECT_TRUE(client.closed());
    EXPECT_TRUE(ReceivedOfType(kCommand).empty());
  }
}

TEST_F(ServerTest, RepliesNeverReachASessionThatDidNotAsk) {
  auto asking = std::make_unique<TControlClient>();
  Connect(*asking);
  ASSERT_TRUE(asking->SendRaw(CommandFrame("question")));
  ASSERT_TRUE(asking->Receive(kWaitMs));
  const std::uint64_t asked = ReceivedOfType(kCommand).at(0).serial;
  const std::string url = UrlOf(*asking);
  // Destroying the client closes its connection; the server logs code 1, closed by the remote
  // host.
  asking.reset();
  ASSERT_TRUE(WaitForLog("* DONE: " + url + " => (1) Connection closed by remote host"));

  // A new session, quite possibly in the ended one's memory.
  TControlClient newer;
  Connect(newer);
  udpsproto::TCommand late;
  late.set_command(1);
  late.set_text("late reply");
  udpsproto::TCommand own;
  own.set_command(1);
  own.set_text("own reply");
  const auto [late_result, own_result] = loop_.Run([&] {
    // The last dispatched message is newer's connect event, so its serial is newer's.
    const std::uint64_t newest = std::prev(received_.end())->serial;  // newer's connect event
    return std::pair(server_->SendToSession(late, asked), server_->SendToSession(own, newest));
  });
  // A serial of an ended session gets -1 even if a new session reuses its memory; the live session
  // gets a positive result.
  EXPECT_EQ(late_result, -1);
  EXPECT_GT(own_result, 0);
  const auto reply = newer.Receive(kWaitMs);
  ASSERT_TRUE(reply);
  EXPECT_EQ(ReplyText(*reply), "own reply");

  udpsproto::TCommand incomplete;
  incomplete.set_command(2);
  incomplete.add_device();  // no mac
  // An incomplete message is refused with -1 before anything is sent.
  EXPECT_EQ(loop_.Run([&] { return server_->SendToSession(incomplete, received_.back().serial); }), -1);
}

TEST_F(ServerTest, AClientThatNeverReadsIsDroppedAndOthersGetEverything) {
  // A 256 KiB queue fills well within the 64 MiB sent below.
  loop_.Run([this] { server_->set_send_queue_limit(256 * 1024); });
  TControlClient stalled;
  Connect(stalled);
  const std::string stalled_url = UrlOf(stalled);
  TControlClient reader;
  Connect(reader);

  std::atomic<int> lines_read{0};
  std::atomic<bool> in_order{true};
  std::atomic<bool> reader_ended{false};
  // The reader expects numbered lines in order, skipping CONNECT and DONE lines and warnings by
  // not counting them. It stops on "last" or a failed receive; Ended sets reader_ended on every
  // return.
  std::thread drain([&] {
    struct Ended {
      std::atomic<bool>& flag;
      ~Ended() { flag = true; }
    } ended{reader_ended};
    for (int expected = 0;; ++expected) {
      auto message = reader.Receive(kWaitMs);
      if (!message) return;
      const auto text = LogLineText(message->body);
      if (text == "last") return;
      if (text.starts_with("* ") || text.starts_with("WARNING")) {
        --expected;
        continue;
      }
      if (text != std::to_string(expected) + std::string(1000, '.')) in_order = false;
      ++lines_read;
    }
  });
  int sent = 0;
  const std::string padding(1000, '.');
  bool dropped = false;
  // Up to 64 MiB, in batches the reader drains before the next one.
  for (int batch = 0; batch < 640 && !dropped; ++batch) {
    loop_.Run([&] {
      for (int i = 0; i < 100; ++i, ++sent) LogLine(LogClass::Information, std::to_string(sent) + padding);
    });
    while (lines_read < sent && in_order && !reader_ended) std::this_thread::yield();
    std::lock_guard lock(mutex_);
    dropped = std::any_of(log_.begin(), log_.end(), [&](const std::string& l) {
      return l.starts_with("WARNING: Client " + stalled_url + " does not read");
    });
  }
  loop_.Run([] { LogLine(LogClass::Information, "last"); });
  drain.join();
  EXPECT_TRUE(dropped);
  EXPECT_TRUE(in_order);
  EXPECT_EQ(lines_read, sent);
  // The dropped client's session ends with code -3.
  EXPECT_TRUE(WaitForLog("* DONE: " + stalled_url + " => (-3) Client does not read (send queue full)"));
  EXPECT_EQ(loop_.Run([this] { return server_->session_count(); }), 1u);
}

TEST_F(ServerTest, AClientThatLeavesItsRepliesUnreadIsNotReadEither) {
  // A 64 MiB limit keeps the stalled client queued instead of dropped.
  loop_.Run([this] { server_->set_send_queue_limit(64 << 20); });  // back-pressure, not a drop
  TControlClient stalled, reader;
  Connect(stalled);
  Connect(reader);
  const int small =
      64 << 10;  // the kernel holds little for it (small, but not so small that draining crawls)
  // A small receive buffer makes the kernel stop taking data for this client sooner.
  setsockopt(stalled.socket(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  // The stalled client connected first, so the first connect event is its own.
  const std::uint64_t stalled_serial = ReceivedOfType(kConnected).front().serial;
  // The reader reads all along, until the echo of its command.
  // It sends its command itself when told, so that only its thread uses it.
  std::atomic<bool> reader_may_send = false;
  // The 50 ms receive lets the thread notice reader_may_send. It ends on its echo, on a failure
  // that is not a timeout, or at the deadline.
  std::jthread reading([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
      if (reader_may_send.exchange(false)) reader.SendRaw(CommandFrame("reader"));
      const auto message = reader.Receive(50);
      if (message && message->type == kCommand) return;
      if (!message && !reader.timed_out()) return;
    }
  });
  // Log lines until the kernel holds no more for it and its queue fills.
  const bool queued = loop_.Run([&] {
    for (int i = 0; i < 20000; ++i) {
      LogLine(LogClass::Information, std::string(1000, 'x'));
      const TSession* session = server_->FindSession(stalled_serial);
      if (session != nullptr && session->queued_bytes() > 0) return true;
    }
    return false;
  });
  ASSERT_TRUE(queued);
  // Its command waits; the reader's, sent after it, is acted on.
  ASSERT_TRUE(stalled.SendRaw(CommandFrame("stalled")));
  reader_may_send = true;
  ASSERT_TRUE(WaitUntil(mutex_, cv_, [&] {
    return std::any_of(received_.begin(), received_.end(),
                       [](const Received& r) { return r.type == kCommand; });
  }));
  reading.join();
  auto commands = ReceivedOfType(kCommand);
  ASSERT_EQ(commands.size(), 1u);
  // The stalled client's command, sent first, was not dispatched while its queue held bytes; the
  // reader's was.
  EXPECT_NE(commands[0].serial, stalled_serial);

  // Once it has read what waited for it, its command is taken.
  std::jthread drain([&] {
    while (auto message = stalled.Receive(kWaitMs))
      if (message->type == kCommand) return;
  });
  ASSERT_TRUE(WaitUntil(mutex_, cv_, [&] {
    return std::count_if(received_.begin(), received_.end(),
                         [](const Received& r) { return r.type == kCommand; }) == 2;
  }));
  drain.join();
  // The stalled client's command is taken only after it has drained its queue.
  EXPECT_EQ(ReceivedOfType(kCommand)[1].serial, stalled_serial);
}

TEST_F(ServerTest, ConnectionsOverTheSessionLimitAreClosedAtOnce) {
  loop_.Run([this] { server_->set_max_sessions(2); });
  TControlClient first, second, third;
  Connect(first);
  Connect(second);
  // The third connection is accepted at TCP level, but the server closes it at once without a
  // greeting.
  ASSERT_TRUE(third.Connect("127.0.0.1", server_port(), kWaitMs));
  EXPECT_FALSE(third.Receive(kWaitMs));
  EXPECT_TRUE(third.closed());
  EXPECT_TRUE(WaitForLog("WARNING: 2 sessions open, connection " + UrlOf(third) + " closed"));
  first.Disconnect();
  // Waiting for the DONE line frees the first slot before the fourth client connects.
  ASSERT_TRUE(WaitForLogPrefix("* DONE: "));
  TControlClient fourth;
  Connect(fourth);
}

TEST_F(ServerTest, AnInactiveClientIsWarnedThenEnded) {
  std::vector<std::pair<int, int>> calls;
  loop_.Run([&] {
    // A 3-second timeout. The callback gets the state and the seconds: first state 2 with 1
    // second, then state 3 with 3 seconds, after which the session ends.
    server_->SetInactivityTimeout(
        3, [&](TSession&, int state, int seconds) { calls.emplace_back(state, seconds); });
  });
  TControlClient client;
  Connect(client);
  const std::string url = UrlOf(client);
  ASSERT_TRUE(WaitForLog("* DONE: " + url + " => (0) Connection closed"));
  EXPECT_EQ(loop_.Run([&] { return calls; }), (std::vector<std::pair<int, int>>{{2, 1}, {3, 3}}));
  std::lock_guard lock(mutex_);
  const auto warned =
      std::find(log_.begin(), log_.end(),
                "WARNING: Client " + url + " is not active, in 1 seconds will be closed by server");
  const auto last_call = std::find(log_.begin(), log_.end(),
                                   "Client " + url + " is not active, in 3 seconds will be terminated");
  // The warning comes before the final line, and the final line was logged.
  EXPECT_TRUE(warned < last_call && last_call != log_.end());
}

TEST_F(ServerTest, RunningOutOfDescriptorsPausesAcceptingInsteadOfSpinning) {
  // The client's socket takes the lowest free descriptor; with the limit right
  // above it the server cannot accept. Nothing between setting the limit and
  // the log line may need a descriptor.
  const sockaddr_in address = Loopback(server_port());
  const std::string error_line = std::string("ERROR on accept: ") + std::strerror(EMFILE);
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit tight = saved;
  // With fd = 7 the limit is 8. Descriptors 0 to 6 are taken, since fd was the lowest free one,
  // and 7 is fd itself, so accept fails with EMFILE.
  tight.rlim_cur = static_cast<rlim_t>(fd) + 1;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  const int connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const bool logged = WaitForLog(error_line);
  // The limit is restored before any assertion, so a failure cannot leave the process short of
  // descriptors.
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_EQ(connected, 0);
  ASSERT_TRUE(logged);

  // Once descriptors are free again the waiting client is taken and greeted.
  ASSERT_TRUE(WaitForLogPrefix("* CONNECT: raw://127.0.0.1:" + std::to_string(LocalPort(fd))));
  close(fd);
  std::lock_guard lock(mutex_);
  // Accepting is paused after an error rather than retried at once, so the error line appears only
  // a few times.
  EXPECT_LT(std::count(log_.begin(), log_.end(), error_line), 10) << "one line per pause, not a flood";
}

TEST_F(ServerTest, ListenReportsAPortInUse) {
  const std::uint16_t taken = server_port();
  const std::size_t lines = [&] {
    std::lock_guard lock(mutex_);
    return log_.size();
  }();
  const auto [result, text] = loop_.Run([&] {
    // A second server on the taken port, with no dispatch callback. Listen returns the negated
    // errno, and the server is destroyed on the loop thread at the end of the lambda.
    TServer second(loop_.base(), nullptr, taken, "127.0.0.1");
    const int rc = second.Listen();
    return std::pair(rc, second.last_error());
  });
  EXPECT_EQ(result, -EADDRINUSE);
  EXPECT_FALSE(text.empty());
  std::lock_guard lock(mutex_);
  EXPECT_EQ(log_.size(), lines + 1) << "only the creation line";
}

}  // namespace
}  // namespace veloctrl
