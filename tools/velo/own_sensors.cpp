/*
 * Removes from a setup document's <SenSet> list each <Entry> whose <ID> value is not in the given
 * set. It works on the raw text. After each removal it moves the list's end offset back by the
 * erased length, so the scan stays inside the list.
 */
#include "own_sensors.h"

#include <cstdlib>
#include <cstring>

namespace velo {

bool keep_own_sensors(std::string& document, const std::set<long>& ids) {
  size_t at = document.find("<SenSet>");
  // With no opening tag there is nothing to filter; the document is usable only if no stray
  // closing tag exists either.
  if (at == std::string::npos) return document.find("</SenSet>") == std::string::npos;
  size_t end = document.find("</SenSet>", at);
  if (end == std::string::npos) return false;
  for (;;) {
    size_t entry = document.find("<Entry>", at);
    if (entry == std::string::npos || entry > end) break;
    size_t entry_end = document.find("</Entry>", entry);
    size_t id = document.find("<ID>", entry);
    // An entry without a closing tag or without an ID ends the scan; removals already made stay,
    // and the result is still true.
    if (entry_end == std::string::npos || entry_end > end || id == std::string::npos || id > entry_end) break;
    entry_end += std::strlen("</Entry>");
    // The 4 skips "<ID>"; text that is not a number parses as 0.
    if (ids.count(std::strtol(document.c_str() + id + 4, nullptr, 10))) {
      at = entry_end;
      continue;
    }
    document.erase(entry, entry_end - entry);
    end -= entry_end - entry;
    // The scan resumes at the same offset, because the next entry has moved there.
    at = entry;
  }
  return true;
}

}  // namespace velo
