/*
 * Builds constant tables from the record macros: one row per field with its element path, offset,
 * size, list and number of entries, and one row per list with its Entry path and capacity. Static
 * asserts tie these tables to the record structs, checking row counts and that the fields are
 * packed with no gaps. find_field looks up a path in a hash index built once per kind.
 */
#include "record_tables.h"

#include <array>
#include <cstddef>
#include <unordered_map>

namespace vel::xml {
namespace {

#define VELXML_LIST_INDEX_(list, entries) list,
// The list enumerators follow macro order, the same order as the list tables. So Field::list
// indexes both the lists and the counts record.
enum class ValuesList { VELXML_VALUES_LISTS(VELXML_LIST_INDEX_) count };
enum class SetupList { VELXML_SETUP_LISTS(VELXML_LIST_INDEX_) count };
#undef VELXML_LIST_INDEX_

#define VELXML_LIST_ROW_(list, entries) List{"Root_" #list "_Entry", entries},
constexpr std::array values_lists{VELXML_VALUES_LISTS(VELXML_LIST_ROW_)};
constexpr std::array setup_lists{VELXML_SETUP_LISTS(VELXML_LIST_ROW_)};
#undef VELXML_LIST_ROW_

// A section field holds a single text and has list -1.
#define VELXML_FIELD_ROW_(record, path, size) \
  Field{"Root_" #path, offsetof(record, Root_##path), size, -1, 1},
// A list field takes its list's enumerator as index and its capacity from
// VELXML_<kind>_MAX_<list>.
#define VELXML_ENTRY_ROW_(record, kind, list, field, size)                                   \
  Field{"Root_" #list "_Entry_" #field, offsetof(record, Root_##list##_Entry_##field), size, \
        static_cast<int>(kind::list), VELXML_##kind##_MAX_##list},

#define VALUES_FIELD_(path, size) VELXML_FIELD_ROW_(velxml_values, path, size)
#define VALUES_ENTRY_(list, field, size) VELXML_ENTRY_ROW_(velxml_values, VALUES, list, field, size)
#define SETUP_FIELD_(path, size) VELXML_FIELD_ROW_(velxml_setup, path, size)
#define SETUP_ENTRY_(list, field, size) VELXML_ENTRY_ROW_(velxml_setup, SETUP, list, field, size)
using VALUES = ValuesList;
using SETUP = SetupList;
constexpr std::array values_fields{VELXML_VALUES_FIELDS(VALUES_FIELD_, VALUES_ENTRY_)};
constexpr std::array setup_fields{VELXML_SETUP_FIELDS(SETUP_FIELD_, SETUP_ENTRY_)};

static_assert(values_fields.size() == 46);
static_assert(setup_fields.size() == 161);
static_assert(values_lists.size() == static_cast<std::size_t>(ValuesList::count));
static_assert(setup_lists.size() == static_cast<std::size_t>(SetupList::count));
// parse_document treats the counts as an array of int32_t starting at BinaryInSet, which needs
// these sizes to be exact.
static_assert(sizeof(velxml_values_counts) == 3 * sizeof(int32_t));
static_assert(sizeof(velxml_setup_counts) == 9 * sizeof(int32_t));

// The fields follow the leading time without gaps, in table order, and the
// record ends after the last one (rounded to the alignment of the time).
template <std::size_t N>
constexpr bool packed(const std::array<Field, N>& fields, std::size_t record_size) {
  // The walk starts after the leading int32_t time at offset 0.
  std::size_t at = sizeof(int32_t);
  for (const Field& f : fields) {
    if (f.offset != at) return false;
    // Each row takes size times entries bytes; for example, a 16-byte field with 8 entries takes
    // 128.
    at += f.size * f.entries;
  }
  // The end is rounded up to a multiple of the int32_t alignment: 41 bytes become 44.
  return (at + alignof(int32_t) - 1) / alignof(int32_t) * alignof(int32_t) == record_size;
}
static_assert(packed(values_fields, sizeof(velxml_values)));
static_assert(packed(setup_fields, sizeof(velxml_setup)));
static_assert(offsetof(velxml_values, time) == 0 && offsetof(velxml_setup, time) == 0);

constexpr Table values_table{values_fields, values_lists, sizeof(velxml_values),
                             sizeof(velxml_values_counts)};
constexpr Table setup_table{setup_fields, setup_lists, sizeof(velxml_setup), sizeof(velxml_setup_counts)};

}  // namespace

const Table& table(Kind kind) { return kind == Kind::values ? values_table : setup_table; }

const Field* find_field(Kind kind, std::string_view path) {
  using Index = std::unordered_map<std::string_view, const Field*>;
  // Keys view the tables' constant strings, so they stay valid for the life of the program.
  static const auto index_of = [](const Table& t) {
    Index index;
    for (const Field& f : t.fields) index.emplace(f.path, &f);
    return index;
  };
  static const Index values_index = index_of(values_table);
  static const Index setup_index = index_of(setup_table);
  const Index& index = kind == Kind::values ? values_index : setup_index;
  const auto it = index.find(path);
  return it == index.end() ? nullptr : it->second;
}

}  // namespace vel::xml
