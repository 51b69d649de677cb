#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace vel::xml {

// An element of a document tree built by xml_parse_text. The root element
// also holds the state of its document.
struct XmlNode;

// Parses a text held in memory into an element tree, working on the text in
// place: names and values are terminated there and references replaced, so
// the text must outlive the tree. A text that starts with a UTF-16 byte-order
// mark is parsed from a UTF-8 copy owned by the tree instead. Never returns
// null; a fault ends the parse and leaves its message in xml_error and the
// tree built so far in place.
XmlNode* xml_parse_text(char* text, std::size_t length);

// First child element of that name, or null.
XmlNode* xml_child(const XmlNode* element, std::string_view name);
// Next element with the same name under the same parent, or null.
XmlNode* xml_next(const XmlNode* element);
// The attribute's value, else its default declared by the document, else null.
const char* xml_attr(const XmlNode* element, std::string_view name);
// The element's character data, decoded ("" when it has none).
const char* xml_text(const XmlNode* element);
// "[error near line N]: message", or "" when the parse succeeded.
const char* xml_error(const XmlNode* root);
// Frees the whole tree (not the caller's text).
void xml_free(XmlNode* root);

struct XmlFree {
  void operator()(XmlNode* root) const { xml_free(root); }
};
using XmlTree = std::unique_ptr<XmlNode, XmlFree>;

}  // namespace vel::xml
