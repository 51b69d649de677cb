#include "UdpsSock.h"

#include <arpa/inet.h>
#include <event2/event.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "Interfaces.h"
#include "Log.h"
#include "SystemError.h"
#include "packet.h"

namespace relay {
namespace {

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

}  // namespace

TUdpsSocket::TUdpsSocket(event_base* loop) : loop_(loop) {
  auto fail = [this](int error) {
    if (socket_ >= 0) close(socket_);
    throw std::runtime_error(RELAY_SYSTEM_ERROR("TUdpsSocket::TUdpsSocket", error));
  };
  socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (socket_ < 0) fail(errno);
  int on = 1;
  if (setsockopt(socket_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) fail(errno);
  if (setsockopt(socket_, SOL_SOCKET, SO_RCVBUFFORCE, &kReceiveBuffer, sizeof kReceiveBuffer) != 0)
    setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);

  Log(LogClass::Information, "Binding address... %s:%u", "0.0.0.0", unsigned{kPort});
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(kPort);
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(socket_, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) fail(errno);

  key_ = vel::udps::default_search_key();
  own_addresses_ = LocalAddresses();
  read_event_ = event_new(loop_, socket_, EV_READ | EV_PERSIST, &TUdpsSocket::OnSocketEvent, this);
  if (!read_event_) fail(ENOMEM);
  event_add(read_event_, &kIdleEnd);
}

TUdpsSocket::~TUdpsSocket() {
  event_free(read_event_);
  close(socket_);
}

void TUdpsSocket::OnSocketEvent(int, short what, void* self) { static_cast<TUdpsSocket*>(self)->Handler(what); }

void TUdpsSocket::Handler(short what) {
  if (what & EV_TIMEOUT) {
    EndOfSearch();
    return;
  }
  // Take what is waiting, bounded so that other events get their turn.
  for (int i = 0; i < 64 && ReadDatagram(); ++i) {
  }
}

void TUdpsSocket::EndOfSearch() {
  for (const auto& requester : requesters_) {
    if (const auto* control = std::get_if<ControlRequester>(&requester))
      SendDeviceList(*control);
    else
      ForwardSearch(std::get<UdpRequester>(requester));
  }
  if (!searching_) return;
  Log(LogClass::Information, "Searching finished [%u devices found]", static_cast<unsigned>(answers_.size()));
  requesters_.clear();
  searching_ = false;
}

bool TUdpsSocket::ReadDatagram() {
  std::uint8_t buffer[kMaxDatagram];
  sockaddr_in sender{};
  socklen_t sender_size = sizeof sender;
  const ssize_t received =
      recvfrom(socket_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender), &sender_size);
  if (received < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
    Log(LogClass::Error, "%s", RELAY_SYSTEM_ERROR("TUdpsSocket::Handler", errno).c_str());
    return false;
  }
  if (sender.sin_family != AF_INET || FromOwnBroadcast(sender)) return true;
  const std::span<const std::uint8_t> datagram(buffer, static_cast<std::size_t>(received));

  const auto proxy = vel::udps::classify_proxy_datagram(datagram);
  if (proxy.kind == vel::udps::ProxyKind::Search) {
    SearchFromUdp(std::string(proxy.client_name).c_str(), sender);
    return true;
  }
  if (proxy.kind == vel::udps::ProxyKind::Setup) {
    Log(LogClass::Information, "Setup request... %s<%s:%u>", std::string(proxy.client_name).c_str(),
        AddressText(sender).c_str(), PortOf(sender));
    ForwardSetup(proxy.request);
    return true;
  }
  if (vel::udps::answer_valid(datagram, key_)) StoreAnswer(datagram, sender);
  return true;
}

bool TUdpsSocket::FromOwnBroadcast(const sockaddr_in& sender) const {
  if (PortOf(sender) != kPort) return false;
  return std::ranges::any_of(own_addresses_,
                             [&](const in_addr& own) { return own.s_addr == sender.sin_addr.s_addr; });
}

void TUdpsSocket::SearchFromUdp(const char* client, const sockaddr_in& sender) {
  Log(LogClass::Information, "Searching request... %s<%s:%u>", client, AddressText(sender).c_str(),
      PortOf(sender));
  requesters_.emplace_back(UdpRequester{sender});
  if (!searching_) StartSearch();
}

void TUdpsSocket::SearchForControl(ControlRequester requester) {
  requesters_.emplace_back(std::move(requester));
  if (!searching_) StartSearch();
  // A timer about to fire would otherwise end the new search at once.
  RestartIdleTimer();
}

void TUdpsSocket::StartSearch() {
  searching_ = true;
  answers_.clear();
  Broadcast(vel::udps::search_request());
}

void TUdpsSocket::RestartIdleTimer() { event_add(read_event_, &kIdleEnd); }

void TUdpsSocket::StoreAnswer(std::span<const std::uint8_t> datagram, const sockaddr_in& sender) {
  answers_.push_back({sender, {datagram.begin(), datagram.end()}});
  const long index = static_cast<long>(answers_.size()) - 1;
  for (auto& requester : requesters_) {
    auto* udp = std::get_if<UdpRequester>(&requester);
    if (!udp) continue;
    if (udp->mark == -1) udp->mark = index;
    if (sendto(socket_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&udp->address),
               sizeof udp->address) < 0)
      Log(LogClass::Error, "%s", RELAY_SYSTEM_ERROR("TUdpsSocket::Handler", errno).c_str());
  }
}

void TUdpsSocket::ForwardSearch(const UdpRequester& requester) {
  const std::size_t end = requester.mark == -1 ? answers_.size() : static_cast<std::size_t>(requester.mark);
  unsigned sent = 0;
  for (std::size_t i = 0; i < end; ++i) {
    // Paced so that a requester's receive buffer is not flooded.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto& bytes = answers_[i].bytes;
    if (sendto(socket_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&requester.address),
               sizeof requester.address) < 0)
      Log(LogClass::Error, "%s", RELAY_SYSTEM_ERROR("TUdpsSocket::ForwardSearch", errno).c_str());
    else
      ++sent;
  }
  if (!answers_.empty())
    Log(LogClass::Information, "Answer forwarded to %s:%u [%u devices, %u post-forwarded]",
        AddressText(requester.address).c_str(), PortOf(requester.address), static_cast<unsigned>(answers_.size()),
        sent);
}

void TUdpsSocket::ForwardSetup(std::span<const std::uint8_t> request) {
  const auto target = std::ranges::find_if(
      answers_, [&](const Answer& answer) { return std::equal(request.begin(), request.begin() + 6, answer.bytes.begin()); });
  if (target == answers_.end()) return;
  const std::uint8_t* a = target->bytes.data();
  Log(LogClass::Information, "Setup forwarded to %d.%d.%d.%d:%u <%02X:%02X:%02X:%02X:%02X:%02X>", a[6], a[7], a[8],
      a[9], unsigned(a[30] << 8 | a[31]), a[0], a[1], a[2], a[3], a[4], a[5]);
  Broadcast(request);
}

int TUdpsSocket::Broadcast(std::span<const std::uint8_t> bytes) {
  try {
    SendBroadcastToAll(bytes.first(std::min(bytes.size(), kMaxBroadcast)));
    return 0;
  } catch (const std::exception& error) {
    Log(LogClass::Error, "%s", error.what());
    return -1;
  }
}

void TUdpsSocket::SendBroadcastToAll(std::span<const std::uint8_t> bytes) {
  std::vector<BroadcastInterface> interfaces;
  try {
    interfaces = BroadcastInterfaces();
    own_addresses_ = LocalAddresses();
  } catch (const std::system_error& error) {
    throw std::runtime_error(RELAY_SYSTEM_ERROR("TUdpsSocket::SendBroadcastToAll", error.code().value()));
  }
  for (const auto& interface : interfaces) {
    char address[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &interface.address, address, sizeof address);
    Log(LogClass::Information, "Sending broadcast... interface %s", address);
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
  header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
  in_pktinfo info{};
  info.ipi_ifindex = static_cast<int>(interface_index);
  std::memcpy(CMSG_DATA(header), &info, sizeof info);
  if (sendmsg(socket_, &message, 0) < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
    throw std::runtime_error(RELAY_SYSTEM_ERROR("TUdpsSocket::SendBroadcastTo", errno));
}

}  // namespace relay
