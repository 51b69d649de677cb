// Bytes a simulated device's web server and setup console receive.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console.h"
#include "fleet.h"
#include "http_device.h"
#include "xml_element.h"

// Sends the same bytes to the HTTP request parser (answering only a complete request), the XML
// parser and the setup console. Each runs against the first device of a default fleet.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  devsim::Device device = devsim::generate_fleet({})[0];
  devsim::HttpRequest request;
  if (devsim::parse_http_request(bytes, request) == devsim::HttpParse::Complete)
    devsim::answer_http(request, device);
  devsim::parse_xml(bytes);
  devsim::Console console(device);
  bool closing = false;
  console.feed(bytes, closing);
  return 0;
}
