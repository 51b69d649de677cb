#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "velxml_records.h"

namespace vel::xml {

// Which document a text is: /values.xml or /setup.xml.
enum class Kind { values = 0, setup = 1 };

// One row of a path table: the element path of a field and where its text
// lives in the record. List fields hold `entries` texts of `size` bytes.
struct Field {
  std::string_view path;
  std::size_t offset;
  std::size_t size;
  int list;  // index into the counts record, -1 for a section field
  std::size_t entries;
};

// One list: the path of its Entry element and the entries a record holds.
struct List {
  std::string_view entry_path;
  std::size_t entries;
};

struct Table {
  std::span<const Field> fields;
  std::span<const List> lists;
  std::size_t record_size;
  std::size_t counts_size;
};

const Table& table(Kind kind);

// The row of a path in the kind's table, or null for a path the record does not hold.
const Field* find_field(Kind kind, std::string_view path);

// Address of a field's text (entry 0 for a section field).
inline char* field_text(void* record, const Field& f, std::size_t entry = 0) {
  return static_cast<char*>(record) + f.offset + entry * f.size;
}
inline const char* field_text(const void* record, const Field& f, std::size_t entry = 0) {
  return static_cast<const char*>(record) + f.offset + entry * f.size;
}

}  // namespace vel::xml

namespace vel::xml {

// The field rule: of one piece of text at most 152 characters are taken, and a
// piece that would leave the field with more than size - 2 characters is
// dropped whole, so the field keeps what it had.
inline void append_field(char* field, std::size_t size, std::string_view piece) {
  constexpr std::size_t piece_max = 152;
  if (piece.size() > piece_max) piece = piece.substr(0, piece_max);
  std::size_t present = 0;
  while (present < size && field[present] != '\0') ++present;
  if (present + piece.size() + 1 >= size) return;
  piece.copy(field + present, piece.size());
  field[present + piece.size()] = '\0';
}

}  // namespace vel::xml
