// A small element tree for the simulated devices' XML documents: elements
// with text and children, written as the devices write them and read back
// from what clients POST.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devsim {

struct XmlElement {
  std::string name;
  std::string text;
  std::vector<XmlElement> children;

  XmlElement* child(std::string_view child_name);
  const XmlElement* child(std::string_view child_name) const;
  // Adds a child and returns it.
  XmlElement& add(std::string child_name, std::string child_text = {});
};

// Reads the root element of a document as a real XML parser does: text in
// UTF-8 whatever the declared encoding, references resolved; comments,
// processing instructions and attributes are skipped. Nothing when the
// document is not well-formed.
std::optional<XmlElement> parse_xml(std::string_view document);

// Writes an element with every child on a line of its own, text escaped.
void write_xml(const XmlElement& element, std::string& out);

}  // namespace devsim
