/*
 * Turns a document into an XmlElement tree through libxml2 and writes a tree back as text.
 * parse_xml lets libxml2 read the bytes, copies the root element into plain XmlElement values by
 * recursion in element_of, and frees the libxml2 document before returning, so no libxml2 pointer
 * outlives the call. write_xml goes the other way: an element with children puts each child on a
 * line of its own, and a leaf writes only its escaped text.
 */
#include "xml_element.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>

#include "http_device.h"

namespace devsim {

XmlElement* XmlElement::child(std::string_view child_name) {
  for (auto& c : children)
    if (c.name == child_name) return &c;
  return nullptr;
}

const XmlElement* XmlElement::child(std::string_view child_name) const {
  // The const overload reuses the non-const search and hands the match back as a const pointer, so
  // nothing is changed through it.
  return const_cast<XmlElement*>(this)->child(child_name);
}

XmlElement& XmlElement::add(std::string child_name, std::string child_text) {
  // push_back may reallocate the vector, so a reference returned by an earlier add on the same
  // parent can dangle after this call.
  children.push_back({std::move(child_name), std::move(child_text), {}});
  return children.back();
}

namespace {

XmlElement element_of(const xmlNode* node) {
  XmlElement element{reinterpret_cast<const char*>(node->name), {}, {}};
  for (const xmlNode* c = node->children; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) {
      element.children.push_back(element_of(c));
    } else if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE ||
               c->type == XML_ENTITY_REF_NODE) {
      // Every text-like child is appended to one string, so mixed content such as <a>x<b/>y</a>
      // gives a the text "xy" and a child b.
      xmlChar* text = xmlNodeGetContent(c);
      if (text) element.text += reinterpret_cast<const char*>(text);
      xmlFree(text);
    }
  }
  return element;
}

}  // namespace

std::optional<XmlElement> parse_xml(std::string_view doc) {
  // xmlReadMemory takes the length as an int, so a longer document is refused rather than
  // truncated.
  if (doc.size() > static_cast<size_t>(INT_MAX)) return std::nullopt;
  // Nothing is fetched from the network, and faults are the caller's answer, not printed.
  xmlDoc* parsed = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr,
                                 XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!parsed) return std::nullopt;
  std::optional<XmlElement> root;
  if (const xmlNode* top = xmlDocGetRootElement(parsed)) root = element_of(top);
  xmlFreeDoc(parsed);
  return root;
}

void write_xml(const XmlElement& element, std::string& out) {
  out += "<" + element.name + ">";
  // A leaf's text is written, but an element with children writes only the children, so any text
  // it also holds is dropped.
  if (element.children.empty()) {
    out += xml_escape(element.text);
  } else {
    for (const auto& c : element.children) {
      out += "\n";
      write_xml(c, out);
    }
    out += "\n";
  }
  out += "</" + element.name + ">";
}

}  // namespace devsim
