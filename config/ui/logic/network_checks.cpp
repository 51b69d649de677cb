/*
 * Checks a device address against the PC's own network before it is written or opened.
 * ParseAddress turns dotted text into a network-order number, and SameNetwork compares the masked
 * parts with the LocalNetwork. CheckNetworkParameters asks UserPort questions for an address
 * outside that network, equal to its network address or equal to its broadcast address.
 * CheckDeviceReachable tries a ping through PlatformPort before asking. ConfirmMessage builds the
 * confirmation text, and ConfirmRichText renders it as HTML with bold and red runs.
 */
#include "network_checks.h"

#include <arpa/inet.h>

namespace velconfig {

namespace {

const char* const kConflictTail = "!\r\n\r\nAre you sure to use this conflict IP address?";

bool SameNetwork(uint32_t address, const LocalNetwork& local) {
  return (address & local.mask_number) == (local.ip_number & local.mask_number);
}

std::string EscapeHtml(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '&')
      out += "&amp;";
    else if (c == '\n')
      out += "<br>";
    else if (c != '\r')
      out += c;
  }
  return out;
}

}  // namespace

std::optional<uint32_t> ParseAddress(const std::string& text) {
  in_addr address{};
  if (inet_pton(AF_INET, text.c_str(), &address) != 1 || address.s_addr == INADDR_NONE) return std::nullopt;
  return address.s_addr;
}

bool CheckNetworkParameters(const std::string& ip, const std::string& mask, const std::string& gateway,
                            const LocalNetwork& local, UserPort& user) {
  const auto address = ParseAddress(ip);
  if (!address || !ParseAddress(mask) || !ParseAddress(gateway)) {
    user.ShowError("Some of network parameters is not correct?");
    return false;
  }
  // Here the answer is final: Yes allows the write without the network and broadcast questions.
  if (!SameNetwork(*address, local))
    return user.Ask(std::string("IP address is out of your local network range") + kConflictTail);
  if ((*address & ~local.mask_number) == 0 &&
      !user.Ask(std::string("IP address is local network address") + kConflictTail))
    return false;
  if ((*address | local.mask_number) == 0xFFFFFFFFu &&
      !user.Ask(std::string("IP address is local broadcast address") + kConflictTail))
    return false;
  return true;
}

std::string NetworkText(const LocalNetwork& local) {
  in_addr network{local.ip_number & local.mask_number};
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &network, text, sizeof text);
  std::string result = text;
  result.back() = 'X';
  return result;
}

int CheckDeviceReachable(const std::string& device_ip, const LocalNetwork& local, UserPort& user,
                         PlatformPort& platform) {
  // Only a pair of 192.168 addresses is checked; any other pair counts as reachable without a
  // question.
  if (!device_ip.starts_with("192.168.") || !local.ip.starts_with("192.168.")) return kReachable;
  const auto address = ParseAddress(device_ip);
  if (!address) {
    user.ShowError("Device IP address is not correct!");
    return kInvalidAddress;
  }
  if (SameNetwork(*address, local)) return kReachable;
  // A ping reply overrides the mismatch. Both no reply and ping not possible lead to the question.
  if (platform.Ping(device_ip) == 0) return kReachable;
  return user.ConfirmOutOfNetwork(device_ip, NetworkText(local)) ? kReachable : kDeclined;
}

std::string ConfirmMessage(const std::string& device_ip, const std::string& network_text) {
  return "IP address " + device_ip + " is out of your local network range " + network_text +
         " !\r\n\r\nPlease, choose 'No' and check address of your device or click on 'Yes' to "
         "continue.\r\n\r\nDo you want to continue?";
}

std::string ConfirmRichText(const std::string& device_ip, const std::string& network_text) {
  const std::string text = ConfirmMessage(device_ip, network_text);
  // Character styles: bit 0 bold, bit 1 red.
  std::string style(text.size(), 0);
  const std::string prefix = "192.168.";
  const auto address = text.find(prefix);
  // The first " is" in the message follows the device address, which marks where it ends.
  const auto address_end = text.find(" is");
  if (address != std::string::npos && address_end != std::string::npos && address < address_end) {
    for (auto i = address; i < address_end; ++i) style[i] |= 1;
    for (auto i = address + prefix.size(); i < address_end; ++i) style[i] |= 2;
  }
  const auto network = text.find(network_text);
  // The network text is bolded at its first occurrence in the message.
  if (!network_text.empty() && network != std::string::npos)
    for (auto i = network; i < network + network_text.size(); ++i) style[i] |= 1;

  std::string html;
  // Each run of equal style is escaped, then wrapped in a red span and then in bold, so bold
  // encloses red.
  for (std::size_t i = 0; i < text.size();) {
    std::size_t end = i;
    while (end < text.size() && style[end] == style[i]) ++end;
    std::string run = EscapeHtml(text.substr(i, end - i));
    if (style[i] & 2) run = "<span style=\"color:#ff0000\">" + run + "</span>";
    if (style[i] & 1) run = "<b>" + run + "</b>";
    html += run;
    i = end;
  }
  return html;
}

}  // namespace velconfig
