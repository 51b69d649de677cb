// The device component against scripted devices on 127.0.0.1, with the
// test's own owner thread: a queue the test drains.
#include "zuduv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "script_server.h"

namespace veloapi {
namespace {

using xmltest::Reply;
using xmltest::ScriptServer;

// Plays the window's owner thread. Post queues each message under a lock and wakes the waiter.
// DeliverNext then hands the messages to TZuDuv::Deliver on the test thread, in the order they
// arrived.
class QueueThread : public TOwnerThread {
 public:
  void Post(TZuDuvMessage message) override {
    std::lock_guard hold(lock_);
    queue_.push_back(std::move(message));
    posted_.notify_all();
  }
  // Delivers the next message; false when none came within five seconds.
  bool DeliverNext() {
    std::unique_lock hold(lock_);
    // The wait uses a predicate, so it returns at once when a message is already queued and is not
    // fooled by a spurious wakeup.
    if (!posted_.wait_for(hold, std::chrono::seconds(5), [&] { return !queue_.empty(); })) return false;
    TZuDuvMessage message = std::move(queue_.front());
    queue_.pop_front();
    // The lock is released before delivery, so a handler whose work posts another message does not
    // block on lock_.
    hold.unlock();
    TZuDuv::Deliver(std::move(message));
    return true;
  }

 private:
  std::mutex lock_;
  std::condition_variable posted_;
  std::deque<TZuDuvMessage> queue_;
};

// The window side: records every event it sees.
struct Form {
  // Events are kept in arrival order, such as "connected 3" with the state number or "error 3"
  // with the error kind.
  std::vector<std::string> seen;
  TSdkErrorEventArgs error;
  TZuDuvSetupEventArgs setup;
  void OnOpened(TSdkSimpleEventArgs&) { seen.push_back("opened"); }
  void OnClosed(TSdkSimpleEventArgs&) { seen.push_back("closed"); }
  void OnPosted(TSdkSimpleEventArgs&) { seen.push_back("posted"); }
  void OnConnected(TZuDuvConnectedEventArgs& args) {
    seen.push_back("connected " + std::to_string(args.State));
  }
  // The fields are copied, because the arguments are freed once delivery ends, as the payload test
  // below shows.
  void OnSetup(TZuDuvSetupEventArgs& args) {
    seen.push_back("setup");
    setup.Address = args.Address;
    setup.Port = args.Port;
    setup.State = args.State;
    setup.Counts = args.Counts;
  }
  void OnSent(TZuDuvSetupEventArgs& args) {
    seen.push_back("sent");
    setup.State = args.State;
  }
  void OnError(TSdkErrorEventArgs& args) {
    seen.push_back("error " + std::to_string(args.Kind));
    error.Kind = args.Kind;
    error.Code = args.Code;
    error.Message = args.Message;
  }
};

// The two SenSet entries, IDs 1 and 2, become the sensors that the upload filter keeps.
const std::string setup_document =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Root>\n<Agent><DeviceName>Cellar</DeviceName></Agent>\n"
    "<SenSet><Entry><Name>Air</Name><ID>1</ID></Entry><Entry><Name>Water</Name><ID>2</ID></Entry></SenSet>\n"
    "</Root>\n";

// Every request, GET or POST, is answered with status 200 and setup_document.
Reply Device(const std::string&) { return {xmltest::http_answer(200, setup_document)}; }

class Component : public ::testing::Test {
 protected:
  // Every event handler is bound to form, so each event becomes an entry in form.seen.
  void Install(TZuDuv& component) {
    component.Opened = MakeHandler(&form, &Form::OnOpened);
    component.Closed = MakeHandler(&form, &Form::OnClosed);
    component.RequestPosted = MakeHandler(&form, &Form::OnPosted);
    component.Connected = MakeHandler(&form, &Form::OnConnected);
    component.SetupReceived = MakeHandler(&form, &Form::OnSetup);
    component.SetupSent = MakeHandler(&form, &Form::OnSent);
    component.Error = MakeHandler(&form, &Form::OnError);
  }
  void OpenOn(TZuDuv& component, const ScriptServer& device) {
    component.Host = "127.0.0.1";
    component.Port = device.port();
    Install(component);
    ASSERT_EQ(component.Open(), 0);
    ASSERT_EQ(component.State(), 1);
  }
  // Delivers messages until an event other than a connection reaches the form.
  std::string NextEvent() {
    for (;;) {
      std::size_t before = form.seen.size();
      if (!owner.DeliverNext()) return "nothing";
      // rfind with position 0 is a prefix test, so connection events are skipped and delivery goes
      // on.
      if (form.seen.size() > before && form.seen.back().rfind("connected", 0) != 0) return form.seen.back();
    }
  }
  // Fetches the device's setup and delivers its event.
  void FetchSetup(TZuDuv& component) {
    // GetSetup only starts the request; the setup event comes later through the owner queue.
    ASSERT_EQ(component.GetSetup(), 0);
    ASSERT_EQ(NextEvent(), "setup");
  }
  std::string TempFile(const std::string& name, const std::string& content) {
    std::string path = (std::filesystem::path(::testing::TempDir()) / name).string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  // The body of the last POST the device received.
  static std::string LastPost(ScriptServer& device) {
    // Walks back from the newest request, so the most recent POST is returned, or an empty string
    // when there is none.
    for (auto requests = device.requests(); !requests.empty(); requests.pop_back())
      if (requests.back().rfind("POST", 0) == 0) return requests.back();
    return "";
  }

  QueueThread owner;
  Form form;
};

// Whether `post` holds `document`, its references written out or decoded
// (names with markup characters only get through when they were escaped).
bool Carries(const std::string& post, std::string document) {
  // The references are decoded in list order, so "&amp;lt;" becomes "&lt;" and not "<". A post
  // then matches if it holds either form.
  if (post.find(document) != std::string::npos) return true;
  for (auto [reference, character] :
       {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}})
    for (std::size_t at; (at = document.find(reference)) != std::string::npos;)
      document.replace(at, std::strlen(reference), character);
  return post.find(document) != std::string::npos;
}

// Whether the XML library runs: only then does a module open.
bool LibraryRuns() {
  // The returned id is only checked for failure and is then closed again at once.
  int32_t id = velxml_open("127.0.0.1", 9, nullptr, nullptr);
  if (id < 0) return false;
  velxml_close(id);
  return true;
}

TEST_F(Component, DownloadsTheSetupAndSavesItToAFile) {
  ScriptServer device(Device);
  TZuDuv component(owner);
  OpenOn(component, device);
  EXPECT_EQ(component.Open(), -2);  // one open at a time, and no event for it
  FetchSetup(component);
  // A setup fetch brings opened, posted, a connection event with state 3, and then setup. After
  // that, State is back to 1.
  EXPECT_EQ(form.seen, (std::vector<std::string>{"opened", "posted", "connected 3", "setup"}));
  EXPECT_EQ(form.setup.Address, "127.0.0.1");
  EXPECT_EQ(form.setup.Port, device.port());
  EXPECT_EQ(form.setup.State, 3);
  EXPECT_EQ(form.setup.Counts.SenSet, 2);
  EXPECT_EQ(component.State(), 1);

  std::string path = TempFile("saved.xml", "");
  // The saved file must match, byte for byte, what the device served.
  ASSERT_EQ(component.SaveSetupToFile(path), 0);
  std::ifstream saved(path, std::ios::binary);
  std::stringstream content;
  content << saved.rdbuf();
  EXPECT_EQ(content.str(), setup_document);

  EXPECT_EQ(component.Close(), 0);
  EXPECT_EQ(component.State(), 0);
  // A second Close returns -2, just as a second Open does.
  EXPECT_EQ(component.Close(), -2);
  EXPECT_EQ(form.seen.back(), "closed");
}

TEST_F(Component, ARefusedRequestRaisesErrorAndLeavesTheComponentReady) {
  ScriptServer device(Device);
  TZuDuv component(owner);
  OpenOn(component, device);
  ASSERT_EQ(velxml_close(component.Module()), 0);  // the library now refuses every request
  EXPECT_EQ(component.GetSetup(), -1);
  // The error event is raised inside GetSetup itself, before any delivery, so form.seen already
  // ends with it.
  EXPECT_EQ(form.seen.back(), "error 3");
  EXPECT_EQ(component.State(), 1);
  // SetName fails the same way, and the component stays ready.
  EXPECT_EQ(component.SetName(1, "x"), -1);
  EXPECT_EQ(component.State(), 1);
}

TEST_F(Component, AsynchronousFailuresArriveAsErrorsOfTheirKind) {
  const struct {
    int status;
    int32_t code;
  } cases[] = {{401, 48}, {403, 50}, {500, 0}};
  for (const auto& c : cases) {
    // Each case uses a new server and component, but form keeps collecting, so the checks look at
    // the latest error.
    ScriptServer device([&](const std::string&) { return Reply{xmltest::http_answer(c.status, "")}; });
    TZuDuv component(owner);
    OpenOn(component, device);
    ASSERT_EQ(component.GetSetup(), 0);
    EXPECT_EQ(NextEvent(), "error 3") << c.status;
    if (c.code != 0) {
      EXPECT_EQ(form.error.Code, c.code) << c.status;
    }
    EXPECT_FALSE(form.error.Message.empty());
    EXPECT_EQ(component.State(), 1);
  }
}

TEST_F(Component, OpenWithoutALibrarySlotFailsWithTheLibraryWideError) {
  TZuDuv component(owner);
  Install(component);
  component.Host = std::string(120, 'h');  // longer than any host the library takes
  EXPECT_EQ(component.Open(), -1);
  // The failure arrives as kind 0 with code 13, and there is no opened event.
  EXPECT_EQ(form.seen, (std::vector<std::string>{"error 0"}));
  EXPECT_EQ(form.error.Code, 13);
  EXPECT_EQ(component.State(), 0);
}

TEST_F(Component, UploadLeavesOutForeignSensorsAndTellsFileErrors) {
  ScriptServer device(Device);
  TZuDuv component(owner);
  OpenOn(component, device);
  std::string upload =
      "<Root><SenSet><Entry><ID>1</ID></Entry><Entry><ID>99</ID></Entry>"
      "<Entry><ID>2</ID></Entry></SenSet></Root>";
  std::string path = TempFile("upload.xml", upload);
  EXPECT_EQ(component.SendSetupFile(path, true), -1);  // the device's setup is not cached yet
  EXPECT_EQ(component.State(), 1);
  FetchSetup(component);

  // With the setup cached, the filter keeps IDs 1 and 2 from the device's document and drops 99.
  ASSERT_EQ(component.SendSetupFile(path, true), 0);
  EXPECT_EQ(NextEvent(), "sent");
  EXPECT_EQ(form.setup.State, 4);
  std::string post = LastPost(device);
  EXPECT_NE(post.find("<ID>2</ID>"), std::string::npos);
  EXPECT_EQ(post.find("<ID>99</ID>"), std::string::npos);

  std::string stray_end = TempFile("stray.xml", "<Root></SenSet></Root>");
  // A broken SenSet structure or a non-XML file gives -8, a missing file -5 and a directory -7.
  // None of them leaves an operation running.
  EXPECT_EQ(component.SendSetupFile(stray_end, true), -8);
  EXPECT_EQ(component.SendSetupFile(TempFile("notes.txt", "not xml\n"), true), -8);
  EXPECT_EQ(component.SendSetupFile(path + ".missing", true), -5);
  EXPECT_EQ(component.SendSetupFile(::testing::TempDir(), true), -7);
  EXPECT_EQ(component.State(), 1);
  // Without the filter the document goes out as it is.
  std::size_t posts = device.requests().size();
  EXPECT_EQ(component.SendSetupFile(stray_end, false), 0);
  EXPECT_EQ(NextEvent(), "sent");
  // The post count grows because the request now went out.
  EXPECT_GT(device.requests().size(), posts);
}

// Holds each POST's answer until the test opens the gate once more.
class Gate {
 public:
  // Blocks the server thread until a pass is available. passes_ counts calls to Open, so an Open
  // that comes before Pass is not lost.
  void Pass() {
    std::unique_lock hold(lock_);
    opened_.wait(hold, [&] { return passes_ > 0; });
    --passes_;
  }
  void Open() {
    std::lock_guard hold(lock_);
    ++passes_;
    opened_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable opened_;
  int passes_ = 0;
};

TEST_F(Component, SetOperationsSendTheirDocumentsWithEscapedNames) {
  Gate gate;
  // Each POST answer is held at the gate, so the operation stays in progress while the test checks
  // State and the refusal of a second call.
  ScriptServer device([&](const std::string& request) {
    if (request.rfind("POST", 0) == 0) gate.Pass();
    return Device(request);
  });
  TZuDuv component(owner);
  OpenOn(component, device);
  const struct {
    std::function<int32_t()> call;
    int32_t state;
    std::string document;
  } cases[] = {
      {[&] { return component.SetBinaryOutput(151, 1); }, 5,
       "<BinaryOutSet><Entry><ID>151</ID><Value>1</Value></Entry></BinaryOutSet>"},
      {[&] { return component.SetSensorLimits(3, -5.25, 40); }, 6,
       "<SenSet><Entry><ID>3</ID><Min>-5.2</Min><Max>40.0</Max></Entry></SenSet>"},
      {[&] { return component.SetName(64, "Door & <gate>"); }, 7,
       "<BinaryInSet><Entry><ID>64</ID><Name>Door &amp; &lt;gate&gt;</Name></Entry></BinaryInSet>"},
      {[&] { return component.SetName(214, "Siren"); }, 7,
       "<BinaryOutSet><Entry><ID>214</ID><Name>Siren</Name></Entry></BinaryOutSet>"},
      {[&] { return component.SetName(65, "Air \"in\""); }, 7,
       "<SenSet><Entry><ID>65</ID><Name>Air &quot;in&quot;</Name></Entry></SenSet>"},
      {[&] { return component.SetCalibration(2, 0.5); }, 8,
       "<SenSet><Entry><ID>2</ID><Calib>0.5</Calib></Entry></SenSet>"},
  };
  // While running, each operation shows its own state, 5 to 8. Limits are written with one decimal
  // (-5.25 as -5.2, 40 as 40.0). SetName picks the element set from the ID: 64 goes to
  // BinaryInSet, 214 to BinaryOutSet and 65 to SenSet.
  for (const auto& c : cases) {
    ASSERT_EQ(c.call(), 0) << c.document;
    EXPECT_EQ(component.State(), c.state);
    EXPECT_EQ(c.call(), -2);  // one operation at a time
    // One pass releases the held POST, after which the sent event arrives.
    gate.Open();
    EXPECT_EQ(NextEvent(), "sent");
    // Carries accepts the document with its references either escaped or decoded.
    EXPECT_TRUE(Carries(LastPost(device), c.document)) << LastPost(device);
  }
}

TEST_F(Component, AFailedSetOperationReportsItsOwnKind) {
  ScriptServer device([](const std::string& request) {
    // Every POST fails with 500, while GET requests are still answered normally.
    if (request.rfind("POST", 0) == 0) return Reply{xmltest::http_answer(500, "")};
    return Device(request);
  });
  TZuDuv component(owner);
  OpenOn(component, device);
  ASSERT_EQ(component.SetCalibration(1, 1.0), 0);
  // Kind 8 matches SetCalibration's state number, just as kind 4 below matches the state of a
  // setup upload.
  EXPECT_EQ(NextEvent(), "error 8");
  // The library reports a failed POST before its worker is done with it.
  ASSERT_EQ(velxml_wait_finish(component.Module(), VELXML_ACTION_SEND, 5), 0);
  ASSERT_EQ(component.SendSetupText(setup_document.c_str(), static_cast<int32_t>(setup_document.size())), 0);
  EXPECT_EQ(NextEvent(), "error 4");
  EXPECT_EQ(component.State(), 1);
}

// Counts live payloads through alive, so the test can see that every delivered payload was
// destroyed.
struct CountedArgs : TZuDuvSetupEventArgs {
  explicit CountedArgs(int& alive) : alive_(alive) { ++alive_; }
  ~CountedArgs() override { --alive_; }
  int& alive_;
};

TEST_F(Component, EveryDeliveredPayloadIsFreedWithOrWithoutAHandler) {
  int alive = 0;
  auto component = std::make_unique<TZuDuv>(owner);
  // There is no handler installed yet, but the payload is still freed.
  TZuDuv::Deliver({component.get(), kSetupSentMessage, std::make_unique<CountedArgs>(alive)});
  EXPECT_EQ(alive, 0);
  component->SetupSent = MakeHandler(&form, &Form::OnSent);
  TZuDuv::Deliver({component.get(), kSetupSentMessage, std::make_unique<CountedArgs>(alive)});
  EXPECT_EQ(form.seen, (std::vector<std::string>{"sent"}));
  EXPECT_EQ(alive, 0);
  // Outside the private range, or for a component that is gone: dropped.
  TZuDuv::Deliver({component.get(), 1029, std::make_unique<CountedArgs>(alive)});
  TZuDuv* gone = component.get();
  component.reset();
  // Deliver gets a pointer to a destroyed component. The test expects no handler call and the
  // payload freed.
  TZuDuv::Deliver({gone, kSetupSentMessage, std::make_unique<CountedArgs>(alive)});
  EXPECT_EQ(form.seen.size(), 1u);
  EXPECT_EQ(alive, 0);
}

// The library runs while at least one TZuDuv exists. Destroying the second instance does not stop
// it, but destroying the last one does.
TEST(Instances, TheFirstStartsTheLibraryAndTheLastStopsIt) {
  QueueThread owner;
  EXPECT_FALSE(LibraryRuns());
  {
    TZuDuv first(owner);
    EXPECT_TRUE(LibraryRuns());
    { TZuDuv second(owner); }
    EXPECT_TRUE(LibraryRuns());
  }
  EXPECT_FALSE(LibraryRuns());
  // A new instance after the last one was destroyed starts the library again.
  TZuDuv again(owner);
  EXPECT_TRUE(LibraryRuns());
}

}  // namespace
}  // namespace veloapi
