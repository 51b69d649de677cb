#include "sax_reader.h"

#include <libxml/parser.h>

#include <climits>
#include <cstring>

namespace vel::xml {
namespace {

// The parse's user data: the handler, and whether it has failed. No
// exception may pass through libxml2's C frames; after a failure (memory)
// the remaining events are ignored and the parse counts as impossible.
struct Pass {
  SaxHandler& handler;
  bool failed = false;
};

template <typename Event>
void deliver(void* ctx, Event event) {
  auto* pass = static_cast<Pass*>(ctx);
  if (pass->failed) return;
  try {
    event(pass->handler);
  } catch (...) {
    pass->failed = true;
  }
}

std::string_view as_view(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

void on_start(void* ctx, const xmlChar* name, const xmlChar**) {
  deliver(ctx, [&](SaxHandler& h) { h.start_element(as_view(name)); });
}

void on_end(void* ctx, const xmlChar* name) {
  deliver(ctx, [&](SaxHandler& h) { h.end_element(as_view(name)); });
}

void on_characters(void* ctx, const xmlChar* text, int length) {
  deliver(ctx, [&](SaxHandler& h) {
    h.characters({reinterpret_cast<const char*>(text), static_cast<size_t>(length)});
  });
}

// Devices send malformed documents; their faults are reported by result, not printed.
void quiet(void*, const char*, ...) {}

}  // namespace

int sax_parse(std::string_view text, SaxHandler& handler) {
  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  sax.startElement = on_start;
  sax.endElement = on_end;
  sax.characters = on_characters;
  sax.warning = quiet;
  sax.error = quiet;
  sax.fatalError = quiet;
  const int size = text.size() > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(text.size());
  Pass pass{handler};
  const int result = xmlSAXUserParseMemory(&sax, &pass, text.data(), size);
  return pass.failed ? -1 : result;
}

}  // namespace vel::xml
