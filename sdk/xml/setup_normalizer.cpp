/*
 * Rewrites a setup document in place with two passes of the event parser. The first pass records
 * each Idx in document order: its parent path and the first 99 bytes of its text. The second pass
 * writes only tags and re-escaped text, and skips Idx elements and excluded subtrees. It puts each
 * recorded Idx right after the opening tag of the element whose path matches the next unused item.
 * The area changes only after every check passes.
 */
#include "setup_normalizer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "element_path.h"
#include "error_table.h"
#include "sax_reader.h"
#include "text.h"

namespace vel::xml {
namespace {

// Each entry is compared whole with the path of the element just opened; a match drops that
// element and its whole subtree.
constexpr std::array<std::string_view, 19> excluded_paths{
    "Root_Agent",
    "Root_BinaryInSet_Entry_Value",
    "Root_BinaryInSet_Entry_State",
    "Root_BinaryOutSet_Entry_Type",
    "Root_SenSet_Entry_Value",
    "Root_SenSet_Entry_Units",
    "Root_SenSet_Entry_State",
    "Root_Network_IPAddr",
    "Root_Network_Submask",
    "Root_Network_Gateway",
    "Root_Network_HTTPport",
    "Root_Network_DHCP",
    "Root_Time_TimeShift",
    "Root_Time_Date",
    "Root_Time_Time",
    "Root_MIBIISysGroup_SysName",
    "Root_User_Entry_Idx",
    "Root_User_Entry_Name",
    "Root_User_Entry_Pswd",
};

constexpr std::size_t output_max = 20000;  // the output text with its NUL
constexpr std::size_t idx_max = 1000;
constexpr std::size_t idx_text_max = 99;  // an Idx text slot of 100 bytes
constexpr std::size_t idx_piece_max = 1024;

// An Idx found in the document: the path of the element holding it, and its text.
struct IdxItem {
  std::string parent;
  std::string text;
};

// First pass: every Idx with text, in document order.
class IdxCollector final : public SaxHandler {
 public:
  void start_element(std::string_view name) override {
    const bool parent_known = path_.valid();
    const std::string_view parent = path_.view();
    if (depth_in_idx_ > 0) {
      ++depth_in_idx_;
    } else if (name == "Idx" && parent_known) {
      depth_in_idx_ = 1;
      parent_ = parent;
      recorded_ = false;
    }
    path_.push(name);
  }

  void end_element(std::string_view) override {
    if (depth_in_idx_ > 0) --depth_in_idx_;
    path_.pop();
  }

  // Only text directly inside the Idx counts; an Idx without text is never recorded.
  void characters(std::string_view piece) override {
    if (depth_in_idx_ != 1) return;
    if (!recorded_) {
      if (items.size() == idx_max) {
        too_many = true;
        return;
      }
      items.push_back({parent_, {}});
      recorded_ = true;
    }
    std::string& text = items.back().text;
    piece = piece.substr(0, idx_piece_max);
    // Appends only the room left under 99 bytes: with 95 stored, a 10-byte piece adds 4.
    text.append(piece.substr(0, idx_text_max - std::min(text.size(), idx_text_max)));
  }

  std::vector<IdxItem> items;
  bool too_many = false;

 private:
  ElementPath path_;
  std::string parent_;
  int depth_in_idx_ = 0;
  bool recorded_ = false;
};

// Second pass: the document rebuilt from elements and text.
class Rebuilder final : public SaxHandler {
 public:
  explicit Rebuilder(const std::vector<IdxItem>& items) : items_(items) { out.reserve(output_max); }

  void start_element(std::string_view name) override {
    path_.push(name);
    // skip_depth_ counts the open skipped elements, so every descendant of a skipped one is
    // dropped too.
    if (skip_depth_ > 0 || name == "Idx" || excluded()) {
      ++skip_depth_;
      return;
    }
    put("<");
    put(name);
    put(">");
    if (!path_.valid()) return;
    // Only items_[next_] is compared, so Idx values go out strictly in document order.
    if (next_ < items_.size() && items_[next_].parent == path_.view()) {
      put("\n<Idx>");
      put(xml_escape(items_[next_].text));
      put("</Idx>");
      ++next_;
    } else if (next_ == items_.size() && holds_idx(path_.view())) {
      missing_idx = true;
    }
  }

  void end_element(std::string_view name) override {
    path_.pop();
    if (skip_depth_ > 0) {
      --skip_depth_;
      return;
    }
    put("</");
    put(name);
    put(">");
  }

  // The parser hands over decoded text; it is escaped again so that the
  // output stays well-formed XML.
  void characters(std::string_view piece) override {
    if (skip_depth_ == 0) put(xml_escape(piece));
  }

  std::string out;
  bool overflow = false;
  bool missing_idx = false;

 private:
  bool excluded() const {
    return path_.valid() &&
           std::find(excluded_paths.begin(), excluded_paths.end(), path_.view()) != excluded_paths.end();
  }

  bool holds_idx(std::string_view path) const {
    return std::any_of(items_.begin(), items_.end(), [&](const IdxItem& i) { return i.parent == path; });
  }

  // After the first refusal every later piece is dropped, so out stays a prefix; the +1 keeps room
  // for the NUL.
  void put(std::string_view s) {
    if (overflow || out.size() + s.size() + 1 > output_max) {
      overflow = true;
      return;
    }
    out += s;
  }

  const std::vector<IdxItem>& items_;
  ElementPath path_;
  std::size_t next_ = 0;
  int skip_depth_ = 0;
};

int normalize(std::span<char> area) {
  const std::string_view text(area.data(), strnlen(area.data(), area.size()));

  IdxCollector collector;
  // Only a negative result stops here; a malformed document is still normalized from the events
  // delivered before its error.
  if (sax_parse(text, collector) < 0) return err::XmlFileNotValid;
  if (collector.too_many) return err::FileSizeTooLarge;

  Rebuilder rebuilder(collector.items);
  if (sax_parse(text, rebuilder) < 0) return err::XmlFileNotValid;
  if (rebuilder.missing_idx) return err::AssertPointerIsNull;
  if (rebuilder.overflow) return err::FileSizeTooLarge;

  std::string result = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  char previous = '\0';
  for (char c : rebuilder.out) {
    // Collapses runs of line feeds, inside text as well: three in a row become one.
    if (!(c == '\n' && previous == '\n')) result += c;
    previous = c;
  }
  // All checks come before any write, so every error leaves the area as it was.
  if (result.size() + 1 > area.size()) return err::FileSizeTooLarge;
  std::memset(area.data(), 0, area.size());
  result.copy(area.data(), result.size());
  return 0;
}

}  // namespace

int normalize_setup_document(std::span<char> area) {
  // A throw inside a parser callback is caught by sax_parse and comes back as XmlFileNotValid
  // instead.
  try {
    return normalize(area);
  } catch (const std::bad_alloc&) {
    return err::MemoryNotFound;
  }
}

}  // namespace vel::xml
