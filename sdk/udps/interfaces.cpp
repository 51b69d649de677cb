#include "interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>

namespace vel::udps {

std::vector<BroadcastInterface> broadcast_interfaces() {
  std::vector<BroadcastInterface> found;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return found;
  for (const ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    const unsigned flags = i->ifa_flags;
    if (!(flags & IFF_UP) || !(flags & IFF_RUNNING) || !(flags & IFF_BROADCAST) || (flags & IFF_LOOPBACK))
      continue;
    const in_addr address = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr;
    if (address.s_addr == htonl(INADDR_ANY) || address.s_addr == htonl(INADDR_LOOPBACK)) continue;
    const unsigned index = if_nametoindex(i->ifa_name);
    if (index == 0 ||
        std::any_of(found.begin(), found.end(), [&](const auto& f) { return f.index == index; }))
      continue;
    found.push_back({index, i->ifa_name});
  }
  freeifaddrs(list);
  return found;
}

}  // namespace vel::udps
