/*
 * Writes a setup record as XML by walking the setup table's fields in order. Each path is split at
 * underscores into element names. open_only keeps a stack of open containers and closes or opens
 * only where consecutive fields differ. A run of fields sharing one list index becomes one
 * section, with an Entry for each counted entry. AreaWriter appends after the existing text and
 * clears its own output on overflow.
 */
#include "setup_writer.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "error_table.h"
#include "record_tables.h"
#include "text.h"

namespace vel::xml {
namespace {

// Appends to a NUL-terminated text in a fixed area; remembers when something did not fit.
class AreaWriter {
 public:
  explicit AreaWriter(std::span<char> area)
      : area_(area), start_(strnlen(area.data(), area.size())), at_(start_) {}

  void put(std::string_view s) {
    // The +1 keeps room for the NUL written after each piece: at 95 in a 100-byte area, 4 bytes
    // fit and 5 do not. Once full, every later piece is dropped.
    if (full_ || at_ + s.size() + 1 > area_.size()) {
      full_ = true;
      return;
    }
    s.copy(area_.data() + at_, s.size());
    at_ += s.size();
    area_[at_] = '\0';
  }

  void put_escaped(std::string_view s) { put(xml_escape(s)); }

  // Returns 0, or undoes everything written and returns 12.
  int finish() {
    if (!full_) return 0;
    std::memset(area_.data() + start_, 0, area_.size() - start_);
    return err::FileSizeTooLarge;
  }

 private:
  std::span<char> area_;
  std::size_t start_;
  std::size_t at_;
  bool full_ = false;
};

// "A_B" gives {"A", "B"}; an empty path gives one empty part, so the result is never empty.
std::vector<std::string_view> split(std::string_view path) {
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    const std::size_t cut = path.find('_', at);
    parts.push_back(path.substr(at, cut - at));
    if (cut == std::string_view::npos) return parts;
    at = cut + 1;
  }
}

// Closes and opens container elements so that exactly `target` is open.
void open_only(AreaWriter& w, std::vector<std::string_view>& open, std::span<const std::string_view> target) {
  // same is the length of the shared prefix: open {X, Y} toward {X, Z} closes Y and opens Z.
  std::size_t same = 0;
  while (same < open.size() && same < target.size() && open[same] == target[same]) ++same;
  while (open.size() > same) {
    w.put("\n</");
    w.put(open.back());
    w.put(">");
    open.pop_back();
  }
  for (std::size_t i = same; i < target.size(); ++i) {
    w.put("\n<");
    w.put(target[i]);
    w.put(">");
    open.push_back(target[i]);
  }
}

// Writes one field inside the containers its path names below `open`.
void put_field(AreaWriter& w, std::vector<std::string_view>& open, std::span<const std::string_view> parts,
               const char* text, std::size_t size) {
  open_only(w, open, parts.first(parts.size() - 1));
  w.put("\n<");
  w.put(parts.back());
  w.put(">");
  w.put_escaped({text, strnlen(text, size)});
  w.put("</");
  w.put(parts.back());
  w.put(">");
}

}  // namespace

int serialize_setup(const velxml_setup& setup, const velxml_setup_counts& counts, std::span<char> area) {
  const Table& t = table(Kind::setup);
  // Reads the int32 members of counts, from BinaryInSet on, as an array indexed by list number.
  const int32_t* count = &counts.BinaryInSet;
  AreaWriter w(area);
  w.put("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
  w.put("\n<Root>");
  std::vector<std::string_view> open;  // sections below Root
  for (std::size_t i = 0; i < t.fields.size();) {
    const Field& f = t.fields[i];
    if (f.list < 0) {
      const auto parts = split(f.path.substr(5));
      put_field(w, open, parts, field_text(&setup, f), f.size);
      ++i;
      continue;
    }
    // A list: its section, then per counted entry all fields of the list.
    std::size_t end = i;
    while (end < t.fields.size() && t.fields[end].list == f.list) ++end;
    const std::string_view entry_path = t.lists[f.list].entry_path;
    const auto section = split(entry_path.substr(5, entry_path.size() - 5 - 6));
    open_only(w, open, section);
    // A count of 7 with room for 4 entries writes 4; a negative count writes none.
    const auto entries = std::clamp<int32_t>(count[f.list], 0, static_cast<int32_t>(f.entries));
    for (int32_t e = 0; e < entries; ++e) {
      w.put("\n<Entry>");
      std::vector<std::string_view> inner;
      for (std::size_t k = i; k < end; ++k) {
        const Field& g = t.fields[k];
        const auto parts = split(g.path.substr(entry_path.size() + 1));
        put_field(w, inner, parts, field_text(&setup, g, static_cast<std::size_t>(e)), g.size);
      }
      // Each entry's inner containers are closed before </Entry>, and the next entry starts from
      // none.
      open_only(w, inner, {});
      w.put("\n</Entry>");
    }
    i = end;
  }
  open_only(w, open, {});
  w.put("\n</Root>");
  return w.finish();
}

}  // namespace vel::xml
