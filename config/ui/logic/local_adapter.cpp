/*
 * Finds the PC's own IPv4 network. LoadLocalAdapter walks the getifaddrs list and takes the first
 * entry that is up, not loopback, IPv4 with a netmask and a nonzero address. It stores that
 * entry's address and mask both as dotted text, through Dotted, and as network-order numbers. It
 * then reads /proc/net/route once and passes the text to GatewayOf, which picks that interface's
 * default gateway.
 */
#include "local_adapter.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace velconfig {

namespace {

std::string Dotted(uint32_t network_order) {
  in_addr address{network_order};
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

}  // namespace

std::string GatewayOf(const std::string& interface_name, const std::string& route_table) {
  // Lines after the header: "Iface Destination Gateway Flags ...", numbers in
  // hexadecimal, addresses in the kernel's (network) byte order.
  std::istringstream lines(route_table);
  std::string line;
  // The first read discards the header row, so a table holding only its header yields an empty
  // gateway.
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name, destination, gateway;
    if (!(fields >> name >> destination >> gateway) || name != interface_name) continue;
    // Only default routes count. A zero gateway marks a directly connected route, so the search
    // goes on to later lines.
    if (destination != "00000000") continue;
    // The hex text is the address value as the kernel holds it, so it goes to Dotted without a
    // byte swap.
    const uint32_t value = static_cast<uint32_t>(std::stoul(gateway, nullptr, 16));
    if (value != 0) return Dotted(value);
  }
  return {};
}

int LoadLocalAdapter(LocalNetwork& local) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return -1;
  // The list is freed on every return, including the early one from inside the loop.
  std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, freeifaddrs);
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_netmask) continue;
    if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK)) continue;
    const uint32_t ip = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
    const uint32_t mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr;
    if (ip == 0) continue;
    local.ip = Dotted(ip);
    local.mask = Dotted(mask);
    local.ip_number = ip;
    local.mask_number = mask;
    std::ifstream routes("/proc/net/route");
    std::stringstream table;
    table << routes.rdbuf();
    local.gateway = GatewayOf(entry->ifa_name, table.str());
    return 0;
  }
  // When no interface qualifies, local keeps its old contents and the result is still 0; only a
  // failing getifaddrs gives -1.
  return 0;
}

}  // namespace velconfig
