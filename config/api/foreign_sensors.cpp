/*
 * Filters the sensor list of a setup document with plain text searches, editing the string in
 * place. ReadDecimal turns the text after each <ID> into a number, and RemoveForeignSensors asks
 * the caller's predicate whether to keep that entry. A kept entry moves the scan position past it.
 * A rejected entry is erased, which shifts the next entry to where the erased one began, so the
 * position stays put. Once no complete entry with an ID is left before </SenSet>, everything after
 * the root's closing tag is cut off.
 */
#include "foreign_sensors.h"

#include <limits>
#include <string_view>

namespace veloapi {

uint32_t ReadDecimal(const char* text, const char* end) {
  while (text < end && (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n')) ++text;
  uint64_t value = 0;
  for (; text < end && *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + static_cast<uint64_t>(*text - '0');
    // Before each step the value is at most the 32-bit maximum, so value*10+9 still fits in 64
    // bits. "4294967296" goes over on its last digit and yields 4294967295.
    if (value > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
  }
  return static_cast<uint32_t>(value);
}

int32_t RemoveForeignSensors(std::string& document, const std::function<bool(uint32_t id)>& is_own_sensor) {
  constexpr auto npos = std::string::npos;
  constexpr std::string_view kSenSetEnd = "</SenSet>", kEntry = "<Entry>", kEntryEnd = "</Entry>",
                             kId = "<ID>";

  // A file without a root end is no setup document at all (a text file picked by mistake).
  if (document.find("</Root>") == npos && document.find("</set:Root>") == npos)
    return kSensorFilterStructureError;
  std::size_t position = document.find("<SenSet>");
  if (position == npos) return document.find(kSenSetEnd) != npos ? kSensorFilterStructureError : 0;
  for (;;) {
    std::size_t root_end = document.find("</Root>", position);
    std::size_t root_tag = std::string_view("</Root>").size();
    if (root_end == npos) {
      root_end = document.find("</set:Root>", position);
      root_tag = std::string_view("</set:Root>").size();
    }
    if (root_end == npos) return kSensorFilterStructureError;
    std::size_t sensors_end = document.find(kSenSetEnd, position);
    if (sensors_end == npos || sensors_end > root_end) return kSensorFilterStructureError;

    // Searches start at position, so kept entries are never scanned again. When the next <Entry>,
    // its end or its <ID> lies past </SenSet>, the walk is finished.
    std::size_t entry = document.find(kEntry, position);
    std::size_t entry_end = entry == npos ? npos : document.find(kEntryEnd, entry);
    std::size_t id = entry == npos ? npos : document.find(kId, entry);
    if (entry_end == npos || entry_end > sensors_end || id == npos || id > sensors_end) {
      document.resize(root_end + root_tag);
      return 0;
    }
    const char* digits = document.data() + id + kId.size();
    std::size_t after_entry = entry_end + kEntryEnd.size();
    if (is_own_sensor(ReadDecimal(digits, document.data() + document.size())))
      position = after_entry;
    else
      document.erase(entry, after_entry - entry);
  }
}

}  // namespace veloapi
