// The UDP setup engine through a relay on the loopback address: the state
// machine, the record list, the refusals and the setup requests it sends.
// Everything goes to 127.0.0.1 (proxy mode), so these run anywhere.

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "engine_internal.h"
#include "engine_state.h"
#include "fake_relay.h"
#include "packet.h"
#include "setup_key.h"
#include "veludps.h"

using namespace std::chrono_literals;
using fixture::device_answer;
using fixture::FakeRelay;

namespace {

// What the engine's callbacks reported, for the test thread to wait on.
struct Events {
  std::mutex mutex;
  std::condition_variable changed;
  int search_done = 0, setup_done = 0, search_errors = 0, setup_errors = 0;
  void* search_context = nullptr;
  void* setup_context = nullptr;
  int finish_seen_in_callback = -2;

  void reset() {
    std::lock_guard lock(mutex);
    search_done = setup_done = search_errors = setup_errors = 0;
    search_context = setup_context = nullptr;
    finish_seen_in_callback = -2;
  }
  template <class Predicate>
  bool wait(Predicate done) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 60s, [&] { return done(*this); });
  }
};
Events events;

void on_search_finished(void* context) {
  // Runs with the engine's lock held: the engine's own calls lock again.
  const int finish = veludps_search_finish();
  std::lock_guard lock(events.mutex);
  ++events.search_done;
  events.search_context = context;
  events.finish_seen_in_callback = finish;
  events.changed.notify_all();
}
void on_setup_finished(void* context) {
  std::lock_guard lock(events.mutex);
  ++events.setup_done;
  events.setup_context = context;
  events.changed.notify_all();
}
void on_search_error(void*, const vel_error*) {
  std::lock_guard lock(events.mutex);
  ++events.search_errors;
  events.changed.notify_all();
}
void on_setup_error(void*, const vel_error*) {
  std::lock_guard lock(events.mutex);
  ++events.setup_errors;
  events.changed.notify_all();
}

void install_callbacks() {
  const veludps_callbacks callbacks{on_search_finished, on_setup_finished, on_search_error, on_setup_error};
  ASSERT_EQ(veludps_callback(&callbacks), 0);
}

std::string error_message() {
  vel_error error{};
  veludps_error(&error);
  return error.message;
}

std::vector<veludps_module> records() {
  std::vector<veludps_module> found(static_cast<size_t>(veludps_count()));
  veludps_rewind();
  for (auto& m : found) EXPECT_EQ(veludps_record_copy(&m), 0);
  return found;
}

int context_a, context_b;

// The finished callbacks run before the worker goes back to sleep; until it
// does, new requests are refused with "Action not success".
void wait_until_idle() {
  for (;;) {
    {
      vel::udps::EngineLock hold;
      if (vel::udps::engine().idle) return;
    }
    std::this_thread::sleep_for(1ms);
  }
}

// One engine per process, started once for every test.
class EngineEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(veludps_init(), 0);
    vel::udps::set_setup_wait(10ms);
  }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

class EngineThroughRelay : public ::testing::Test {
 protected:
  void SetUp() override {
    install_callbacks();
    events.reset();
    wait_until_idle();
    veludps_set_proxy("127.0.0.1", relay.port(), "lab-client");
  }

  // Runs a search answered by the given datagrams; returns the request.
  std::vector<uint8_t> search_answered_by(const std::vector<std::vector<uint8_t>>& answers, int names = 0) {
    events.reset();
    EXPECT_EQ(veludps_search(names, &context_a), 0);
    auto request = relay.receive();
    EXPECT_TRUE(request);
    for (const auto& answer : answers) relay.answer(answer);
    EXPECT_TRUE(events.wait([](Events& e) { return e.search_done + e.search_errors > 0; }));
    return request.value_or(std::vector<uint8_t>{});
  }

  FakeRelay relay;
};

TEST_F(EngineThroughRelay, SearchKeepsValidAnswersFromTheRelayOnceEach) {
  FakeRelay stranger("127.0.0.2");
  const auto first = device_answer(1, {10, 77, 1, 1}, 0x3A, 80);
  const auto extended = device_answer(2, {10, 77, 1, 2}, 0xFB, 80, {2, 3, 'L', 'a', 'b', 0xFF});
  const auto repeat_of_first = device_answer(1, {10, 77, 9, 9}, 0x3A, 80);
  auto wrong_code = device_answer(3, {10, 77, 1, 3}, 0x3A, 80);
  wrong_code[47] ^= 1;
  const std::vector<uint8_t> short_datagram(first.begin(), first.begin() + 47);

  events.reset();
  ASSERT_EQ(veludps_search(0, &context_a), 0);
  const auto request = relay.receive();
  ASSERT_TRUE(request);
  // The answer of a device that is not the relay comes first and is ignored.
  stranger.send_to(relay.sender(), device_answer(4, {10, 77, 1, 4}, 0x3A, 80));
  for (const auto& answer : {first, wrong_code, short_datagram, extended, repeat_of_first})
    relay.answer(answer);
  ASSERT_TRUE(events.wait([](Events& e) { return e.search_done > 0; }));

  EXPECT_EQ(*request, vel::udps::wrap_proxy(1, "lab-client", vel::udps::search_request()));
  EXPECT_EQ(request->size(), 67u);
  EXPECT_EQ(events.search_context, &context_a);
  EXPECT_EQ(events.finish_seen_in_callback, 0);
  EXPECT_EQ(veludps_search_finish(), 0);

  const auto found = records();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_STREQ(found[0].mac, "00:1A:0A:00:00:01");
  EXPECT_STREQ(found[0].ip, "10.77.1.1");  // the first answer of a MAC stays
  EXPECT_STREQ(found[0].firmware, "2.1.5");
  EXPECT_STREQ(found[1].mac, "00:1A:0A:00:00:02");
  EXPECT_STREQ(found[1].name, "Lab");

  // Reading past the end leaves the pointer alone; rewind starts again.
  veludps_module* record = nullptr;
  veludps_rewind();
  ASSERT_EQ(veludps_record(&record), 0);
  ASSERT_EQ(veludps_record(&record), 0);
  veludps_module* const last = record;
  EXPECT_EQ(veludps_record(&record), -1);
  EXPECT_EQ(record, last);
  veludps_rewind();
  ASSERT_EQ(veludps_record(&record), 0);
  EXPECT_STREQ(record->mac, "00:1A:0A:00:00:01");
}

TEST_F(EngineThroughRelay, ARelayGivenByNameAcceptsNoAnswers) {
  veludps_set_proxy("localhost", relay.port(), "lab-client");
  search_answered_by({device_answer(1, {10, 77, 1, 1}, 0x3A, 80)});
  EXPECT_EQ(veludps_count(), 0);
}

// A TCP port of 127.0.0.1 on which nothing listens.
uint16_t closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof local;
  ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
  ::close(fd);
  return ntohs(local.sin_port);
}

TEST_F(EngineThroughRelay, TheThousandAndFirstDeviceEndsTheSearch) {
  // A refused name fetch leaves the worker's error number set; the message
  // below carries the current number and its text like any other failure.
  search_answered_by({device_answer(1, {127, 0, 0, 1}, 0x10, closed_port())}, 1);
  wait_until_idle();
  std::vector<std::vector<uint8_t>> answers;
  for (unsigned n = 0; n < 1001; ++n)
    answers.push_back(device_answer(n, {10, 77, uint8_t(1 + n / 256), uint8_t(n)}, 0x3A, 80));
  search_answered_by(answers);
  EXPECT_EQ(events.search_done, 1);
  EXPECT_EQ(veludps_count(), 1000);
  EXPECT_EQ(veludps_search_finish(), 0);
  vel_error error{};
  veludps_error(&error);
  EXPECT_STREQ(error.message, "Count modules >= MAX_MODULES");
  EXPECT_NE(error.sys_errno, 0);
  EXPECT_STREQ(error.detail, std::strerror(error.sys_errno));
}

TEST_F(EngineThroughRelay, NewRequestsAreRefusedWhileTheWorkerIsBusy) {
  ASSERT_EQ(veludps_search(0, nullptr), 0);
  ASSERT_TRUE(relay.receive());  // the worker has sent: it is collecting now
  veludps_module record{};
  EXPECT_EQ(veludps_search(0, nullptr), -1);
  EXPECT_EQ(error_message(), "Action not success");
  EXPECT_EQ(veludps_setup(&record, 0, nullptr), -1);
  EXPECT_EQ(error_message(), "Action not success");
  EXPECT_EQ(veludps_search_finish(), -1);
  ASSERT_TRUE(events.wait([](Events& e) { return e.search_done > 0; }));
  EXPECT_EQ(veludps_setup_finish(), 0);
}

TEST_F(EngineThroughRelay, RequestsMadeBeforeTheWorkerWakesRunInOnePassSearchFirst) {
  search_answered_by({device_answer(7, {10, 77, 1, 7}, 0x3A, 80)});
  veludps_module device{};
  veludps_rewind();
  ASSERT_EQ(veludps_record_copy(&device), 0);
  events.reset();
  wait_until_idle();
  {
    // Holding the engine's lock keeps the woken worker from starting its pass.
    vel::udps::EngineLock hold;
    ASSERT_EQ(veludps_search(0, &context_a), 0);
    EXPECT_EQ(veludps_search(0, &context_a), -1);
    EXPECT_EQ(error_message(), "Search already run");
    // The semaphore holds one wake-up: unless the worker has taken it already,
    // the setup's post fails, yet its request stays for the same pass.
    if (veludps_setup(&device, 0, &context_b) != 0) {
      EXPECT_EQ(error_message(), "Semaphore post failed");
    }
    EXPECT_EQ(veludps_setup(&device, 0, &context_b), -1);
    EXPECT_EQ(error_message(), "Setup already run");
    veludps_clr_ptr(&context_a);
  }
  const auto search = relay.receive();
  ASSERT_TRUE(search);
  EXPECT_EQ((*search)[0], 1);
  relay.answer(device_answer(7, {10, 77, 1, 7}, 0x3A, 80));
  const auto setup = relay.receive();
  ASSERT_TRUE(setup);
  EXPECT_EQ((*setup)[0], 2);
  ASSERT_TRUE(events.wait([](Events& e) { return e.setup_done > 0; }));
  EXPECT_EQ(events.search_done, 1);
  EXPECT_EQ(events.search_context, nullptr);  // forgotten by veludps_clr_ptr
  EXPECT_EQ(events.setup_context, &context_b);
  EXPECT_EQ(events.setup_errors, 0);
}

// The setup request as the relay receives it: header, then the request.
struct SentSetup {
  std::vector<uint8_t> datagram;
  std::span<const uint8_t> request() const {
    return std::span(datagram).subspan(vel::udps::kProxyHeaderSize);
  }
};

class SetupThroughRelay : public EngineThroughRelay {
 protected:
  // Searches for one device answering `answer`, edits its record and sets it up.
  SentSetup set_up(const std::vector<uint8_t>& answer, void (*edit)(veludps_module&), int names = 0) {
    search_answered_by({answer});
    veludps_module device{};
    veludps_rewind();
    EXPECT_EQ(veludps_record_copy(&device), 0);
    edit(device);
    events.reset();
    wait_until_idle();
    EXPECT_EQ(veludps_setup(&device, names, &context_b), 0);
    auto sent = relay.receive();
    EXPECT_TRUE(sent);
    EXPECT_TRUE(events.wait([](Events& e) { return e.setup_done > 0; }));
    return {sent.value_or(std::vector<uint8_t>(67, 0))};
  }
};

TEST_F(SetupThroughRelay, CarriesTheCallersSettingsAndTheDevicesOwnBytes) {
  const auto sent = set_up(device_answer(1, {10, 77, 1, 1}, 0x3A, 80), [](veludps_module& m) {
    std::strcpy(m.ip, "10.77.200.5");
    std::strcpy(m.gateway, "10.77.0.254");
    m.port = 0x1234;
    m.tea_enabled = 1;
    m.dhcp_supported = 0;  // a capability: the device's own bit is sent
    m.type_byte = 0x10;    // ignored: the device's bytes are sent
    m.version_byte = 0x99;
    m.reserved_byte = 0;
    std::memset(m.device_block, 0xEE, 8);
  });
  const auto r = sent.request();
  ASSERT_EQ(sent.datagram.size(), 67u);
  EXPECT_EQ(sent.datagram[0], 2);
  EXPECT_EQ(vel::udps::crc16_xmodem(r), sent.datagram[17] | sent.datagram[18] << 8);
  const std::vector<uint8_t> mac(r.begin(), r.begin() + 6), ip(r.begin() + 6, r.begin() + 10),
      gateway(r.begin() + 24, r.begin() + 28), block(r.begin() + 32, r.begin() + 40);
  EXPECT_EQ(mac, (std::vector<uint8_t>{0x00, 0x1A, 0x0A, 0x00, 0x00, 0x01}));
  EXPECT_EQ(ip, (std::vector<uint8_t>{10, 77, 200, 5}));
  EXPECT_EQ(gateway, (std::vector<uint8_t>{10, 77, 0, 254}));
  EXPECT_EQ(r[22], 0x15);
  EXPECT_EQ(r[23], 0x3A);
  EXPECT_EQ(r[28], 0x08 | 0x01);  // DHCP supported as reported, TEA switched on
  EXPECT_EQ(r[29], 0x5A);
  EXPECT_EQ(r[30], 0x12);
  EXPECT_EQ(r[31], 0x34);
  EXPECT_EQ(block, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_TRUE(vel::udps::answer_valid(r, vel::udps::default_search_key()));
  EXPECT_EQ(events.setup_context, &context_b);
  EXPECT_EQ(events.setup_errors, 0);
}

TEST_F(SetupThroughRelay, AnExtendedDeviceGetsItsNameInTheRequest) {
  const auto sent = set_up(device_answer(2, {10, 77, 1, 2}, 0xFB, 80),
                           [](veludps_module& m) { std::strcpy(m.name, "Lab"); });
  ASSERT_EQ(sent.datagram.size(), 73u);
  EXPECT_EQ(std::vector<uint8_t>(sent.datagram.begin() + 67, sent.datagram.end()),
            (std::vector<uint8_t>{2, 3, 'L', 'a', 'b', 0xFF}));
  EXPECT_EQ(vel::udps::crc16_xmodem(sent.request()), sent.datagram[17] | sent.datagram[18] << 8);
}

TEST_F(SetupThroughRelay, ADeviceDemandingAuthorisationGetsTheLoginKey) {
  ASSERT_EQ(veludps_setup_keys_from_login("admin", "secret"), 0);
  const auto sent = set_up(device_answer(3, {10, 77, 1, 3}, 0xFB, 80, {1, 1, 0x01, 0xFF}),
                           [](veludps_module& m) { std::strcpy(m.ip, "10.77.200.6"); });
  EXPECT_TRUE(vel::udps::answer_valid(sent.request(), vel::udps::setup_key_from_login("adminsecret")));
  EXPECT_FALSE(vel::udps::answer_valid(sent.request(), vel::udps::setup_key_from_login("adminsecreT")));
  EXPECT_FALSE(vel::udps::answer_valid(sent.request(), vel::udps::default_search_key()));
}

TEST_F(SetupThroughRelay, AnAddressThatIsNotDottedDecimalIsRefusedAndNothingIsSent) {
  search_answered_by({device_answer(1, {10, 77, 1, 1}, 0x3A, 80)});
  veludps_module device{};
  veludps_rewind();
  ASSERT_EQ(veludps_record_copy(&device), 0);
  struct Case {
    char (veludps_module::*field)[16];
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {&veludps_module::ip, "192.168.001.010", "Address not valid: ip"},  // octal elsewhere
      {&veludps_module::mask, "255.255.255", "Address not valid: mask"},
      {&veludps_module::filter_ip, "", "Address not valid: filter_ip"},
      {&veludps_module::filter_mask, "0x0.0.0.0", "Address not valid: filter_mask"},
      {&veludps_module::gateway, "10.77.0.256", "Address not valid: gateway"},
  };
  wait_until_idle();
  for (const Case& c : cases) {
    veludps_module edited = device;
    std::strcpy(edited.*c.field, c.text);
    EXPECT_EQ(veludps_setup(&edited, 0, &context_b), -1) << c.text;
    EXPECT_EQ(error_message(), c.message);
    EXPECT_EQ(veludps_setup_finish(), 0);
  }
  EXPECT_FALSE(relay.receive(200ms));
}

TEST_F(SetupThroughRelay, ADeviceMissingFromTheListIsNotSetUp) {
  search_answered_by({device_answer(1, {10, 77, 1, 1}, 0x3A, 80)});
  veludps_module stranger{};
  veludps_rewind();
  ASSERT_EQ(veludps_record_copy(&stranger), 0);
  std::strcpy(stranger.mac, "00:1A:0A:00:FF:FF");
  events.reset();
  wait_until_idle();
  ASSERT_EQ(veludps_setup(&stranger, 0, &context_b), 0);
  ASSERT_TRUE(events.wait([](Events& e) { return e.setup_done > 0; }));
  EXPECT_EQ(events.setup_errors, 1);
  EXPECT_EQ(error_message(), "Module not exist");
  EXPECT_FALSE(relay.receive(0ms));  // nothing was sent
}

TEST(SetupKeyFromLogin, WordsOfTheDigestInReverseOrder) {
  // MD5("") = d41d8cd9 8f00b204 e9800998 ecf8427e
  const auto empty = vel::udps::setup_key_from_login("");
  EXPECT_EQ(empty.k0, 0xecf8427eu);
  EXPECT_EQ(empty.k1, 0xe9800998u);
  EXPECT_EQ(empty.k2, 0x8f00b204u);
  EXPECT_EQ(empty.k3, 0xd41d8cd9u);
  EXPECT_EQ(empty.delta, 0x9E3779B9u);
  // MD5("abc") = 90015098 3cd24fb0 d6963f7d 28e17f72
  const auto abc = vel::udps::setup_key_from_login("abc");
  EXPECT_EQ(abc.k0, 0x28e17f72u);
  EXPECT_EQ(abc.k3, 0x90015098u);
}

// Runs last: it ends the engine the other tests share.
TEST(EngineLifecycle, InitTwiceIsRefusedAndClearsCallbacksUninitLetsItStartAgain) {
  install_callbacks();
  EXPECT_EQ(veludps_init(), -1);
  EXPECT_EQ(error_message(), "Init already run");
  EXPECT_EQ(vel::udps::engine().callbacks.search_finished, nullptr);

  ASSERT_EQ(veludps_uninit(), 0);
  veludps_module device{};
  EXPECT_EQ(veludps_search(0, nullptr), -1);
  EXPECT_EQ(error_message(), "Thread not run");
  EXPECT_EQ(veludps_setup(&device, 0, nullptr), -1);
  EXPECT_EQ(error_message(), "Thread not run");
  // The worker ends on its own time; until then init is refused.
  for (int tries = 0; veludps_init() != 0; ++tries) {
    ASSERT_EQ(error_message(), "Init already run");
    ASSERT_LT(tries, 1000);
    std::this_thread::sleep_for(10ms);
  }
  // A search right after init stays pending: the new worker's first pass
  // must not mark it finished.
  FakeRelay relay;
  veludps_set_proxy("127.0.0.1", relay.port(), "again");
  ASSERT_EQ(veludps_search(0, nullptr), 0);
  EXPECT_EQ(veludps_search_finish(), -1);
  EXPECT_TRUE(relay.receive());
  EXPECT_EQ(veludps_search_finish(), -1);
}

}  // namespace
