#pragma once

// Error codes of the shared table that the record units report.
namespace vel::xml::code {
inline constexpr int ok = 0;
inline constexpr int memory_not_found = 5;         // "Memory not found"
inline constexpr int buffer_too_small = 12;        // "File size >= buffer_size_max"
inline constexpr int xml_not_valid = 45;           // "XML file not valid"
inline constexpr int pointer_null = 85;            // "Assert: Pointer is NULL"
}  // namespace vel::xml::code
