#pragma once
// The MAC filter: devices whose MAC lies in a listed range are hidden.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velconfig {

class MacFilter {
 public:
  struct Range {
    uint64_t first;
    uint64_t last;  // inclusive
  };

  // Adds a range for each line that holds one MAC ("02:00:00:00:12:34") or
  // two joined by a hyphen; other lines are ignored.
  void Load(const std::vector<std::string>& lines);
  bool IsFiltered(std::string_view mac) const;
  const std::vector<Range>& ranges() const { return ranges_; }

 private:
  std::vector<Range> ranges_;
};

}  // namespace velconfig
