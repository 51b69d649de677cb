/*
 * Lists the machine's usable IPv4 broadcast interfaces and sends a datagram pinned to one of them.
 * The worker's direct search calls broadcast_interfaces once per search, then sends the same
 * datagram to each returned index through send_out_of. Index 0 means no pinning.
 */
#include "interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace vel::udps {

std::vector<BroadcastInterface> broadcast_interfaces() {
  std::vector<BroadcastInterface> found;
  ifaddrs* list = nullptr;
  // If getifaddrs fails the list is empty; the caller then falls back to one routed send.
  if (getifaddrs(&list) != 0) return found;
  for (const ifaddrs* i = list; i; i = i->ifa_next) {
    // getifaddrs yields one entry per address, so non-IPv4 and address-less entries are skipped
    // here.
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    const unsigned flags = i->ifa_flags;
    if (!(flags & IFF_UP) || !(flags & IFF_RUNNING) || !(flags & IFF_BROADCAST) || (flags & IFF_LOOPBACK))
      continue;
    const in_addr address = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr;
    if (address.s_addr == htonl(INADDR_ANY) || address.s_addr == htonl(INADDR_LOOPBACK)) continue;
    // Index 0 (name no longer resolvable) is skipped. An interface with several IPv4 addresses
    // appears only once.
    const unsigned index = if_nametoindex(i->ifa_name);
    if (index == 0 ||
        std::any_of(found.begin(), found.end(), [&](const auto& f) { return f.index == index; }))
      continue;
    found.push_back({index, i->ifa_name});
  }
  freeifaddrs(list);
  return found;
}

ssize_t send_out_of(int fd, std::span<const uint8_t> datagram, const sockaddr_in& to, unsigned ifindex) {
  iovec iov{const_cast<uint8_t*>(datagram.data()), datagram.size()};
  msghdr msg{};
  msg.msg_name = const_cast<sockaddr_in*>(&to);
  msg.msg_namelen = sizeof to;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
  // The IP_PKTINFO control message names the outgoing interface. spec_dst stays zero, so the
  // kernel picks the source address.
  if (ifindex != 0) {
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_ifindex = static_cast<int>(ifindex);
    std::memcpy(CMSG_DATA(c), &info, sizeof info);
  }
  return ::sendmsg(fd, &msg, 0);
}

}  // namespace vel::udps
