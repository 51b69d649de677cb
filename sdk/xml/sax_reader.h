#pragma once

#include <string_view>

namespace vel::xml {

// Receives the events of one pass of libxml2's event parser.
class SaxHandler {
 public:
  virtual void start_element(std::string_view name) = 0;
  virtual void end_element(std::string_view name) = 0;
  virtual void characters(std::string_view piece) = 0;

 protected:
  ~SaxHandler() = default;
};

// Parses the text with libxml2's event interface and reports to the handler.
// Returns libxml2's result: negative when the text cannot be parsed at all
// (an empty text), a positive error number when the document is malformed
// (every event before the error has been delivered), 0 for a sound document.
// Parser messages are not printed.
int sax_parse(std::string_view text, SaxHandler& handler);

}  // namespace vel::xml
