#pragma once

// One HTTP/1.0 exchange per request between a module's worker and a device:
// connect, one request, read until the peer closes or stays silent, close.
// Every failure records its code in the module slot's error record.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "module_table.h"

namespace vel::xml {

int http_connect(int id, Peer& peer);
int http_send(int id, std::string_view request);
// Reads the answer's body into buffer (capacity in, stored length out).
int http_receive(int id, char* buffer, int32_t& length);
// GET /values.xml or /setup.xml into the peer's area, then parses it.
int http_get_document(int id, Peer& peer, Kind kind);
// POSTs the peer's prepared request and parses the answer as a setup document.
int http_post_setup(int id, Peer& peer);

// Prepares the POST of a caller's setup document (normalised) in `out`.
int build_setup_post(int id, const char* document, std::size_t size, const velxml_settings& settings,
                     char* out);
// Same for a setup record, written as a document first.
int build_setup_post_from_record(int id, const velxml_setup& setup, const velxml_setup_counts& counts,
                                 const velxml_settings& settings, char* out);

// Length of one readiness pass in milliseconds (1000); a seam for tests only.
void set_wait_pass_ms(int milliseconds);

// The name lookup of every connect (socket_resolve; null restores it); a
// seam for tests only.
using Resolver = int (*)(const char* host, char (&address)[16]);
void set_resolver(Resolver resolve);

}  // namespace vel::xml
