/*
 * Runs the relay's device searches over one UDP socket on port 9999. Read events pass through
 * Handler, ReadWaiting and ReadDatagram, which either take a proxy search or setup from an allowed
 * UDP client or store a valid device answer; StoreAnswer also passes each new answer at once to
 * the waiting UDP requesters. EndOfSearch, reached after an idle second or at the ten-second
 * limit, hands the list to the subclass for control requesters and queues paced post-forwards for
 * UDP requesters. A netlink watch keeps the own-address list current, so that the relay's own
 * broadcasts are never stored as answers.
 */
#include "UdpsSock.h"

#include <arpa/inet.h>
#include <event2/event.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <system_error>

#include "Interfaces.h"
#include "Log.h"
#include "SystemError.h"
#include "packet.h"

namespace relay {
namespace {

// The read event's idle timeout: with EV_PERSIST libevent restarts it each time the event runs, so
// EV_TIMEOUT means a second without a readable socket.
constexpr timeval kIdleEnd{1, 0};
constexpr std::size_t kMaxDatagram = 4095;
constexpr std::size_t kMaxBroadcast = 4096;
constexpr int kReceiveBuffer = 4 << 20;  // holds a burst of thousands of answers

std::string AddressText(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return text;
}

unsigned PortOf(const sockaddr_in& address) { return ntohs(address.sin_port); }

// Repeats are recognised by the sender and the bytes.
std::size_t DatagramHash(std::span<const std::uint8_t> datagram, const sockaddr_in& sender) {
  // The key is the sender's address and port in network order, followed by the payload; colliding
  // hashes are told apart by the full comparison in Seen.
  std::string key(reinterpret_cast<const char*>(&sender.sin_addr), sizeof sender.sin_addr);
  key.append(reinterpret_cast<const char*>(&sender.sin_port), sizeof sender.sin_port);
  key.append(reinterpret_cast<const char*>(datagram.data()), datagram.size());
  return std::hash<std::string>{}(key);
}

// Reads the index from the IP_PKTINFO control message the constructor enabled; 0 when none is
// present, which StoreAnswer treats as an unknown interface.
unsigned ArrivalInterface(msghdr& message) {
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != IPPROTO_IP || header->cmsg_type != IP_PKTINFO) continue;
    in_pktinfo info;
    std::memcpy(&info, CMSG_DATA(header), sizeof info);
    return static_cast<unsigned>(info.ipi_ifindex);
  }
  return 0;
}

}  // namespace

TUdpsSocket::TUdpsSocket(event_base* loop, UdpsOptions options)
    : loop_(loop), options_(options), answers_(std::make_shared<std::vector<Answer>>()) {
  // The destructor does not run when the constructor throws, so the socket is closed here before
  // the exception leaves.
  auto fail = [this](int error) {
    if (socket_ >= 0) close(socket_);
    throw std::runtime_error(RELAY_SYSTEM_ERROR("TUdpsSocket::TUdpsSocket", error));
  };
  socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (socket_ < 0) fail(errno);
  int on = 1;
  if (setsockopt(socket_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) fail(errno);
  // Tells on which interface each datagram arrived.
  if (setsockopt(socket_, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0) fail(errno);
  // SO_RCVBUFFORCE ignores the system's maximum but needs privilege; otherwise SO_RCVBUF is tried,
  // capped by that maximum, and its result is ignored.
  if (setsockopt(socket_, SOL_SOCKET, SO_RCVBUFFORCE, &kReceiveBuffer, sizeof kReceiveBuffer) != 0)
    setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);

  Log(LogClass::Information, "Binding address... %s:%u", "0.0.0.0", unsigned{kPort});
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(kPort);
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(socket_, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) fail(errno);

  key_ = vel::udps::default_search_key();
  read_event_ = event_new(loop_, socket_, EV_READ | EV_PERSIST, &TUdpsSocket::OnSocketEvent, this);
  search_limit_ = evtimer_new(loop_, &TUdpsSocket::OnSearchLimit, this);
  pace_timer_ = event_new(loop_, -1, EV_PERSIST, &TUdpsSocket::OnPaceTimer, this);
  if (!read_event_ || !search_limit_ || !pace_timer_) fail(ENOMEM);
  WatchInterfaces();
  RefreshOwnAddresses();
  // Added last, once every event and the address list exist; from here on Handler runs on each
  // burst of datagrams and on each idle second.
  event_add(read_event_, &kIdleEnd);
}

TUdpsSocket::~TUdpsSocket() {
  if (netlink_event_) event_free(netlink_event_);
  if (netlink_ >= 0) close(netlink_);
  if (pace_timer_) event_free(pace_timer_);
  if (search_limit_) event_free(search_limit_);
  if (read_event_) event_free(read_event_);
  close(socket_);
}

void TUdpsSocket::OnSocketEvent(int, short what, void* self) {
  static_cast<TUdpsSocket*>(self)->Handler(what);
}

void TUdpsSocket::OnSearchLimit(int, short, void* self) { static_cast<TUdpsSocket*>(self)->EndOfSearch(); }

void TUdpsSocket::Handler(short what) {
  // A pass of the loop may take longer than the idle second: what waits on
  // the socket is read first, and only a second without datagrams ends the search.
  if (ReadWaiting() == 0 && (what & EV_TIMEOUT)) EndOfSearch();
}

// Returns 0 only when the first read found nothing; the cap of 64 leaves the rest to the next read
// event.
int TUdpsSocket::ReadWaiting() {
  int read = 0;
  while (read < 64 && ReadDatagram()) ++read;
  return read;
}

// Runs on every idle second and at the search limit. Outside a search both requester lists are
// empty, so only the early return matters; within one, control requesters get the list and UDP
// requesters a post-forward of what they missed.
void TUdpsSocket::EndOfSearch() {
  if (!control_requesters_.empty()) SendDeviceList(control_requesters_);
  for (const auto& requester : udp_requesters_) ForwardSearch(requester);
  if (!searching_) return;
  Log(LogClass::Information, "Searching finished [%u devices found]",
      static_cast<unsigned>(answers_->size()));
  // answers_ is kept after the search, so that setups can still find the devices it found.
  udp_requesters_.clear();
  control_requesters_.clear();
  searching_ = false;
  event_del(search_limit_);
}

bool TUdpsSocket::ReadDatagram() {
  std::uint8_t buffer[kMaxDatagram];
  sockaddr_in sender{};
  iovec data{buffer, sizeof buffer};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
  msghdr message{};
  message.msg_name = &sender;
  message.msg_namelen = sizeof sender;
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  // The socket is non-blocking: EAGAIN ends the draining loop, and any other error is logged and
  // ends it too.
  const ssize_t received = recvmsg(socket_, &message, 0);
  if (received < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
    Log(LogClass::Error, "%s", RELAY_SYSTEM_ERROR("TUdpsSocket::Handler", errno).c_str());
    return false;
  }
  if (sender.sin_family != AF_INET) return true;
  const std::span<const std::uint8_t> datagram(buffer, static_cast<std::size_t>(received));

  const auto proxy = vel::udps::classify_proxy_datagram(datagram);
  if (proxy.kind != vel::udps::ProxyKind::Neither) {
    // A proxy request from a source MayRequest refuses is dropped without any answer.
    if (!MayRequest(sender)) return true;
    const std::string client(proxy.client_name);
    if (proxy.kind == vel::udps::ProxyKind::Search) {
      SearchFromUdp(client.c_str(), sender);
    } else {
      Log(LogClass::Information, "Setup request... %s<%s:%u>", client.c_str(), AddressText(sender).c_str(),
          PortOf(sender));
      ForwardSetup(proxy.request);
    }
    return true;
  }
  // Answers count only while a search runs, and never from this machine: its
  // own broadcasts come back, and so do local setups sent directly.
  if (searching_ && !IsOwnAddress(sender) && vel::udps::answer_valid(datagram, key_))
    StoreAnswer(datagram, sender, ArrivalInterface(message));
  return true;
}

// Only a configuration program on this machine is a UDP requester (unless
// opened to any source), and never port 9999: that is a relay or a device,
// and answering it could start a loop between relays.
bool TUdpsSocket::MayRequest(const sockaddr_in& sender) const {
  if (PortOf(sender) == kPort) return false;
  return options_.udp_clients_any || (ntohl(sender.sin_addr.s_addr) >> 24) == IN_LOOPBACKNET;
}

bool TUdpsSocket::IsOwnAddress(const sockaddr_in& sender) const {
  return std::ranges::any_of(own_addresses_,
                             [&](const in_addr& own) { return own.s_addr == sender.sin_addr.s_addr; });
}

// Interfaces come and go (DHCP, a USB adapter, a VPN): the kernel tells of
// every address change, and the own-address list is read afresh.
void TUdpsSocket::WatchInterfaces() {
  netlink_ = socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (netlink_ < 0) return;  // the list is still refreshed at every broadcast
  sockaddr_nl groups{};
  groups.nl_family = AF_NETLINK;
  groups.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_LINK;
  netlink_event_ = event_new(loop_, netlink_, EV_READ | EV_PERSIST, &TUdpsSocket::OnInterfacesChanged, this);
  if (bind(netlink_, reinterpret_cast<sockaddr*>(&groups), sizeof groups) != 0 || !netlink_event_) {
    if (netlink_event_) event_free(netlink_event_);
    netlink_event_ = nullptr;
    close(netlink_);
    netlink_ = -1;
    return;
  }
  event_add(netlink_event_, nullptr);
}

// Drains every queued message before the refresh; the socket is non-blocking, so the loop stops
// when recv returns -1.
void TUdpsSocket::OnInterfacesChanged(int fd, short, void* self) {
  char buffer[8192];
  // The messages only say that something changed; the list is read whole.
  while (recv(fd, buffer, sizeof buffer, 0) > 0) {
  }
  static_cast<TUdpsSocket*>(self)->RefreshOwnAddresses();
}

void TUdpsSocket::RefreshOwnAddresses() {
  try {
    own_addresses_ = LocalAddresses();
  } catch (const std::system_error&) {
    // Kept as it was; the next change or broadcast reads it again.
  }
}

void TUdpsSocket::SearchFromUdp(const char* client, const sockaddr_in& sender) {
  Log(LogClass::Information, "Searching request... %s<%s:%u>", client, AddressText(sender).c_str(),
      PortOf(sender));
  // A requester is the same when both address and port match; a repeat from it simply joins the
  // running search again.
  const bool known = std::ranges::any_of(udp_requesters_, [&](const UdpRequester& r) {
    return r.address.sin_addr.s_addr == sender.sin_addr.s_addr && r.address.sin_port == sender.sin_port;
  });
  if (!known) {
    // A new requester beyond 64 is refused and gets no answers; one already listed is never
    // refused.
    if (udp_requesters_.size() >= kMaxUdpRequesters) {
      Log(LogClass::Warning, "Searching request refused: %u UDP requesters already wait [%s:%u]",
          static_cast<unsigned>(kMaxUdpRequesters), AddressText(sender).c_str(), PortOf(sender));
      return;
    }
    udp_requesters_.push_back(UdpRequester{sender});
  }
  // Unlike SearchForControl, joining a running search does not restart the idle timer; if the
  // search cannot start, StartSearch clears the list and the requester hears nothing.
  if (!searching_) StartSearch();
}

bool TUdpsSocket::SearchForControl(ControlRequester requester) {
  const bool known = std::ranges::any_of(control_requesters_, [&](const ControlRequester& r) {
    return r.server == requester.server && r.session == requester.session;
  });
  if (!known) control_requesters_.push_back(std::move(requester));
  // On failure StartSearch has already cleared control_requesters_, this requester included, and
  // BroadcastError() holds the reason.
  if (!searching_ && !StartSearch()) return false;
  // A timer about to fire would otherwise end the new search at once.
  RestartIdleTimer();
  return true;
}

bool TUdpsSocket::StartSearch() {
  searching_ = true;
  answers_full_ = false;
  answer_bytes_ = 0;
  // Answers still being post-forwarded keep the old list alive.
  answers_ = std::make_shared<std::vector<Answer>>();
  // seen_ indexes into answers_, so the two are replaced together.
  seen_.clear();
  interface_names_.clear();
  const timeval limit{kSearchLimitSeconds, 0};
  evtimer_add(search_limit_, &limit);
  if (Broadcast(vel::udps::search_request()) == 0) return true;
  // Nothing went out: the search ends at once, as a failure.
  udp_requesters_.clear();
  control_requesters_.clear();
  searching_ = false;
  event_del(search_limit_);
  return false;
}

// Adding a pending event again replaces its timeout in libevent, so the idle second counts from
// now.
void TUdpsSocket::RestartIdleTimer() { event_add(read_event_, &kIdleEnd); }

bool TUdpsSocket::Seen(std::span<const std::uint8_t> datagram, const sockaddr_in& sender) const {
  // Only entries with the same hash are checked, each against the stored sender and bytes, so a
  // hash collision never drops a different answer.
  const auto [first, last] = seen_.equal_range(DatagramHash(datagram, sender));
  return std::any_of(first, last, [&](const auto& entry) {
    const Answer& answer = (*answers_)[entry.second];
    return answer.sender.sin_addr.s_addr == sender.sin_addr.s_addr &&
           answer.sender.sin_port == sender.sin_port && std::ranges::equal(answer.bytes, datagram);
  });
}

// Empty when the interface is not known (or has gone already).
const std::string& TUdpsSocket::InterfaceName(unsigned interface_index) {
  // try_emplace caches one result per index and search, an empty name for a failed lookup too, so
  // a vanished interface is asked for only once; index 0 is never looked up.
  const auto [entry, added] = interface_names_.try_emplace(interface_index);
  char name[IF_NAMESIZE];
  if (added && interface_index != 0 && if_indextoname(interface_index, name)) entry->second = name;
  return entry->second;
}

void TUdpsSocket::StoreAnswer(std::span<const std::uint8_t> datagram, const sockaddr_in& sender,
                              unsigned interface_index) {
  if (Seen(datagram, sender)) return;
  // Either bound stops storing: with answers of 4095 bytes, 4097 fit (16777215 bytes) and the
  // 4098th would pass 16 MiB. answers_full_ keeps the warning to one per search.
  if (answers_->size() >= kMaxAnswers || answer_bytes_ + datagram.size() > kMaxAnswerBytes) {
    if (!answers_full_)
      Log(LogClass::Warning, "Answer list full [%u devices], further answers of this search are dropped",
          static_cast<unsigned>(answers_->size()));
    answers_full_ = true;
    return;
  }
  const std::string& name = InterfaceName(interface_index);
  // An index without a name is stored as 0, so a later setup to this device goes out on every
  // interface.
  answers_->push_back({sender, {datagram.begin(), datagram.end()}, name.empty() ? 0 : interface_index, name});
  answer_bytes_ += datagram.size();
  const long index = static_cast<long>(answers_->size()) - 1;
  seen_.emplace(DatagramHash(datagram, sender), static_cast<std::size_t>(index));
  for (auto& requester : udp_requesters_) {
    // mark is the index of the first answer this requester got live; every answer before it was
    // stored before it joined. Example: it joins with 5 answers stored, the next is index 5, and
    // at the end answers 0 to 4 are post-forwarded.
    if (requester.mark == -1) requester.mark = index;
    if (sendto(socket_, datagram.data(), datagram.size(), 0,
               reinterpret_cast<const sockaddr*>(&requester.address), sizeof requester.address) < 0)
      Log(LogClass::Error, "%s", RELAY_SYSTEM_ERROR("TUdpsSocket::Handler", errno).c_str());
  }
}

void TUdpsSocket::ForwardSearch(const UdpRequester& requester) {
  // With no live answer since it joined, mark is -1 and the whole list is post-forwarded.
  const std::size_t end = requester.mark == -1 ? answers_->size() : static_cast<std::size_t>(requester.mark);
  // The job holds its own reference to the list, and its start time is taken now, so pacing counts
  // from this moment.
  post_forwards_.push_back({answers_, requester.address, 0, end, 0});
  PaceForwards();
}

// One answer a millisecond per requester, so that no receive buffer is
// flooded; a timer paces them, and the loop never waits. A tick that comes
// late sends what is due by then.
void TUdpsSocket::OnPaceTimer(int, short, void* self) { static_cast<TUdpsSocket*>(self)->PaceForwards(); }

void TUdpsSocket::PaceForwards() {
  const auto now = std::chrono::steady_clock::now();
  for (auto it = post_forwards_.begin(); it != post_forwards_.end();) {
    PostForward& job = *it;
    // Answers due are elapsed milliseconds plus one: at 0 ms answer 0 goes out, at 5 ms up to six,
    // and a tick run at 12 ms sends everything up to index 12 at once.
    const auto due = static_cast<std::size_t>(
                         std::chrono::duration_cast<std::chrono::milliseconds>(now - job.start).count()) +
                     1;
    while (job.next < job.end && job.next < due) {
      const auto& bytes = (*job.answers)[job.next++].bytes;
      if (sendto(socket_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&job.address),
                 sizeof job.address) < 0)
        Log(LogClass::Error, "%s", RELAY_SYSTEM_ERROR("TUdpsSocket::ForwardSearch", errno).c_str());
      else
        ++job.sent;
    }
    // An unfinished job stays; a finished one is logged unless its list was empty and is then
    // removed, with sent counting only successful sends.
    if (job.next < job.end) {
      ++it;
      continue;
    }
    if (!job.answers->empty())
      Log(LogClass::Information, "Answer forwarded to %s:%u [%u devices, %u post-forwarded]",
          AddressText(job.address).c_str(), PortOf(job.address), static_cast<unsigned>(job.answers->size()),
          job.sent);
    it = post_forwards_.erase(it);
  }
  // The persistent one-millisecond timer is added only when not already pending, so a new job does
  // not reset its schedule; it is removed once no job is left.
  if (post_forwards_.empty()) {
    event_del(pace_timer_);
  } else if (!event_pending(pace_timer_, EV_TIMEOUT, nullptr)) {
    const timeval one_ms{0, 1000};
    event_add(pace_timer_, &one_ms);
  }
}

void TUdpsSocket::ForwardSetup(std::span<const std::uint8_t> request) {
  const auto target = std::ranges::find_if(*answers_, [&](const Answer& answer) {
    // The request's first six bytes are matched against the first six of each answer of the last
    // search; without a match the setup is dropped silently.
    return std::equal(request.begin(), request.begin() + 6, answer.bytes.begin());
  });
  if (target == answers_->end()) return;
  const std::uint8_t* a = target->bytes.data();
  // The log reads the answer's bytes 6 to 9 as an IPv4 address, 30 and 31 as a big-endian port and
  // 0 to 5 as a MAC.
  Log(LogClass::Information, "Setup forwarded to %d.%d.%d.%d:%u <%02X:%02X:%02X:%02X:%02X:%02X>", a[6], a[7],
      a[8], a[9], unsigned(a[30] << 8 | a[31]), a[0], a[1], a[2], a[3], a[4], a[5]);
  Broadcast(request, target->interface_index);
}

int TUdpsSocket::Broadcast(std::span<const std::uint8_t> bytes, unsigned interface_index) {
  try {
    // The bytes are cut to 4096; any exception becomes -1, and broadcast_error_ keeps the latest
    // failure's text, which no success clears.
    SendBroadcastToAll(bytes.first(std::min(bytes.size(), kMaxBroadcast)), interface_index);
    return 0;
  } catch (const std::exception& error) {
    broadcast_error_ = error.what();
    Log(LogClass::Error, "%s", broadcast_error_.c_str());
    return -1;
  }
}

void TUdpsSocket::SendBroadcastToAll(std::span<const std::uint8_t> bytes, unsigned interface_index) {
  std::vector<BroadcastInterface> interfaces;
  try {
    // Both lists are read afresh at every broadcast, so each broadcast also refreshes what
    // IsOwnAddress compares with.
    interfaces = BroadcastInterfaces();
    own_addresses_ = LocalAddresses();
  } catch (const std::system_error& error) {
    throw std::runtime_error(RELAY_SYSTEM_ERROR("TUdpsSocket::SendBroadcastToAll", error.code().value()));
  }
  // An interface that has gone since the answer arrived: every interface, as
  // for a device whose interface is not known.
  const auto only = std::ranges::find(interfaces, interface_index, &BroadcastInterface::index);
  for (const auto& interface : interfaces) {
    if (only != interfaces.end() && interface.index != interface_index) continue;
    char address[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &interface.address, address, sizeof address);
    if (only != interfaces.end())
      Log(LogClass::Information, "Sending broadcast... interface %s (%s only, where the device answered)",
          address, interface.name.c_str());
    else
      Log(LogClass::Information, "Sending broadcast... interface %s", address);
    // A throw here ends the loop: later interfaces get nothing, and Broadcast reports -1 although
    // earlier ones were sent.
    SendBroadcastTo(interface.index, bytes);
  }
}

// The datagram leaves only the named interface, from its address and port 9999.
void TUdpsSocket::SendBroadcastTo(unsigned interface_index, std::span<const std::uint8_t> bytes) {
  sockaddr_in destination{};
  destination.sin_family = AF_INET;
  destination.sin_port = htons(kPort);
  destination.sin_addr.s_addr = htonl(INADDR_BROADCAST);
  iovec data{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
  msghdr message{};
  message.msg_name = &destination;
  message.msg_namelen = sizeof destination;
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = IPPROTO_IP;
  header->cmsg_type = IP_PKTINFO;
  // IP_PKTINFO with ipi_ifindex set and ipi_spec_dst left zero makes Linux send the datagram out
  // of that interface.
  header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
  in_pktinfo info{};
  info.ipi_ifindex = static_cast<int>(interface_index);
  std::memcpy(CMSG_DATA(header), &info, sizeof info);
  // A full send buffer drops the datagram without an error; any other failure throws.
  if (sendmsg(socket_, &message, 0) < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
    throw std::runtime_error(RELAY_SYSTEM_ERROR("TUdpsSocket::SendBroadcastTo", errno));
}

}  // namespace relay
