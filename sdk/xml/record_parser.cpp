/*
 * Fills a fixed-layout values or setup record from a document through an event parser. The text is
 * first repaired in place. RecordFiller then tracks the element path, appends text to the table
 * field of that path, and counts Entry elements per list. For a values document of the
 * meter-reporting models, a second pass adds meters and inputs.
 */
#include "record_parser.h"

#include <libxml/parser.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "element_path.h"
#include "meter_pass.h"
#include "sax_reader.h"

namespace vel::xml {
namespace {

// Overwrites "<val:Root ...>" (or "<set:Root ...>") up to its ">" with
// "<Root>" and blanks, so that the document reads like one with a plain root.
void repair_root_prefix(Kind kind, char* text, std::size_t length) {
  const std::string_view prefixed = kind == Kind::values ? "<val:Root" : "<set:Root";
  const std::string_view whole(text, length);
  const std::size_t at = whole.find(prefixed);
  if (at == std::string_view::npos) return;
  const std::size_t close = whole.find('>', at);
  if (close == std::string_view::npos) return;
  // The prefixed start tag is blanked to its closing bracket and then begins with "<Root>", so the
  // text keeps its length. For example, a 16-character tag becomes "<Root>" plus 10 blanks.
  std::memset(text + at, ' ', close + 1 - at);
  std::memcpy(text + at, "<Root>", 6);
}

class RecordFiller final : public SaxHandler {
 public:
  RecordFiller(Kind kind, void* record, int32_t* counts)
      : kind_(kind), table_(table(kind)), record_(record), counts_(counts) {}

  void start_element(std::string_view name) override {
    path_.push(name);
    if (name != "Entry" || !path_.valid()) return;
    // The entry index restarts only when the Entry belongs to a different path than the last one.
    // Consecutive entries of one list keep the index that end_element advanced.
    if (path_.view() != last_entry_path_) entry_ = 0;
    last_entry_path_ = path_.view();
  }

  void end_element(std::string_view name) override {
    if (name == "Entry" && path_.valid()) {
      for (std::size_t i = 0; i < table_.lists.size(); ++i) {
        if (table_.lists[i].entry_path != path_.view()) continue;
        // A list holds a fixed number of entries; later ones are not counted
        // and their text finds no slot.
        const auto capacity = static_cast<int32_t>(table_.lists[i].entries);
        // counts_ is indexed like the table's lists. The first Entry raises the count from 0 to 1
        // and sets entry_ to 1 for the next Entry. With 8 places, once the count reaches 8, entry_
        // stays 8 and later text is dropped.
        if (counts_[i] < capacity) ++counts_[i];
        entry_ = static_cast<std::size_t>(counts_[i]);
        break;
      }
    }
    path_.pop();
  }

  void characters(std::string_view piece) override {
    const Field* f = path_.valid() ? find_field(kind_, path_.view()) : nullptr;
    if (!f) return;
    if (f->list < 0) {
      // Text can arrive in several pieces, so each piece is appended rather than written over.
      append_field(field_text(record_, *f), f->size, piece);
    } else if (entry_ < f->entries) {
      append_field(field_text(record_, *f, entry_), f->size, piece);
    }
  }

 private:
  Kind kind_;
  const Table& table_;
  void* record_;
  int32_t* counts_;
  ElementPath path_;
  std::string last_entry_path_;
  std::size_t entry_ = 0;
};

bool reports_meters(const velxml_values& values) {
  // Text that is not a number reads as 0, so no meter pass runs.
  const int model = std::atoi(values.Root_Agent_Model);
  return model == 45 || model == 55 || model == 57 || model == 58;
}

}  // namespace

int parse_document(Kind kind, char* text, std::size_t length, void* record, int32_t* counts) {
  const Table& t = table(kind);
  // Zeroing lets append_field start from empty fields and the counts start at 0.
  std::memset(record, 0, t.record_size);
  std::memset(counts, 0, t.counts_size);
  // A run-time check that the loaded libxml2 is compatible with the version given.
  xmlCheckVersion(20627);
  repair_root_prefix(kind, text, length);

  RecordFiller filler(kind, record, counts);
  const int result = sax_parse({text, length}, filler);

  if (kind == Kind::values) {
    auto& values = *static_cast<velxml_values*>(record);
    if (reports_meters(values)) {
      // This runs after the event parse because it alters the text. It also runs when the event
      // parse reported a fault.
      meter_pass(text, length, values, *reinterpret_cast<velxml_values_counts*>(counts));
    }
  }
  return result;
}

}  // namespace vel::xml
