#include "xml_element.h"

#include "http_device.h"

namespace devsim {

XmlElement* XmlElement::child(std::string_view child_name) {
  for (auto& c : children)
    if (c.name == child_name) return &c;
  return nullptr;
}

const XmlElement* XmlElement::child(std::string_view child_name) const {
  return const_cast<XmlElement*>(this)->child(child_name);
}

XmlElement& XmlElement::add(std::string child_name, std::string child_text) {
  children.push_back({std::move(child_name), std::move(child_text), {}});
  return children.back();
}

std::optional<XmlElement> parse_xml(std::string_view doc) {
  std::vector<XmlElement> open;  // the path of elements not yet closed
  std::optional<XmlElement> root;
  auto close_top = [&] {
    XmlElement done = std::move(open.back());
    open.pop_back();
    if (open.empty())
      root = std::move(done);
    else
      open.back().children.push_back(std::move(done));
  };
  size_t at = 0;
  while (at < doc.size() && !root) {
    size_t lt = doc.find('<', at);
    if (!open.empty()) open.back().text += xml_unescape(doc.substr(at, lt - at));
    if (lt == std::string_view::npos) break;
    if (doc.compare(lt, 4, "<!--") == 0) {
      size_t end = doc.find("-->", lt);
      at = end == std::string_view::npos ? doc.size() : end + 3;
      continue;
    }
    size_t gt = doc.find('>', lt);
    if (gt == std::string_view::npos) break;
    std::string_view tag = doc.substr(lt + 1, gt - lt - 1);
    at = gt + 1;
    if (tag.empty() || tag[0] == '?' || tag[0] == '!') continue;
    if (tag[0] == '/') {
      std::string_view name = tag.substr(1);
      while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
      if (open.empty() || open.back().name != name) return std::nullopt;
      close_top();
      continue;
    }
    bool empty_element = tag.back() == '/';
    if (empty_element) tag.remove_suffix(1);
    std::string_view name = tag.substr(0, tag.find_first_of(" \t\r\n"));
    if (name.empty()) return std::nullopt;
    open.push_back({std::string(name), {}, {}});
    if (empty_element) close_top();
  }
  while (!open.empty()) close_top();
  return root;
}

void write_xml(const XmlElement& element, std::string& out) {
  out += "<" + element.name + ">";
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
