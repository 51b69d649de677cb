/*
 * Sends hand-built IPv4/UDP datagrams from a raw socket opened inside a lab namespace, and builds
 * 48-byte device answers whose code is computed with the default search key. InNamespace moves the
 * calling thread into the namespace only while `make` runs. A socket created there stays in that
 * namespace after the thread returns. Forger owns such a socket, and Send writes the entire IP
 * header itself, so any source address and port can be given.
 */
#include "forger.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "packet.h"

namespace relaytest {

int InNamespace(const std::string& ns, int (*make)()) {
  // thread-self is used because setns moves only the calling thread. This handle is the way back
  // afterwards.
  const int home = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  const int target = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
  // Failing to open either namespace or to enter the target throws before make runs.
  if (home < 0 || target < 0 || setns(target, CLONE_NEWNET) != 0)
    throw std::runtime_error("cannot enter namespace " + ns);
  const int made = make();
  if (setns(home, CLONE_NEWNET) != 0) std::abort();  // the test must never stay in another namespace
  close(home);
  close(target);
  return made;
}

Forger::Forger(const std::string& ns) {
  // A lambda without captures converts to the plain function pointer InNamespace takes.
  fd_ = InNamespace(ns, [] {
    const int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);
    const int on = 1;
    // With IP_HDRINCL the kernel sends the header Send writes instead of making its own.
    if (fd >= 0) setsockopt(fd, IPPROTO_IP, IP_HDRINCL, &on, sizeof on);
    return fd;
  });
  if (fd_ < 0) throw std::runtime_error("cannot open a raw socket");
}

Forger::~Forger() { close(fd_); }

void Forger::Send(const std::string& from, std::uint16_t from_port, const std::string& to,
                  std::uint16_t to_port, std::span<const std::uint8_t> payload) {
  // ihl 5 means a 20-byte IP header without options, followed by the 8-byte UDP header and the
  // payload. A 48-byte answer gives 76 bytes.
  std::vector<std::uint8_t> packet(sizeof(iphdr) + sizeof(udphdr) + payload.size());
  auto* ip = reinterpret_cast<iphdr*>(packet.data());
  ip->version = 4;
  ip->ihl = 5;
  ip->ttl = 64;
  ip->protocol = IPPROTO_UDP;
  ip->tot_len =
      htons(static_cast<std::uint16_t>(packet.size()));  // length, id and checksum: the kernel fills them
  // inet_pton writes in network order straight into the header fields.
  inet_pton(AF_INET, from.c_str(), &ip->saddr);
  inet_pton(AF_INET, to.c_str(), &ip->daddr);
  auto* udp = reinterpret_cast<udphdr*>(packet.data() + sizeof(iphdr));
  udp->source = htons(from_port);
  udp->dest = htons(to_port);
  // The UDP length covers its header and the payload: 8 + 48 = 56 for an answer.
  udp->len = htons(static_cast<std::uint16_t>(sizeof(udphdr) + payload.size()));
  udp->check = 0;  // none: allowed for UDP over IPv4
  std::memcpy(packet.data() + sizeof(iphdr) + sizeof(udphdr), payload.data(), payload.size());
  sockaddr_in destination{};
  destination.sin_family = AF_INET;
  // For a raw IP socket the destination port comes from the written UDP header, so only the
  // address is set here.
  destination.sin_addr.s_addr = ip->daddr;
  if (sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&destination),
             sizeof destination) < 0)
    throw std::runtime_error("cannot send a forged datagram");
}

std::vector<std::uint8_t> ForgedAnswer(std::uint32_t serial) {
  std::vector<std::uint8_t> answer(vel::udps::kBlockSize, 0);
  // Two fixed bytes, then the serial's four bytes high first, the same MAC ForgedMac prints.
  const std::uint8_t mac[] = {0x02,
                              0x00,
                              std::uint8_t(serial >> 24),
                              std::uint8_t(serial >> 16),
                              std::uint8_t(serial >> 8),
                              std::uint8_t(serial)};
  std::memcpy(answer.data(), mac, 6);
  // Only the serial's low two bytes reach the address, so serials that differ only above bit 15
  // share an address.
  const std::uint8_t address[] = {10, 99, std::uint8_t(serial >> 8), std::uint8_t(serial)};
  std::memcpy(answer.data() + 6, address, 4);
  answer[10] = answer[11] = 255;  // mask 255.255.0.0
  answer[23] = 7 << 3;            // type code 7
  answer[30] = 0x0F;              // port 4000
  answer[31] = 0xA0;
  // The code covers bytes 0..39 and is stored in bytes 40..47, completing the 48-byte block.
  const auto code = vel::udps::auth_code(std::span<const std::uint8_t, 40>(answer.data(), 40),
                                         vel::udps::default_search_key());
  std::copy(code.begin(), code.end(), answer.begin() + 40);
  return answer;
}

std::string ForgedMac(std::uint32_t serial) {
  char text[18];
  // 17 characters plus the terminator fit in 18. %02X prints upper-case hex.
  std::snprintf(text, sizeof text, "02:00:%02X:%02X:%02X:%02X", serial >> 24 & 0xFF, serial >> 16 & 0xFF,
                serial >> 8 & 0xFF, serial & 0xFF);
  return text;
}

}  // namespace relaytest
