// The result getters of single modules and of the devices of a group: the
// document text by pointer, as a copy or as a file, and the parsed records.

#include <cstdio>
#include <cstring>

#include "error_record.h"
#include "error_table.h"
#include "lock_guard.h"
#include "module_table.h"

using namespace vel;
using namespace vel::xml;

namespace {

// What a getter delivers from once its checks have passed.
struct Result {
  // Start and bound of the stored document text; the text may end earlier at a NUL, which
  // deliver_copy stops at but deliver_file does not.
  char* area = nullptr;
  int32_t length = 0;
  // Untyped pointers to the parsed record and its counts; the deliver_cache templates cast them
  // back to the types the exported function names.
  void* record = nullptr;
  void* counts = nullptr;
};

// Codes that leave a result readable; any other code in the record means the
// last action failed and the getter returns -1 at once.
bool readable(int32_t code) {
  switch (code) {
    case 0:
    case 1:
    case 4:
    case 10:
    case 11:
    case 16:
    case 42:
    case 43:
      return true;
    default:
      return false;
  }
}

// An empty document is refused as FileNotFound; a non-empty one must contain "<?xml" somewhere
// within its length, else it is refused as FileNotValid. Example: length 0 gives FileNotFound, and
// the 3 bytes "abc" give FileNotValid.
bool document_checks(int id, const Result& result) {
  if (result.length == 0) {
    refuse(id, err::FileNotFound);
    return false;
  }
  std::string_view text(result.area, static_cast<std::size_t>(result.length));
  if (text.find("<?xml") == std::string_view::npos) {
    refuse(id, err::FileNotValid);
    return false;
  }
  return true;
}

// Steps of every single-module getter; fills `result` when they pass.
bool single(int32_t id, Kind kind, Result& result) {
  // Ids outside [0, slot_count) are reported under id 0 rather than under the id given.
  if (id < 0 || id >= slot_count) {
    refuse(0, err::IdTooLarge);
    return false;
  }
  Slot& s = slot(id);
  vel_error last{};
  // Copies the slot's last error while passing the slot lock; the readable check then works on
  // that copy.
  error_copy(s.error, s.lock, last);
  // A failing last code returns -1 without calling refuse, so the error already recorded stays as
  // it was.
  if (!readable(last.code)) return false;
  bool values = kind == Kind::values;
  // The done flag of the chosen kind must equal exactly 1; any other value is refused as
  // ActionNotFinish.
  if ((values ? s.values_done : s.setup_done) != 1) {
    refuse(id, err::ActionNotFinish);
    return false;
  }
  // Only area and length are given, so record and counts are reset to null here and are set only
  // after the document checks pass.
  result = {s.documents.area(kind), s.documents.length(kind)};
  if (!document_checks(id, result)) return false;
  // These get() results may be null; the cache deliverers refuse a null record or counts with
  // ActionNotValid.
  result.record = values ? static_cast<void*>(s.values.get()) : static_cast<void*>(s.setup.get());
  result.counts =
      values ? static_cast<void*>(s.values_counts.get()) : static_cast<void*>(s.setup_counts.get());
  return true;
}

// Steps of every group-device getter; errors go to the group slot's record.
bool device(int32_t id, int32_t index, Kind kind, Result& result) {
  if (id < 0 || id >= slot_count) {
    refuse(0, err::IdTooLarge);
    return false;
  }
  Slot& s = slot(id);
  // A device_count of -1 is refused as IdNotFound before any index is tested.
  if (s.device_count == -1) {
    refuse(id, err::IdNotFound);
    return false;
  }
  // The index must lie in [0, device_count); with 3 devices, index 3 or -1 is refused as
  // IndexNotValid.
  if (index < 0 || index >= s.device_count) {
    refuse(id, err::IndexNotValid);
    return false;
  }
  Device& d = *s.devices[index];
  vel_error last{};
  // The device's error is read while passing the group slot's lock.
  error_copy(d.error, s.lock, last);
  if (!readable(last.code)) {
    // A failing device error is copied into the group slot's record under its lock, so the caller
    // reads it through the group id.
    LockGuard hold(s.lock);
    s.error = last;
    return false;
  }
  bool values = kind == Kind::values;
  // Unlike single, there is no done-flag check here; the document checks alone decide whether a
  // device result is readable.
  result = {d.documents.area(kind), d.documents.length(kind)};
  if (!document_checks(id, result)) return false;
  // Record and counts are members of the Device, so their addresses are never null and the null
  // test in the cache deliverers always passes for devices.
  result.record = values ? static_cast<void*>(&d.values) : static_cast<void*>(&d.setup);
  result.counts = values ? static_cast<void*>(&d.values_counts) : static_cast<void*>(&d.setup_counts);
  return true;
}

// Hands out the stored buffer itself, with no copy; either output pointer may be null to skip it.
int32_t deliver_pointer(const Result& result, char** xml, int32_t* length) {
  if (xml) *xml = result.area;
  if (length) *length = result.length;
  return 0;
}

// Copies up to the first NUL within length and adds a terminator, so the caller's buffer needs
// size + 1 bytes, and the reported length leaves out the NUL. Example: length 10 with a NUL at
// offset 6 copies 6 bytes, writes the NUL at xml[6] and reports 6. A null xml only reports the
// size.
int32_t deliver_copy(const Result& result, char* xml, int32_t* length) {
  std::size_t size = strnlen(result.area, static_cast<std::size_t>(result.length));
  if (xml) {
    std::memcpy(xml, result.area, size);
    xml[size] = '\0';
  }
  if (length) *length = static_cast<int32_t>(size);
  return 0;
}

// Writes all length bytes, including any past an embedded NUL; mode "w" truncates an existing
// file, and a null path is reported like a failed open.
int32_t deliver_file(int32_t id, const Result& result, const char* path) {
  std::FILE* file = path ? std::fopen(path, "w") : nullptr;
  if (!file) {
    vel::xml::fail(id, err::FileOpenFailure);
    return -1;
  }
  std::size_t written = std::fwrite(result.area, 1, static_cast<std::size_t>(result.length), file);
  if (written != static_cast<std::size_t>(result.length)) {
    // The file is still closed on a short write; the write fault is the one reported.
    vel::xml::fail(id, err::FileWriteFailure);
    std::fclose(file);
    return -1;
  }
  // A failing fclose counts as a failure as well, because buffered bytes are only flushed when the
  // file is closed.
  if (std::fclose(file) != 0) {
    vel::xml::fail(id, err::FileCloseFailure);
    return -1;
  }
  return 0;
}

// Hands out pointers to the stored record and counts, with no copy; either output pointer may be
// null.
template <typename Record, typename Counts>
int32_t deliver_cache(int32_t id, const Result& result, Record** record, Counts** counts) {
  if (!result.record || !result.counts) {
    refuse(id, err::ActionNotValid);
    return -1;
  }
  if (record) *record = static_cast<Record*>(result.record);
  if (counts) *counts = static_cast<Counts*>(result.counts);
  return 0;
}

// A bytewise copy of sizeof(Record) and sizeof(Counts) bytes; any pointers the record holds are
// copied as values, not the data they point to.
template <typename Record, typename Counts>
int32_t deliver_cache_copy(int32_t id, const Result& result, Record* record, Counts* counts) {
  if (!result.record || !result.counts) {
    refuse(id, err::ActionNotValid);
    return -1;
  }
  if (record) std::memcpy(record, result.record, sizeof(Record));
  if (counts) std::memcpy(counts, result.counts, sizeof(Counts));
  return 0;
}

}  // namespace

// Each macro declares result and returns -1 from the enclosing exported function when the checks
// fail; the deliverer call follows on the same line, and VELXML_DEVICE also needs index in scope.
#define VELXML_SINGLE(kind) \
  Result result;            \
  if (!single(id, kind, result)) return -1;
#define VELXML_DEVICE(kind) \
  Result result;            \
  if (!device(id, index, kind, result)) return -1;

extern "C" {

// Every exported getter returns 0 on success and -1 on failure; the getters differ only in the
// Kind they ask for and the deliverer they call.
int32_t velxml_get_values_xml(int32_t id, char** xml, int32_t* length) {
  VELXML_SINGLE(Kind::values) return deliver_pointer(result, xml, length);
}
int32_t velxml_get_values_xml_copy(int32_t id, char* xml, int32_t* length) {
  VELXML_SINGLE(Kind::values) return deliver_copy(result, xml, length);
}
int32_t velxml_get_values_to_file(int32_t id, const char* path) {
  VELXML_SINGLE(Kind::values) return deliver_file(id, result, path);
}
int32_t velxml_get_values_cache(int32_t id, velxml_values** values, velxml_values_counts** counts) {
  VELXML_SINGLE(Kind::values) return deliver_cache(id, result, values, counts);
}
int32_t velxml_get_values_cache_copy(int32_t id, velxml_values* values, velxml_values_counts* counts) {
  VELXML_SINGLE(Kind::values) return deliver_cache_copy(id, result, values, counts);
}
int32_t velxml_get_setup_xml(int32_t id, char** xml, int32_t* length) {
  VELXML_SINGLE(Kind::setup) return deliver_pointer(result, xml, length);
}
int32_t velxml_get_setup_xml_copy(int32_t id, char* xml, int32_t* length) {
  VELXML_SINGLE(Kind::setup) return deliver_copy(result, xml, length);
}
int32_t velxml_get_setup_to_file(int32_t id, const char* path) {
  VELXML_SINGLE(Kind::setup) return deliver_file(id, result, path);
}
int32_t velxml_get_setup_cache(int32_t id, velxml_setup** setup, velxml_setup_counts** counts) {
  VELXML_SINGLE(Kind::setup) return deliver_cache(id, result, setup, counts);
}
int32_t velxml_get_setup_cache_copy(int32_t id, velxml_setup* setup, velxml_setup_counts* counts) {
  VELXML_SINGLE(Kind::setup) return deliver_cache_copy(id, result, setup, counts);
}

// The group variants take a device index and report their faults under the group id.
int32_t velxml_get_values_xml_many(int32_t id, int32_t index, char** xml, int32_t* length) {
  VELXML_DEVICE(Kind::values) return deliver_pointer(result, xml, length);
}
int32_t velxml_get_values_xml_many_copy(int32_t id, int32_t index, char* xml, int32_t* length) {
  VELXML_DEVICE(Kind::values) return deliver_copy(result, xml, length);
}
int32_t velxml_get_values_to_file_many(int32_t id, int32_t index, const char* path) {
  VELXML_DEVICE(Kind::values) return deliver_file(id, result, path);
}
int32_t velxml_get_values_cache_many(int32_t id, int32_t index, velxml_values** values,
                                     velxml_values_counts** counts) {
  VELXML_DEVICE(Kind::values) return deliver_cache(id, result, values, counts);
}
int32_t velxml_get_values_cache_many_copy(int32_t id, int32_t index, velxml_values* values,
                                          velxml_values_counts* counts) {
  VELXML_DEVICE(Kind::values) return deliver_cache_copy(id, result, values, counts);
}
int32_t velxml_get_setup_xml_many(int32_t id, int32_t index, char** xml, int32_t* length) {
  VELXML_DEVICE(Kind::setup) return deliver_pointer(result, xml, length);
}
int32_t velxml_get_setup_xml_many_copy(int32_t id, int32_t index, char* xml, int32_t* length) {
  VELXML_DEVICE(Kind::setup) return deliver_copy(result, xml, length);
}
int32_t velxml_get_setup_to_file_many(int32_t id, int32_t index, const char* path) {
  VELXML_DEVICE(Kind::setup) return deliver_file(id, result, path);
}
int32_t velxml_get_setup_cache_many(int32_t id, int32_t index, velxml_setup** setup,
                                    velxml_setup_counts** counts) {
  VELXML_DEVICE(Kind::setup) return deliver_cache(id, result, setup, counts);
}
int32_t velxml_get_setup_cache_many_copy(int32_t id, int32_t index, velxml_setup* setup,
                                         velxml_setup_counts* counts) {
  VELXML_DEVICE(Kind::setup) return deliver_cache_copy(id, result, setup, counts);
}

}  // extern "C"
