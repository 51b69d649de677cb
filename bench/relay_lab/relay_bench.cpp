// Figures of the relay process with 1000 simulated devices: answers forwarded
// per second to 1, 10 and 50 UDP requesters (none may be lost), the relay's
// CPU time per search, the cost of a 1000-device list for a control client,
// and the memory of 200 idle control sessions.
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "DeviceCodec.h"
#include "DeviceList.h"
#include "control_client.h"
#include "labkit.h"
#include "packet.h"
#include "process.h"
#include "udp_requester.h"
#include "veloctrl/Control/Frame.h"

namespace {

using namespace relaytest;
using Clock = std::chrono::steady_clock;

// Number of simulated devices, and the number of distinct answers each UDP requester must receive.
constexpr int kDevices = 1000;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// CPU time of every thread of the process, in milliseconds.
double CpuMilliseconds(pid_t pid) {
  // One directory per thread under task/. Summing them covers every thread of the relay, not just
  // its main thread.
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  double total = 0;
  if (DIR* tasks = opendir(dir.c_str())) {
    while (const dirent* task = readdir(tasks)) {
      // Skips the "." and ".." entries.
      if (task->d_name[0] == '.') continue;
      std::ifstream stat(dir + "/" + task->d_name + "/schedstat");
      double ns = 0;
      // The first field of schedstat is time spent on the CPU in nanoseconds. A thread that ends
      // before it is read leaves ns at 0 and adds nothing.
      stat >> ns;
      total += ns / 1e6;
    }
    closedir(tasks);
  }
  return total;
}

long RssKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return 0;
}

// 1000 stored answers as the devices of a mixed fleet send them.
std::vector<std::vector<std::uint8_t>> SampleAnswers() {
  std::vector<std::vector<std::uint8_t>> answers;
  for (int i = 0; i < kDevices; ++i) {
    // Every answer starts as 48 zero bytes; only the bytes set below differ.
    std::vector<std::uint8_t> a(48);
    const std::uint8_t head[] = {0x02, 0x56, 0x4C, 0, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i),
                                 10,   77,   static_cast<std::uint8_t>(1 + i / 256), static_cast<std::uint8_t>(i)};
    std::copy(std::begin(head), std::end(head), a.begin());
    a[22] = 0x15;
    // Varies with i. For example, i = 300 gives (300 % 32) << 3 | 2 = 12 << 3 | 2 = 98.
    a[23] = static_cast<std::uint8_t>((i % 32) << 3 | 2);
    a[30] = 0x1F;
    a[31] = 0x90;
    // Only indices 31, 63, …, 991 match, so 31 of the 1000 answers grow by 18 bytes.
    if (i % 32 == 31) {
      const std::uint8_t extension[] = {1, 1, 0x3F, 2, 8, 'D', 'e', 'v', 'i', 'c', 'e', ' ', 'x', 5, 2, 0, 80, 0xFF};
      a.insert(a.end(), std::begin(extension), std::end(extension));
    }
    answers.push_back(std::move(a));
  }
  return answers;
}

// Over 50 rounds, decodes all answers, splits them into replies that fit kMaxBodySize, and frames
// each reply. It prints the mean time per round; the frame and byte counts come from the last
// round.
void EncodeFigures() {
  const auto answers = SampleAnswers();
  constexpr int kRounds = 50;
  std::size_t parts = 0, bytes = 0;
  const auto start = Clock::now();
  for (int round = 0; round < kRounds; ++round) {
    std::vector<udpsproto::TDevice> devices;
    for (const auto& answer : answers) devices.push_back(relay::DecodeAnswer(answer));
    const auto replies = relay::DeviceListReplies(std::move(devices), veloctrl::kMaxBodySize);
    parts = replies.size();
    bytes = 0;
    for (const auto& reply : replies) bytes += veloctrl::BuildMessageFrame(veloctrl::kCommand,
                                                                          veloctrl::AsBytes(reply.SerializeAsString()))->size();
  }
  std::printf("device list of %d answers: decoded, split and framed in %.2f ms (%zu frames, %zu bytes)\n", kDevices,
              Milliseconds(Clock::now() - start) / kRounds, parts, bytes);
}

void ForwardFigures(RelayProcess& relay, int requesters) {
  std::vector<std::unique_ptr<UdpRequester>> clients;
  for (int i = 0; i < requesters; ++i) clients.push_back(std::make_unique<UdpRequester>());
  // Lines the relay has logged before this search; WaitLine then matches only a "Searching
  // finished" written after it.
  const std::size_t from = relay.LineCount();
  const double cpu_before = CpuMilliseconds(relay.pid());
  const auto start = Clock::now();
  // All requesters send before any waits, so their searches overlap inside the relay.
  for (auto& client : clients) client->Search("bench");
  for (auto& client : clients) client->WaitFor(kDevices, std::chrono::seconds(30));
  const auto elapsed = Clock::now() - start;
  relay.WaitLine("Searching finished", from);
  // CPU is read only after the relay logs that searching finished, so its whole share of the
  // search is counted.
  const double cpu = CpuMilliseconds(relay.pid()) - cpu_before;
  std::size_t lost = 0;
  for (auto& client : clients) {
    client->Drain();
    // Kept as text: GCC 12 at -O3 reports a false overread when comparing byte vectors.
    std::set<std::string> distinct;
    // Duplicate datagrams count once, so a repeat cannot hide a missing answer.
    for (const auto& datagram : client->received()) distinct.emplace(datagram.begin(), datagram.end());
    // The cap keeps the unsigned subtraction from wrapping if more than kDevices distinct
    // datagrams arrive. For example, 998 distinct gives 2 lost.
    lost += kDevices - std::min<std::size_t>(distinct.size(), kDevices);
  }
  // Counts the answers that should arrive, not those received, so the rate does not shrink when
  // answers are lost.
  const double forwarded = double(requesters) * kDevices;
  std::printf("%2d UDP requesters: %6.0f answers forwarded in %7.1f ms = %8.0f answers/s; relay CPU %6.1f ms; lost %zu\n",
              requesters, forwarded, Milliseconds(elapsed), forwarded / (Milliseconds(elapsed) / 1000), cpu, lost);
}

void ControlListFigures(RelayProcess& relay) {
  ControlClient client;
  udpsproto::TCommand search;
  search.set_command(1);
  search.set_text("bench");
  const double cpu_before = CpuMilliseconds(relay.pid());
  client.SendCommand(search);
  client.ReceiveCommand();  // "running"
  Clock::time_point first{};
  std::size_t devices = 0, parts = 0;
  // Stops on a 30 s timeout (empty result) or on a part whose state is 0. Devices are summed over
  // all parts.
  for (;;) {
    const auto part = client.ReceiveCommand(std::chrono::seconds(30));
    if (!part) break;
    // Timing starts at the first device part, so the printed span excludes the search wait before
    // it.
    if (parts++ == 0) first = Clock::now();
    devices += part->device_size();
    if (part->state() == 0) break;
  }
  std::printf("control client: %zu devices in %zu replies, received within %.2f ms of the first; relay CPU for the "
              "search %.1f ms\n",
              devices, parts, Milliseconds(Clock::now() - first), CpuMilliseconds(relay.pid()) - cpu_before);
}

void SessionMemoryFigures(RelayProcess& relay) {
  constexpr int kSessions = 200;
  const long before = RssKiB(relay.pid());
  std::vector<std::unique_ptr<ControlClient>> clients;
  for (int i = 0; i < kSessions; ++i) {
    clients.push_back(std::make_unique<ControlClient>());
    // Waits for each greeting before opening the next session, so all 200 sessions are complete
    // when RSS is read.
    clients.back()->ReceiveType(veloctrl::kGreeting);
  }
  const long after = RssKiB(relay.pid());
  std::printf("%d idle control sessions: relay RSS %ld KiB -> %ld KiB, %.1f KiB per session\n", kSessions, before,
              after, double(after - before) / kSessions);
}

}  // namespace

int main() {
  const auto lab = labkit::Lab::from_env();
  if (!lab) {
    std::fprintf(stderr, "relay_bench runs in a lab: bench/relay_lab/run-relay-bench\n");
    return 2;
  }
  // Runs before the simulator and relay start, inside this process only.
  EncodeFigures();
  labkit::Devsim fleet(*lab, {"--count", std::to_string(kDevices), "--seed", "5", "--udp-only", "--quiet"});
  RelayProcess relay;
  SessionMemoryFigures(relay);  // first, while the heap holds nothing freed to reuse
  // The three runs share one relay in this order, so later runs start with whatever state the
  // earlier ones left.
  for (const int requesters : {1, 10, 50}) ForwardFigures(relay, requesters);
  ControlListFigures(relay);
  return 0;
}
