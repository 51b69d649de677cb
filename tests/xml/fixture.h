/*
 * Loads XML fixture files and parses a document into a heap-allocated record and count set for the
 * tests. Read copies the text with a trailing '\0', picks the document kind from the record type
 * and keeps parse_document's result for checks.
 */
#pragma once

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "record_parser.h"

namespace vel::xml::test {

// A file that cannot be opened gives an empty string.
inline std::string fixture(const std::string& name) {
  std::ifstream in(std::string(XML_FIXTURES) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A document parsed into heap records (they are too large for a test's stack).
template <typename Record, typename Counts>
struct Read {
  // The body uses record and counts, which their member initializers have already built;
  // doc.size() excludes the added '\0', and the parser may change text in place.
  explicit Read(const std::string& doc) : text(doc.begin(), doc.end()) {
    text.push_back('\0');
    const Kind kind = std::is_same_v<Record, velxml_values> ? Kind::values : Kind::setup;
    result = parse_document(kind, text.data(), doc.size(), record.get(), &counts->BinaryInSet);
  }
  std::vector<char> text;
  std::unique_ptr<Record> record = std::make_unique<Record>();
  std::unique_ptr<Counts> counts = std::make_unique<Counts>();
  // parse_document's return value; the tests expect 0 for a document that parses.
  int result = 0;
  const Record* operator->() const { return record.get(); }
};
using ValuesDoc = Read<velxml_values, velxml_values_counts>;
using SetupDoc = Read<velxml_setup, velxml_setup_counts>;

}  // namespace vel::xml::test
