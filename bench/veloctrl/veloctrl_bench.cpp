// Figures of the control layer: encoding a 1000-device list into frames, and
// the memory that idle control sessions hold in the server.
#include <benchmark/benchmark.h>

#include <event2/event.h>
#include <event2/thread.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include "veloctrl/Control/Client/ControlClient.h"
#include "veloctrl/Control/Custom/Log.h"
#include "veloctrl/Control/Custom/Server.h"
#include "veloctrl/Control/Messages.h"

#include <google/protobuf/io/coded_stream.h>

namespace {

udpsproto::TDevice SampleDevice(int i) {
  char text[32];
  udpsproto::TDevice device;
  std::snprintf(text, sizeof text, "00:20:4A:%02X:%02X:%02X", (i >> 16) & 0xFF, (i >> 8) & 0xFF, i & 0xFF);
  device.set_mac(text);
  device.set_alt_mac_differs(0);
  std::snprintf(text, sizeof text, "10.%d.%d.%d", (i >> 16) & 0xFF, (i >> 8) & 0xFF, i & 0xFF);
  device.set_ip(text);
  device.set_mask("255.255.0.0");
  device.set_filter_ip("0.0.0.0");
  device.set_filter_mask("0.0.0.0");
  device.set_gateway("10.0.0.1");
  device.set_port(10001);
  // Member-function pointers apply one value to all eight flags: 1 for odd devices, 0 for even
  // ones.
  for (auto set : {&udpsproto::TDevice::set_tea_enabled, &udpsproto::TDevice::set_nvt_enabled,
                   &udpsproto::TDevice::set_tcp_setup_enabled, &udpsproto::TDevice::set_dhcp_supported,
                   &udpsproto::TDevice::set_dhcp_enabled, &udpsproto::TDevice::set_web_supported,
                   &udpsproto::TDevice::set_defaults_supported, &udpsproto::TDevice::set_name_supported}) {
    (device.*set)(i % 2);
  }
  device.set_version_major(2);
  device.set_version_minor(1);
  device.set_version_patch(5);
  device.set_type_code(7);
  device.set_type_name("Sensor monitor");
  device.set_firmware("2.1.5");
  device.set_tcp_setup_supported(1);
  device.set_tcp_setup_port(99);
  device.set_web_port(80);
  return device;
}

// A 1000-device list in replies that each fit one frame, as a server sends it.
void BM_EncodeDeviceList1000(benchmark::State& state) {
  std::vector<udpsproto::TDevice> devices;
  // The devices are built before the timed loop, so only splitting and framing are measured.
  for (int i = 0; i < 1000; ++i) devices.push_back(SampleDevice(i));
  std::size_t bytes = 0;
  std::size_t frames = 0;
  for (auto _ : state) {
    bytes = frames = 0;
    udpsproto::TCommand part;
    std::size_t part_size = 0;
    // Builds a frame from the current part, counts its size, and empties the part. State 1 marks a
    // part with more to follow; state 0 marks the last.
    const auto flush = [&](int state_value) {
      part.set_command(1);
      part.set_state(state_value);
      const auto frame = veloctrl::BuildMessageFrame(veloctrl::kCommand, part);
      bytes += frame->size();
      ++frames;
      benchmark::DoNotOptimize(frame->data());
      part.Clear();
      part_size = 0;
    };
    for (const auto& device : devices) {
      // The device with its tag and length; room for command and state.
      const std::size_t size = device.ByteSizeLong();
      // The wire size of one repeated entry is a 1-byte tag, the varint length and the body. For
      // example, a 120-byte device takes 1 + 1 + 120 = 122.
      const std::size_t entry = 1 + google::protobuf::io::CodedOutputStream::VarintSize64(size) + size;
      // Flushes before adding a device that would push the part past the limit once the 16-byte
      // margin is included.
      if (part_size + entry + 16 > veloctrl::kMaxBodySize) flush(1);
      *part.add_device() = device;
      part_size += entry;
    }
    // The last part is always sent with state 0, even if the previous flush left it empty.
    flush(0);
  }
  // Frame and byte counts come from the last iteration.
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["wire_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeDeviceList1000)->Unit(benchmark::kMicrosecond);

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> value;
      return value;
    }
    // Skips the rest of a line that does not start with VmRSS:; the value read is in KiB.
    status.ignore(1 << 10, '\n');
  }
  return 0;
}

// Clients run in a child process so that only the server's memory is counted.
void BM_IdleSessions200Memory(benchmark::State& state) {
  constexpr int kSessions = 200;
  for (auto _ : state) {
    int to_child[2], to_parent[2];
    // to_child carries the port and, later, the release byte; to_parent carries the child's "all
    // sessions open" byte.
    if (pipe(to_child) != 0 || pipe(to_parent) != 0) {
      state.SkipWithError("pipe");
      return;
    }
    const pid_t child = fork();
    if (child == 0) {
      std::uint16_t port = 0;
      // Exit codes 1, 2 and 3 tell apart a failed port read, a failed connect, and a missing
      // greeting. _exit keeps the forked copy from running the parent's exit handlers.
      if (read(to_child[0], &port, sizeof port) != sizeof port) _exit(1);
      std::vector<std::unique_ptr<veloctrl::TControlClient>> clients;
      for (int i = 0; i < kSessions; ++i) {
        auto client = std::make_unique<veloctrl::TControlClient>();
        if (!client->Connect("127.0.0.1", port, 10000)) _exit(2);
        // Its own connect line and the greeting: the session is complete.
        while (true) {
          const auto message = client->Receive(10000);
          if (!message) _exit(3);
          if (message->type == veloctrl::kGreeting) break;
        }
        clients.push_back(std::move(client));
      }
      char done = 1;
      (void)!write(to_parent[1], &done, 1);
      (void)!read(to_child[0], &done, 1);  // hold the sessions until told
      _exit(0);
    }

    // Must come before event_base_new so the base gets locks; the loop runs on its own thread
    // while this thread queries the server.
    evthread_use_pthreads();
    event_base* base = event_base_new();
    // Drops every log line, so logging adds no output or allocation to the measurement.
    veloctrl::SetLogSink([](veloctrl::LogClass, std::string_view) {});
    auto* server = new veloctrl::TServer(base, nullptr, 0, "127.0.0.1");
    server->Listen();
    std::atomic<bool> stop{false};
    // Trims freed memory and takes both baselines after Listen but before any client connects, so
    // the deltas cover the sessions only.
    malloc_trim(0);
    const std::size_t heap_before = mallinfo2().uordblks;
    const long rss_before = ResidentKiB();
    std::thread loop([&] {
      while (!stop) event_base_loop(base, EVLOOP_ONCE);
    });
    const std::uint16_t port = server->port();
    (void)!write(to_child[1], &port, sizeof port);
    char done = 0;
    (void)!read(to_parent[0], &done, 1);
    // The loop thread is idle now; its last pass has finished with the greeting.
    const std::size_t heap_after = mallinfo2().uordblks;
    const long rss_after = ResidentKiB();
    state.counters["sessions"] = static_cast<double>(server->session_count());
    // The heap delta is split evenly over the 200 sessions; RSS is reported as a total in KiB.
    state.counters["heap_bytes_per_session"] =
        static_cast<double>(heap_after - heap_before) / static_cast<double>(kSessions);
    state.counters["rss_KiB_total"] = static_cast<double>(rss_after - rss_before);

    (void)!write(to_child[1], &done, 1);
    waitpid(child, nullptr, 0);
    stop = true;
    // With EVLOOP_ONCE the loop can block waiting for events; loopbreak makes the pass return so
    // it sees stop.
    event_base_loopbreak(base);
    loop.join();
    delete server;
    event_base_free(base);
    for (int fd : {to_child[0], to_child[1], to_parent[0], to_parent[1]}) close(fd);
  }
}
// One iteration per run: each one forks a child and builds a new server.
BENCHMARK(BM_IdleSessions200Memory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
