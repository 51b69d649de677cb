// The running fleet: one UDP socket on port 9999 for every device, and per
// device its web server and setup console on the device's own address.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <vector>

#include "fleet.h"
#include "loop.h"
#include "stream.h"

namespace devsim {

struct SimulatorOptions {
  veludps_tea_key search_key{};
  std::string state_file;  // rewritten with the fleet's state after every change
  FILE* log = stderr;      // what the devices received
  bool udp_only = false;   // no web servers and consoles (big benchmarks)
  uint16_t udp_port = 9999;
};

class Simulator {
 public:
  Simulator(std::vector<Device> fleet, SimulatorOptions options);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Opens every socket (throws std::runtime_error with the reason), prints
  // "ready", then serves until SIGTERM, SIGINT or the command "quit".
  void run();

 private:
  struct Services {
    int http = -1;
    int console = -1;
  };
  struct Datagram {
    in_addr source;
    sockaddr_in destination;
    std::vector<uint8_t> bytes;
  };

  void open_udp();
  void open_services(Device& device, bool at_start);
  void close_services(Device& device);
  int listen_on(uint32_t ip, uint16_t port, const char* what, bool at_start);
  void on_udp();
  void on_search(const sockaddr_in& sender, in_addr destination);
  void on_setup(const std::vector<uint8_t>& request, const sockaddr_in& sender);
  void send_answer(int index, const sockaddr_in& to);
  void queue(Datagram datagram);
  void flush_queue();
  void accept_on(int listener, int index, bool console);
  void watch_commands();
  void on_command(const std::string& line);
  void change_device(const std::string& arguments);
  std::string state_json() const;
  void state_changed();
  void event(const std::string& line);
  void log(const char* format, ...) __attribute__((format(printf, 2, 3)));

  std::vector<Device> fleet_;
  SimulatorOptions options_;
  Loop loop_;
  int udp_ = -1;
  int signals_ = -1;
  std::vector<Services> services_;
  std::map<Stream*, std::unique_ptr<Stream>> streams_;
  std::vector<Datagram> pending_;
  size_t pending_at_ = 0;
  std::string stdin_buffer_;
};

}  // namespace devsim
