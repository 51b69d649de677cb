#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "veludps.h"

struct event;
struct event_base;

namespace veloctrl {
class TServer;
}

// The relay's UDP side: owns UDP port 9999, runs one search at a time on every
// interface, stores and authenticates the device answers and hands them to the
// requesters that asked. A search ends when the socket has been idle for one
// second, and at the latest ten seconds after it began. Everything runs on the
// event-loop thread; nothing here locks or sleeps.
//
// The relay is reachable from the LAN, so every list is bounded: answers are
// stored only while a search runs, a repeated datagram once, at most
// kMaxAnswers of them in kMaxAnswerBytes; UDP requesters come from loopback only (unless opened
// to any source), never from port 9999, at most kMaxUdpRequesters a search.
namespace relay {

struct UdpsOptions {
  // Take proxy searches and setups from any source, not only from loopback.
  bool udp_clients_any = false;
};

class TUdpsSocket {
 public:
  static constexpr std::uint16_t kPort = 9999;
  static constexpr std::size_t kMaxAnswers = 20000;
  // Answers may be up to 4095 bytes long: the list is bounded in bytes too.
  static constexpr std::size_t kMaxAnswerBytes = 16 << 20;
  static constexpr std::size_t kMaxUdpRequesters = 64;
  static constexpr int kSearchLimitSeconds = 10;

  // Binds 0.0.0.0:9999; throws std::runtime_error with the system's message.
  explicit TUdpsSocket(event_base* loop, UdpsOptions options = {});
  virtual ~TUdpsSocket();
  TUdpsSocket(const TUdpsSocket&) = delete;
  TUdpsSocket& operator=(const TUdpsSocket&) = delete;

 protected:
  // A control client that asked for a search; it is named by the session id
  // (never reused) and by the address it had when it asked, so that nothing
  // is read from a session that may have ended since.
  struct ControlRequester {
    veloctrl::TServer* server;
    std::uint64_t session;  // the session's serial
    std::string host;
    unsigned port;
  };
  struct Answer {
    sockaddr_in sender;
    std::vector<std::uint8_t> bytes;
    unsigned interface_index = 0;  // where the answer arrived; 0: not known
    std::string interface_name;
  };

  // Sends the device list of the ended search to the control requesters.
  virtual void SendDeviceList(std::span<const ControlRequester> requesters) = 0;

  // Adds a control requester (once per session and search); starts a search
  // unless one is running, and in either case restarts the one-second idle
  // timer. False when the search could not start: BroadcastError() says why.
  bool SearchForControl(ControlRequester requester);

  // Sends the bytes to port 9999 of every broadcast-capable interface, or
  // only out of the given one while it is still there (a setup goes only
  // where its device answered, so other networks never see it).
  // 0 on success, -1 after logging the failure (its text in BroadcastError()).
  int Broadcast(std::span<const std::uint8_t> bytes, unsigned interface_index = 0);
  const std::string& BroadcastError() const { return broadcast_error_; }

  const std::vector<Answer>& Answers() const { return *answers_; }
  const veludps_tea_key& Key() const { return key_; }

 private:
  struct UdpRequester {
    sockaddr_in address;
    long mark = -1;  // index of the first answer forwarded at once; -1: none yet
  };
  // Answers a UDP requester missed, sent one a millisecond on a timer.
  struct PostForward {
    std::shared_ptr<const std::vector<Answer>> answers;  // kept alive past a new search
    sockaddr_in address;
    std::size_t next = 0;
    std::size_t end = 0;
    unsigned sent = 0;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  };

  static void OnSocketEvent(int fd, short what, void* self);
  static void OnSearchLimit(int, short, void* self);
  static void OnPaceTimer(int, short, void* self);
  static void OnInterfacesChanged(int fd, short, void* self);
  void Handler(short what);
  void EndOfSearch();
  int ReadWaiting();    // datagrams read, bounded so that other events get their turn
  bool ReadDatagram();  // false when nothing more is waiting
  void SearchFromUdp(const char* client, const sockaddr_in& sender);
  bool StartSearch();
  const std::string& InterfaceName(unsigned interface_index);
  void StoreAnswer(std::span<const std::uint8_t> datagram, const sockaddr_in& sender,
                   unsigned interface_index);
  bool Seen(std::span<const std::uint8_t> datagram, const sockaddr_in& sender) const;
  void ForwardSearch(const UdpRequester& requester);
  void PaceForwards();
  void ForwardSetup(std::span<const std::uint8_t> request);
  void SendBroadcastToAll(std::span<const std::uint8_t> bytes, unsigned interface_index);
  void SendBroadcastTo(unsigned interface_index, std::span<const std::uint8_t> bytes);
  void RestartIdleTimer();
  void WatchInterfaces();
  void RefreshOwnAddresses();
  bool IsOwnAddress(const sockaddr_in& sender) const;
  bool MayRequest(const sockaddr_in& sender) const;

  event_base* loop_;
  UdpsOptions options_;
  int socket_ = -1;
  event* read_event_ = nullptr;
  event* search_limit_ = nullptr;
  event* pace_timer_ = nullptr;
  int netlink_ = -1;
  event* netlink_event_ = nullptr;
  veludps_tea_key key_{};
  bool searching_ = false;
  bool answers_full_ = false;
  std::size_t answer_bytes_ = 0;
  std::shared_ptr<std::vector<Answer>> answers_;
  std::unordered_multimap<std::size_t, std::size_t> seen_;  // datagram hash -> answer index
  // Interface names by index, read once a search: a burst of answers arrives
  // on few interfaces, and each lookup costs the system three calls.
  std::unordered_map<unsigned, std::string> interface_names_;
  std::vector<UdpRequester> udp_requesters_;
  std::vector<ControlRequester> control_requesters_;
  std::list<PostForward> post_forwards_;
  std::vector<in_addr> own_addresses_;
  std::string broadcast_error_;
};

}  // namespace relay
