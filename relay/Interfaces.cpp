/*
 * Reads the interface list with getifaddrs on each call and keeps only IPv4 entries. The list is
 * freed by the unique_ptr when the function returns, so only copies of addresses and names leave
 * it.
 */
#include "Interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>

namespace relay {
namespace {

using IfAddrs = std::unique_ptr<ifaddrs, decltype(&freeifaddrs)>;

IfAddrs ReadInterfaces() {
  ifaddrs* list = nullptr;
  // Carries errno from getifaddrs in the thrown error.
  if (getifaddrs(&list) != 0) throw std::system_error(errno, std::generic_category(), "getifaddrs");
  return IfAddrs(list, &freeifaddrs);
}

const in_addr* Ipv4Of(const ifaddrs& entry) {
  if (!entry.ifa_addr || entry.ifa_addr->sa_family != AF_INET) return nullptr;
  // The cast holds because the family was checked to be AF_INET.
  return &reinterpret_cast<const sockaddr_in*>(entry.ifa_addr)->sin_addr;
}

}  // namespace

std::vector<BroadcastInterface> BroadcastInterfaces() {
  constexpr unsigned kWanted = IFF_UP | IFF_RUNNING | IFF_BROADCAST;
  std::vector<BroadcastInterface> found;
  IfAddrs list = ReadInterfaces();
  for (const ifaddrs* entry = list.get(); entry; entry = entry->ifa_next) {
    const in_addr* address = Ipv4Of(*entry);
    if (!address || (entry->ifa_flags & kWanted) != kWanted || (entry->ifa_flags & IFF_LOOPBACK)) continue;
    if (address->s_addr == htonl(INADDR_LOOPBACK)) continue;
    unsigned index = if_nametoindex(entry->ifa_name);
    if (index == 0) continue;  // vanished while we looked
    // An interface with several IPv4 addresses keeps only the first one listed.
    bool known = std::any_of(found.begin(), found.end(), [&](const auto& f) { return f.index == index; });
    if (!known) found.push_back({index, *address, entry->ifa_name});
  }
  return found;
}

std::vector<in_addr> LocalAddresses() {
  std::vector<in_addr> found;
  IfAddrs list = ReadInterfaces();
  for (const ifaddrs* entry = list.get(); entry; entry = entry->ifa_next) {
    // No flags are checked here, so down interfaces count too.
    if (const in_addr* address = Ipv4Of(*entry)) found.push_back(*address);
  }
  return found;
}

}  // namespace relay
