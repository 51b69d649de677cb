/*
 * Turns relay lists from the command line or the relays file into control addresses, asks each
 * relay for its devices on a thread of its own, and folds the answers into one list keyed by MAC.
 * search_relays fills one RelayAnswer per relay in input order, and merge_by_mac stores indexes
 * into that same vector, so the two must be used on the same answers.
 */
#include "relay_fleet.h"

#include <thread>

#include "user_config.h"

namespace velo {

std::optional<std::vector<ControlAddress>> parse_relay_list(std::string_view text) {
  std::vector<ControlAddress> list;
  // Splits at each comma; the last piece has none, so npos takes the rest and ends the loop, and
  // one malformed piece discards the whole list.
  for (;;) {
    const size_t comma = text.find(',');
    const auto address = parse_control_address(text.substr(0, comma));
    if (!address) return std::nullopt;
    list.push_back(*address);
    if (comma == std::string_view::npos) return list;
    text.remove_prefix(comma + 1);
  }
}

std::optional<std::vector<ControlAddress>> parse_relays_file(std::string_view text, std::string& error) {
  std::vector<ControlAddress> list;
  size_t number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a trailing newline the last line runs to the end of text.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Counted before any skipping, so error messages use the file's own line numbers, blank and
    // comment lines included.
    ++number;
    // Trailing \r goes too, so CRLF files parse: "  relay2:1300\r" becomes "relay2:1300".
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line.front() == '#') continue;
    const auto address = parse_control_address(line);
    if (!address) {
      error = "line " + std::to_string(number) + ": not HOST[:PORT]: '" + std::string(line) + "'";
      return std::nullopt;
    }
    list.push_back(*address);
  }
  // A file of only blanks and comments is an error, not an empty list.
  if (list.empty()) {
    error = "no relay listed";
    return std::nullopt;
  }
  return list;
}

std::string relays_file_path() { return user_config_file("relays"); }

std::string relay_label(const ControlAddress& address) {
  // The default control port is left out: host r1 on 1241 gives "r1", on 1300 "r1:1300".
  return address.port == 1241 ? address.host : address.host + ":" + std::to_string(address.port);
}

std::vector<RelayAnswer> search_relays(const std::vector<ControlAddress>& relays) {
  // Sized before any thread starts, because each thread keeps a reference to its own element and
  // the vector must not reallocate; no two threads share an element.
  std::vector<RelayAnswer> answers(relays.size());
  std::vector<std::thread> askers;
  for (size_t i = 0; i < relays.size(); ++i) {
    answers[i].address = relays[i];
    askers.emplace_back([&answer = answers[i]] {
      RelayClient client;
      answer.answered = client.connect(answer.address) && client.search(answer.devices);
      if (!answer.answered) answer.error = client.error();
    });
  }
  for (auto& asker : askers) asker.join();
  return answers;
}

std::vector<FleetDevice> merge_by_mac(const std::vector<RelayAnswer>& answers) {
  std::vector<FleetDevice> fleet;
  std::map<std::string, size_t> index;
  for (size_t r = 0; r < answers.size(); ++r) {
    for (const auto& device : answers[r].devices) {
      const auto [at, added] = index.emplace(device.mac(), fleet.size());
      if (added) fleet.push_back({device, {}});
      auto& relays = fleet[at->second].relays;
      // r only grows, so checking the last entry keeps a relay listed once even when it reports
      // the same MAC twice.
      if (relays.empty() || relays.back() != r) relays.push_back(r);
    }
  }
  return fleet;
}

}  // namespace velo
