/*
 * Hides devices by MAC. Load turns each line that matches one MAC, or two joined by a hyphen, into
 * an inclusive range of 48-bit numbers, and appends it to the ranges already held. IsFiltered
 * parses a device's MAC text into a number and tests it against each stored range in turn.
 */
#include "mac_filter.h"

#include <boost/regex.hpp>
#include <charconv>
#include <optional>

namespace velconfig {

namespace {

#define VELO_PAIR "([0-9A-Fa-f][0-9A-Fa-f])"
// Each pair is its own capture group, so a single MAC fills groups 1-6 and a range's second MAC
// fills groups 7-12.
#define VELO_MAC VELO_PAIR ":" VELO_PAIR ":" VELO_PAIR ":" VELO_PAIR ":" VELO_PAIR ":" VELO_PAIR
// A range line must carry all six pairs of both addresses.
const boost::regex kSingle("^[\t ]*" VELO_MAC "[\t ]*$");
const boost::regex kRange("^[\t ]*" VELO_MAC "[\t ]*-[\t ]*" VELO_MAC "[\t ]*$");
#undef VELO_MAC
#undef VELO_PAIR

// Folds six pairs, most significant first: 02:00:00:00:12:34 gives 0x020000001234.
uint64_t MacNumber(const boost::smatch& match, int first_group) {
  uint64_t value = 0;
  for (int i = first_group; i < first_group + 6; ++i)
    value = value << 8 | std::stoul(match[i].str(), nullptr, 16);
  return value;
}

// Colons are dropped before the hex is read, so "020000001234" parses the same as the colon form;
// any other character refuses the text.
std::optional<uint64_t> ParseMacText(std::string_view mac) {
  std::string digits;
  for (char c : mac)
    if (c != ':') digits += c;
  if (digits.empty() || digits.size() > 16) return std::nullopt;
  uint64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

void MacFilter::Load(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    boost::smatch match;
    if (boost::regex_match(line, match, kSingle)) {
      const uint64_t mac = MacNumber(match, 1);
      ranges_.push_back({mac, mac});
    } else if (boost::regex_match(line, match, kRange)) {
      // The range is stored in the order written; if the first address is higher than the second,
      // first exceeds last and no MAC lies in it.
      ranges_.push_back({MacNumber(match, 1), MacNumber(match, 7)});
    }
  }
}

bool MacFilter::IsFiltered(std::string_view mac) const {
  const auto number = ParseMacText(mac);
  // MAC text that cannot be parsed is never filtered.
  if (!number) return false;
  for (const Range& range : ranges_)
    if (range.first <= *number && *number <= range.last) return true;
  return false;
}

}  // namespace velconfig
