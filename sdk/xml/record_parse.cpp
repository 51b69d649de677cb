/*
 * Parses a document into a slot's records and prepares setup documents to send. A module's
 * on_parse hook replaces the built-in parse entirely. Otherwise the slot's records are allocated
 * on first use and filled, and the on_parsed hook may inspect the records and change the result.
 * The two wrappers bound the normaliser and the serialiser to the slot's text area.
 */
#include "record_parse.h"

#include <cstring>
#include <new>

#include "error_table.h"
#include "record_parser.h"
#include "setup_normalizer.h"
#include "setup_writer.h"

namespace vel::xml {

namespace {

// Allocates a record at the slot's first parse of its kind.
template <typename T>
bool ensure(std::unique_ptr<T>& block) {
  // nothrow makes an allocation failure return null, which the caller reports as code 5.
  if (!block) block.reset(new (std::nothrow) T{});
  return block != nullptr;
}

}  // namespace

int parse_into_slot(int id, char* text, int32_t length, Kind kind) {
  Slot& s = slot(id);
  CallbackGate gate(id);
  const velxml_callbacks& hooks = gate.callbacks();
  const int32_t kind_number = static_cast<int32_t>(kind);
  if (hooks.on_parse) {
    // When the hook returns 0 the slot's records are left untouched. Any other return value is
    // reported as code 45.
    if (hooks.on_parse(id, s.user_data, text, length, kind_number) == 0) return 0;
    refuse(id, err::XmlFileNotValid);
    return -1;
  }
  void* record = nullptr;
  void* counts = nullptr;
  int32_t result = 0;
  if (kind == Kind::values) {
    if (!ensure(s.values) || !ensure(s.values_counts)) {
      fail(id, err::MemoryNotFound);
      return -1;
    }
    result = parse_values(text, static_cast<std::size_t>(length), *s.values, *s.values_counts);
    record = s.values.get();
    counts = s.values_counts.get();
  } else {
    if (!ensure(s.setup) || !ensure(s.setup_counts)) {
      fail(id, err::MemoryNotFound);
      return -1;
    }
    result = parse_setup(text, static_cast<std::size_t>(length), *s.setup, *s.setup_counts);
    record = s.setup.get();
    counts = s.setup_counts.get();
  }
  // on_parsed receives the result by address and can change it. Only a negative final result
  // fails; a positive fault number still counts as success.
  if (hooks.on_parsed) hooks.on_parsed(id, s.user_data, text, length, kind_number, record, counts, &result);
  if (result < 0) {
    refuse(id, err::XmlFileNotValid);
    return -1;
  }
  return 0;
}

int32_t normalize_outgoing(char* area, std::size_t size) { return normalize_setup_document({area, size}); }

int32_t serialize_record(const velxml_setup& setup, const velxml_setup_counts& counts, char* out) {
  return serialize_setup(setup, counts, {out, area_size});
}

}  // namespace vel::xml
