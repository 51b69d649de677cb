// Single modules of the engine against a scripted device on 127.0.0.1:
// library start count, slots, requests, waits, getters, sends and closing.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

#include "engine_fixture.h"

namespace xmltest {
namespace {

using Module = Engine;

Reply ok(const std::string& body) { return {http_answer(200, body)}; }

// Runs without the fixture so it controls the start count itself. A second velxml_init returns -1
// with 80 in record 0 yet still counts: the first velxml_uninit then fails with 80, and only the
// second stops the library.
TEST(Library, StartCountNestsAndCountRef2ZeroStopsAtOnce) {
  ASSERT_EQ(velxml_init(), 0);
  EXPECT_EQ(velxml_init(), -1);
  EXPECT_EQ(code_of(0), 80);
  EXPECT_EQ(velxml_uninit(), -1);
  EXPECT_EQ(code_of(0), 80);
  EXPECT_EQ(velxml_uninit(), 0);
  EXPECT_EQ(velxml_uninit(), 0);  // already stopped
  // With the library stopped, opening fails.
  EXPECT_EQ(velxml_open("127.0.0.1", 80, nullptr, nullptr), -1);

  ASSERT_EQ(velxml_init(), 0);
  EXPECT_EQ(velxml_init(), -1);
  EXPECT_EQ(velxml_init(), -1);
  // Three starts are undone by one velxml_count_ref2zero, after which a single velxml_uninit stops
  // the library.
  velxml_count_ref2zero();
  EXPECT_EQ(velxml_uninit(), 0);
}

TEST_F(Module, HostOf99CharactersOpensAnd100AreRefused) {
  // A 99-character host is stored and read back whole by velxml_get_module_ex; one more character
  // is refused with 13 left in record 0.
  std::string host(99, 'h');
  int32_t id = velxml_open(host.c_str(), 80, nullptr, nullptr);
  ASSERT_GT(id, 0);
  EXPECT_EQ(velxml_wait_finish(id, VELXML_ACTION_RUNNING, 5), 0);
  char address[16], host_out[VELXML_HOST_MAX];
  int32_t port = 0;
  ASSERT_EQ(velxml_get_module_ex(id, host_out, address, &port), 0);
  EXPECT_EQ(host_out, host);
  EXPECT_EQ(port, 80);
  host += 'h';
  EXPECT_EQ(velxml_open(host.c_str(), 80, nullptr, nullptr), -1);
  EXPECT_EQ(code_of(0), 13);
}

TEST_F(Module, EveryOpenKeepsAFreeSlotInReserveForTheNext) {
  std::vector<int32_t> ids;
  // Ids start at 1 and run up to 98 here, while one more free slot is held back for the next open.
  for (int i = 0; i < VELXML_ID_COUNT_MAX - 2; ++i) {
    int32_t id = open_local(9);
    ASSERT_GT(id, 0) << i;
    ids.push_back(id);
  }
  EXPECT_EQ(ids.front(), 1);
  EXPECT_EQ(ids.back(), 98);
  // The last free slot is taken, but its worker finds none left to reserve:
  // it ends without running.
  int32_t last = velxml_open("127.0.0.1", 9, nullptr, nullptr);
  EXPECT_EQ(last, 99);
  // Slot 99 is given out, but its worker never ran, so requests on it fail with 40.
  EXPECT_EQ(velxml_get_values(last), -1);
  EXPECT_EQ(code_of(last), 40);
  // No slot is free now: velxml_open fails with 18 in record 0.
  EXPECT_EQ(velxml_open("127.0.0.1", 9, nullptr, nullptr), -1);
  EXPECT_EQ(code_of(0), 18);
  // Closed slots are found again.
  ASSERT_EQ(velxml_close(last), 0);
  ASSERT_EQ(velxml_close(50), 0);
  // With 50 and 99 free, the next open gets 50 and keeps 99 in reserve.
  EXPECT_EQ(open_local(9), 50);
  // Ids beyond the table also leave 18 in record 0.
  EXPECT_EQ(velxml_get_values(100), -1);
  EXPECT_EQ(code_of(0), 18);
}

// A name lookup that blocks until the test lets it go, then fails.
struct BlockingLookup {
  // The promises are single-use statics, so this lookup can serve only one test per process.
  static inline std::promise<void> entered, go;
  // Signals that the worker reached the lookup, holds it until `go` is set, then reports failure
  // with -1.
  static int resolve(const char*, char (&)[16]) {
    entered.set_value();
    go.get_future().wait();
    return -1;
  }
};

TEST_F(Module, CloseThatGivesUpKeepsTheSlotAndSilencesTheWorker) {
  // The module's host is resolved through this hook, so its worker blocks inside the lookup.
  vel::xml::set_resolver(BlockingLookup::resolve);
  // Both callbacks count into this, to show the worker stays silent after the close.
  std::atomic<int> callbacks{0};
  velxml_settings settings{};
  settings.callbacks.on_values = [](int32_t, void* user, int32_t, velxml_values*, velxml_values_counts*) {
    ++*static_cast<std::atomic<int>*>(user);
  };
  settings.callbacks.on_connect_error = [](int32_t, void* user, int32_t, vel_error*) {
    ++*static_cast<std::atomic<int>*>(user);
  };
  int32_t stuck = velxml_open("device.lab", 80, &settings, &callbacks);
  // The first open in a fresh library takes slot 1, which the end of the test expects to get back.
  ASSERT_EQ(stuck, 1);
  ASSERT_EQ(velxml_wait_finish(stuck, VELXML_ACTION_RUNNING, 5), 0);
  ASSERT_EQ(velxml_get_values(stuck), 0);
  BlockingLookup::entered.get_future().wait();
  // A waiter blocked on the stuck request, to show the failed close releases it.
  auto waiter =
      std::async(std::launch::async, [stuck] { return velxml_wait_finish(stuck, VELXML_ACTION_VALUES, 60); });
  // Slots 2 to 98 are taken, leaving only 99 in reserve.
  for (int i = 2; i < VELXML_ID_COUNT_MAX - 1; ++i) ASSERT_EQ(open_local(9), i);

  // The worker cannot stop inside the lookup, so the close gives up with 39 and keeps the slot.
  EXPECT_EQ(velxml_close(stuck), -1);
  EXPECT_EQ(code_of(stuck), 39);
  // The waiter returns -1 well before its 60 seconds, released by the close.
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(waiter.get(), -1);
  // Slot 99 was kept in reserve; the closing slot is not free for the next reservation.
  EXPECT_EQ(velxml_open("127.0.0.1", 9, nullptr, nullptr), 99);
  // As when the table is full, the worker of slot 99 finds no reserve and never runs.
  EXPECT_EQ(velxml_get_values(99), -1);
  EXPECT_EQ(code_of(99), 40);
  EXPECT_EQ(velxml_open("127.0.0.1", 9, nullptr, nullptr), -1);
  EXPECT_EQ(code_of(0), 18);

  // The worker ends once its lookup returns; it calls back no more and frees its slot.
  BlockingLookup::go.set_value();
  while (velxml_close(stuck) != 0) std::this_thread::yield();
  // Resets the lookup hook before later tests run.
  vel::xml::set_resolver(nullptr);
  // Neither the lookup's failure nor the values request reached a callback.
  EXPECT_EQ(callbacks, 0);
  // Freeing 99 leaves slot 1 the lowest free, so the next open gets it back.
  ASSERT_EQ(velxml_close(99), 0);
  EXPECT_EQ(open_local(9), stuck);
}

TEST_F(Module, ValuesArriveThroughEveryGetterAndTheCallback) {
  ScriptServer device([](const std::string&) { return ok(values_document); });
  struct Seen {
    std::promise<std::string> name;
    int32_t index = 0;
  } seen;
  velxml_settings settings{};
  // Runs on the module's worker; the promise hands the device name to the test thread.
  settings.callbacks.on_values = [](int32_t, void* user, int32_t index, velxml_values* values,
                                    velxml_values_counts*) {
    auto* s = static_cast<Seen*>(user);
    s->index = index;
    s->name.set_value(values ? values->Root_Agent_DeviceName : "(null)");
  };
  int32_t id = open_local(device.port(), &settings, &seen);
  ASSERT_GT(id, 0);
  ASSERT_EQ(velxml_get_values(id), 0);
  EXPECT_EQ(seen.name.get_future().get(), "Cellar probe");
  // A single module reports index -1 to its callbacks.
  EXPECT_EQ(seen.index, -1);
  ASSERT_EQ(velxml_wait_finish(id, VELXML_ACTION_VALUES, 10), 0);
  // The values GET is a bare request line with no headers.
  EXPECT_EQ(device.requests().at(0), "GET /values.xml HTTP/1.0\r\n\r\n");

  char* text = nullptr;
  int32_t length = 0;
  // This getter hands out the module's own text and length; the _copy variant below fills a caller
  // buffer of VELXML_LENGTH_MAX bytes instead.
  ASSERT_EQ(velxml_get_values_xml(id, &text, &length), 0);
  EXPECT_EQ(std::string(text, length), values_document);
  std::vector<char> copy(VELXML_LENGTH_MAX);
  ASSERT_EQ(velxml_get_values_xml_copy(id, copy.data(), &length), 0);
  EXPECT_STREQ(copy.data(), values_document);

  velxml_values* values = nullptr;
  velxml_values_counts* counts = nullptr;
  // The parsed record and its entry counts: SenSet has two entries, reached by index.
  ASSERT_EQ(velxml_get_values_cache(id, &values, &counts), 0);
  EXPECT_EQ(counts->SenSet, 2);
  EXPECT_STREQ(values->Root_SenSet_Entry_Name[1], "Water");
  EXPECT_GT(values->time, 0);

  std::string path = ::testing::TempDir() + "values_getter.xml";
  // Writes the same document to a file; a path in a missing directory fails with 6.
  ASSERT_EQ(velxml_get_values_to_file(id, path.c_str()), 0);
  std::stringstream file;
  file << std::ifstream(path).rdbuf();
  EXPECT_EQ(file.str(), values_document);
  std::remove(path.c_str());
  EXPECT_EQ(velxml_get_values_to_file(id, "/nonexistent-dir/x.xml"), -1);
  EXPECT_EQ(code_of(id), 6);
}

TEST_F(Module, DeviceAnswersEndInTheirCodes) {
  const std::string valid = "<?xml version=\"1.0\"?><Root><Agent><DeviceName>x</DeviceName></Agent></Root>";
  // Builds a document of exactly `size` bytes by padding spaces between the root tags;
  // sized(20000) fills the 20000-byte area and is refused with 12.
  auto sized = [](std::size_t size) {
    std::string head = "<?xml version=\"1.0\"?><Root>", tail = "</Root>";
    return head + std::string(size - head.size() - tail.size(), ' ') + tail;
  };
  struct Row {
    const char* name;
    Reply reply;
    int32_t code;  // left in the module's record; 0 when the document is readable
    // Code left by the text getter afterward; it can differ, as for the body without a
    // declaration, stored with 0 but refused by the getter with 11.
    int32_t getter_code;
  } rows[] = {
      {"401 fails", {http_answer(401, valid)}, 48, 48},
      {"404 fails", {http_answer(404, valid)}, 51, 51},
      {"500 fails", {http_answer(500, valid)}, 65, 65},
      {"302 is accepted", {http_answer(302, valid)}, 0, 0},
      {"418 is accepted", {http_answer(418, valid)}, 0, 0},
      {"19999 bytes are accepted", {http_answer(200, sized(19999))}, 0, 0},
      {"20000 bytes are refused", {http_answer(200, sized(20000))}, 12, 12},
      {"a body without a declaration is stored", {http_answer(200, "<Root/>")}, 0, 11},
      {"a silent device yields nothing to parse", {"", true}, 45, 45},
      {"a cut body is kept", {http_answer(200, valid.substr(0, 40))}, 0, 0},
  };
  for (const auto& row : rows) {
    // Captures the row by reference; the row outlives the server, which ends with this iteration.
    ScriptServer device([&](const std::string&) { return row.reply; });
    int32_t id = open_local(device.port());
    ASSERT_GT(id, 0);
    ASSERT_EQ(velxml_get_values(id), 0);
    ASSERT_EQ(velxml_wait_finish(id, VELXML_ACTION_VALUES, 10), 0) << row.name;
    EXPECT_EQ(code_of(id), row.code) << row.name;
    char* text = nullptr;
    int32_t length = 0;
    EXPECT_EQ(velxml_get_values_xml(id, &text, &length), row.getter_code ? -1 : 0) << row.name;
    EXPECT_EQ(code_of(id), row.getter_code) << row.name;
    // Each row closes its module before the next row opens one.
    EXPECT_EQ(velxml_close(id), 0);
  }
}

TEST_F(Module, GettersBeforeAnyRequestAndAfterARefusedConnection) {
  // The server is destroyed at the end of this block, so the module's connection to its port is
  // refused, leaving the 28 checked below.
  int closed_port;
  {
    ScriptServer gone([](const std::string&) { return Reply{}; });
    closed_port = gone.port();
  }
  struct Seen {
    std::promise<int32_t> code;
  } seen;
  velxml_settings settings{};
  settings.callbacks.on_connect_error = [](int32_t, void* user, int32_t, vel_error* error) {
    static_cast<Seen*>(user)->code.set_value(error->code);
  };
  int32_t id = open_local(closed_port, &settings, &seen);
  ASSERT_GT(id, 0);
  char* text = nullptr;
  int32_t length = 0;
  // Before any request the getter fails with 1.
  EXPECT_EQ(velxml_get_values_xml(id, &text, &length), -1);
  EXPECT_EQ(code_of(id), 1);
  ASSERT_EQ(velxml_get_values(id), 0);
  // The connect error reaches the callback with 28, and the getter afterward reports the same
  // code.
  EXPECT_EQ(seen.code.get_future().get(), 28);
  ASSERT_EQ(velxml_wait_finish(id, VELXML_ACTION_VALUES, 10), 0);
  EXPECT_EQ(velxml_get_values_xml(id, &text, &length), -1);
  EXPECT_EQ(code_of(id), 28);
}

// The fixture's one-second silence limit is ten readiness passes; with passes of 1000 ms the
// exchange outlasts the one-second wait below.
TEST_F(Module, WaitEndsWithTimeoutWhileTheDeviceStaysSilentAndCloseEndsTheTransfer) {
  vel::xml::set_wait_pass_ms(1000);  // the exchange would last ten seconds
  ScriptServer device([](const std::string&) { return Reply{"", true}; });
  int32_t id = open_local(device.port());
  ASSERT_GT(id, 0);
  ASSERT_EQ(velxml_get_values(id), 0);
  device.wait_requests(1);
  // The wait gives up after its one second and leaves 19 in record 0.
  EXPECT_EQ(velxml_wait_finish(id, VELXML_ACTION_VALUES, 1), -1);
  EXPECT_EQ(code_of(0), 19);
  // The request has not finished, so velxml_finish fails, leaving 1 in record 0.
  EXPECT_EQ(velxml_finish(id, VELXML_ACTION_VALUES), -1);
  EXPECT_EQ(code_of(0), 1);
  // The worker notices the close at its next one-second pass, within the join limit.
  EXPECT_EQ(velxml_close(id), 0);
}

TEST_F(Module, ThirdRequestWhileBusyFailsToPostAndOnlyOnePendingActionRuns) {
  std::atomic<int> answered{0};
  ScriptServer device([&](const std::string&) {
    // Only the first request gets no answer, holding the worker busy while the next two requests
    // are made.
    return answered++ == 0 ? Reply{"", true} : ok(setup_document(""));
  });
  int32_t id = open_local(device.port());
  ASSERT_GT(id, 0);
  ASSERT_EQ(velxml_get_values(id), 0);
  device.wait_requests(1);  // the worker is inside the first exchange
  // A second request while busy is accepted and waits its turn.
  EXPECT_EQ(velxml_get_setup(id), 0);
  // A third returns 0 but leaves 21 in the module's record, and its action never runs, as the last
  // line shows.
  EXPECT_EQ(velxml_load_values(id, values_document, std::strlen(values_document)), 0);
  EXPECT_EQ(code_of(id), 21);
  ASSERT_EQ(velxml_wait_finish(id, VELXML_ACTION_SETUP, 10), 0);
  EXPECT_EQ(velxml_finish(id, VELXML_ACTION_LOAD_VALUES), -1);
}

TEST_F(Module, LoadedDocumentsAreParsedWithoutNetwork) {
  int32_t id = open_local(9);
  ASSERT_GT(id, 0);
  std::string big(VELXML_LENGTH_MAX, ' ');
  // A loaded document of VELXML_LENGTH_MAX bytes is refused with 81, and no load runs.
  EXPECT_EQ(velxml_load_values(id, big.c_str(), VELXML_LENGTH_MAX), -1);
  EXPECT_EQ(code_of(id), 81);
  ASSERT_EQ(velxml_load_values(id, values_document, std::strlen(values_document)), 0);
  ASSERT_EQ(velxml_wait_finish(id, VELXML_ACTION_LOAD_VALUES, 10), 0);
  velxml_values values{};
  velxml_values_counts counts{};
  // The copy variant fills caller-owned records instead of handing out the module's own.
  ASSERT_EQ(velxml_get_values_cache_copy(id, &values, &counts), 0);
  EXPECT_STREQ(values.Root_Agent_Version, "1.4.2");
  EXPECT_EQ(counts.SenSet, 2);

  // An empty setup document ends in 45, the code a silent device leaves too.
  ASSERT_EQ(velxml_load_setup(id, "", 0), 0);
  ASSERT_EQ(velxml_wait_finish(id, VELXML_ACTION_LOAD_SETUP, 10), 0);
  EXPECT_EQ(code_of(id), 45);
}

TEST_F(Module, ParseHooksReplaceOrJudgeTheBuiltInParse) {
  struct Hooks {
    int32_t parse_result;   // returned by on_parse (when it is set)
    int32_t parsed_result;  // written by on_parsed
    std::string seen;       // the device name on_parsed found in the record
  };
  // Each row sets whether on_parse is installed, what each hook returns, the code the module is
  // left with, and the name on_parsed should read.
  struct Row {
    const char* name;
    bool with_parse;
    int32_t parse_result, parsed_result, code;
    const char* seen;
  } rows[] = {
      {"on_parse accepts", true, 0, 0, 0, ""},
      {"on_parse rejects", true, 3, 0, 45, ""},
      {"on_parsed keeps the result", false, 0, 0, 0, "Cellar probe"},
      {"on_parsed fails the parse", false, 0, -1, 45, "Cellar probe"},
  };
  for (const auto& row : rows) {
    Hooks hooks{row.parse_result, row.parsed_result, ""};
    velxml_settings settings{};
    if (row.with_parse)
      settings.callbacks.on_parse = [](int32_t, void* user, char*, int32_t, int32_t kind) {
        // Returns the row's result for values documents and -1 for any other kind.
        return kind == VELXML_KIND_VALUES ? static_cast<Hooks*>(user)->parse_result : -1;
      };
    // With on_parse set, `seen` stays empty in both rows, so on_parse stands in for the built-in
    // parse; a nonzero return from on_parse or a -1 written here ends in 45.
    settings.callbacks.on_parsed = [](int32_t, void* user, char*, int32_t, int32_t, void* record, void*,
                                      int32_t* result) {
      auto* h = static_cast<Hooks*>(user);
      h->seen = static_cast<velxml_values*>(record)->Root_Agent_DeviceName;
      *result = h->parsed_result;
    };
    int32_t id = open_local(9, &settings, &hooks);
    ASSERT_GT(id, 0);
    ASSERT_EQ(velxml_load_values(id, values_document, std::strlen(values_document)), 0);
    ASSERT_EQ(velxml_wait_finish(id, VELXML_ACTION_LOAD_VALUES, 10), 0);
    EXPECT_EQ(code_of(id), row.code) << row.name;
    EXPECT_EQ(hooks.seen, row.seen) << row.name;
    EXPECT_EQ(velxml_close(id), 0);
  }
}

TEST_F(Module, CredentialsAreCheckedUserFirstAndSentWithTheSetupGet) {
  // Names of VELXML_AUTHENTICATE_MAX characters are too long. When both are, the user's code 43 is
  // left, so the user is checked first; a long password alone leaves 42.
  std::string long_name(VELXML_AUTHENTICATE_MAX, 'x');
  struct Row {
    const char* user;
    const char* password;
    int32_t code;
  } rows[] = {{long_name.c_str(), long_name.c_str(), 43},
              {"admin", long_name.c_str(), 42},
              {long_name.c_str(), "pw", 43}};
  ScriptServer device([](const std::string&) { return ok(setup_document("")); });
  int32_t id = open_local(device.port());
  ASSERT_GT(id, 0);
  for (auto row : rows) {
    EXPECT_EQ(velxml_authenticate_get(id, row.user, row.password), -1);
    EXPECT_EQ(code_of(id), row.code);
  }
  // Accepted credentials are added to the setup GET as a Basic Authorization line.
  ASSERT_EQ(velxml_authenticate_get(id, "admin", "secret"), 0);
  ASSERT_EQ(velxml_get_setup(id), 0);
  ASSERT_EQ(velxml_wait_finish(id, VELXML_ACTION_SETUP, 10), 0);
  EXPECT_EQ(device.requests().at(0),
            "GET /setup.xml HTTP/1.0\r\nAuthorization: Basic YWRtaW46c2VjcmV0\r\n\r\n");
}

TEST_F(Module, SetupPostIsNormalisedAuthorisedAndItsAnswerParsed) {
  ScriptServer device([](const std::string&) { return ok(setup_document("")); });
  struct Seen {
    std::promise<std::string> name;  // of the first send
    int sends = 0;
  } seen;
  velxml_settings settings{};
  settings.callbacks.on_send_setup = [](int32_t, void* user, int32_t, velxml_setup* setup,
                                        velxml_setup_counts*) {
    auto* seen = static_cast<Seen*>(user);
    // Only the first send resolves the promise, since a promise can be set once; later sends are
    // only counted.
    if (seen->sends++ == 0) seen->name.set_value(setup ? setup->Root_Network_Name : "(null)");
  };
  int32_t id = open_local(device.port(), &settings, &seen);
  ASSERT_GT(id, 0);
  // Credentials set with velxml_authenticate_set go on the setup POST.
  ASSERT_EQ(velxml_authenticate_set(id, "admin", "pw"), 0);
  std::string document =
      "<?xml version=\"1.0\"?><Root><Agent><Version>1</Version></Agent>"
      "<SnmpTraps><Entry><Community>public</Community><Idx>1</Idx></Entry></SnmpTraps></Root>";
  ASSERT_EQ(velxml_send_setup_xml(id, document.c_str(), document.size()), 0);
  ASSERT_EQ(velxml_wait_finish(id, VELXML_ACTION_SEND, 10), 0);
  // The callback is given the device's parsed answer, not the document sent.
  EXPECT_EQ(seen.name.get_future().get(), "cellar");

  std::string request = device.requests().at(0);
  // The body starts after the blank line; the Content-Length header must equal its size.
  std::size_t body = request.find("\r\n\r\n") + 4;
  EXPECT_EQ(request.rfind("POST /setup.xml HTTP/1.0\r\nAuthorization: Basic YWRtaW46cHc=\r\n"
                          "Content-Type: text/xml\r\nContent-Length: " +
                              std::to_string(request.size() - body) + "\r\n\r\n",
                          0),
            0u)
      << request;
  // The sent body is rebuilt: the Agent section is left out and each trap entry begins with its
  // Idx on its own line.
  EXPECT_EQ(request.find("<Agent>"), std::string::npos);
  EXPECT_NE(request.find("<Entry>\n<Idx>1</Idx>"), std::string::npos) << request;
  velxml_setup* setup = nullptr;
  velxml_setup_counts* counts = nullptr;
  ASSERT_EQ(velxml_get_setup_cache(id, &setup, &counts), 0);
  // The answer to the POST is also cached as the module's setup.
  EXPECT_STREQ(setup->Root_Network_IPAddr, "10.0.0.5");

  // The size is a hint: the document is taken to its end, up to 1024 characters past it.
  ASSERT_EQ(velxml_send_setup_xml(id, document.c_str(), 0), 0);
  ASSERT_EQ(velxml_wait_finish(id, VELXML_ACTION_SEND, 10), 0);
  EXPECT_NE(device.requests().at(1).find("<Community>public</Community>"), std::string::npos);
}

TEST_F(Module, SetupPostLargerThanItsAreaIsRefusedBeforeSending) {
  ScriptServer device([](const std::string&) { return ok(setup_document("")); });
  int32_t id = open_local(device.port());
  ASSERT_GT(id, 0);
  std::string head = "<?xml version=\"1.0\"?><Root><Email><Message>", tail = "</Message></Email></Root>";
  // A 19950-byte document plus the POST head does not fit the 20000-byte request area, so the send
  // is refused with 12 before any connection.
  std::string document = head + std::string(19950 - head.size() - tail.size(), 'm') + tail;
  EXPECT_EQ(velxml_send_setup_xml(id, document.c_str(), document.size()), -1);
  EXPECT_EQ(code_of(id), 12);
  // No send action was started, and the device received nothing.
  EXPECT_EQ(velxml_finish(id, VELXML_ACTION_SEND), -1);
  EXPECT_TRUE(device.requests().empty());
}

TEST_F(Module, SnmpManagerIsSetAndReadBack) {
  const std::string trap =
      "<Entry><Idx>1</Idx><Community>public</Community><IPaddr>10.1.2.3</IPaddr><Port>162</Port><E>1</E></"
      "Entry>";
  std::atomic<bool> with_trap{true};
  // The answer includes a trap entry only while with_trap is set.
  ScriptServer device([&](const std::string&) { return ok(setup_document(with_trap ? trap : "")); });
  int32_t id = open_local(device.port());
  ASSERT_GT(id, 0);
  // Setting the manager runs as a send action; its POST body starts with the SnmpTraps document.
  ASSERT_EQ(velxml_set_snmp_manager(id, "10.1.2.3", 162), 0);
  ASSERT_EQ(velxml_wait_finish(id, VELXML_ACTION_SEND, 10), 0);
  EXPECT_NE(
      device.requests().at(0).find("\r\n\r\n<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Root>\n<SnmpTraps>"),
      std::string::npos);

  char address[16] = {};
  int32_t port = 0;
  // Reading it back is a fetch under VELXML_ACTION_SNMP followed by a cache read of address and
  // port.
  ASSERT_EQ(velxml_get_snmp_manager(id), 0);
  ASSERT_EQ(velxml_wait_finish(id, VELXML_ACTION_SNMP, 10), 0);
  ASSERT_EQ(velxml_get_snmp_manager_cache(id, address, &port), 0);
  EXPECT_STREQ(address, "10.1.2.3");
  EXPECT_EQ(port, 162);

  with_trap = false;
  ASSERT_EQ(velxml_get_snmp_manager(id), 0);
  ASSERT_EQ(velxml_wait_finish(id, VELXML_ACTION_SNMP, 10), 0);
  // With no trap entry in the answer, the cache read fails with 14.
  EXPECT_EQ(velxml_get_snmp_manager_cache(id, address, &port), -1);
  EXPECT_EQ(code_of(id), 14);
}

TEST_F(Module, CallbackClosesItsOwnModule) {
  ScriptServer device([](const std::string&) { return ok(values_document); });
  velxml_settings settings{};
  settings.callbacks.on_values = [](int32_t id, void*, int32_t, velxml_values*, velxml_values_counts*) {
    // Closing from inside one of the module's own callbacks uses this separate call.
    velxml_close_for_callback(id);
  };
  int32_t id = open_local(device.port(), &settings);
  ASSERT_GT(id, 0);
  ASSERT_EQ(velxml_get_values(id), 0);
  while (velxml_finish(id, VELXML_ACTION_RUNNING) == 0) std::this_thread::yield();
  // Once the worker stops, the slot acts like one whose worker never ran: requests fail with 40.
  EXPECT_EQ(velxml_get_values(id), -1);
  EXPECT_EQ(code_of(id), 40);
}

}  // namespace
}  // namespace xmltest
