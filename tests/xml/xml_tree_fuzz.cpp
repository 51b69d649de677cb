// The tree parser on arbitrary bytes: it must stay within the text and
// free everything, whatever the input.
#include <cstdint>
#include <vector>

#include "xml_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> text(data, data + size);
  vel::xml::XmlTree tree(vel::xml::xml_parse_text(text.data(), text.size()));
  vel::xml::xml_error(tree.get());
  for (auto* e = vel::xml::xml_child(tree.get(), "Meter"); e; e = vel::xml::xml_next(e)) {
    vel::xml::xml_attr(e, "id");
    vel::xml::xml_text(vel::xml::xml_child(e, "Val"));
  }
  return 0;
}
