// The device's web server, as pure functions over bytes: request parsing,
// the documents it serves and what a POST of its setup document changes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "fleet.h"
#include "text.h"

namespace devsim {

struct HttpRequest {
  std::string method;
  std::string path;
  std::string body;
  std::string head = {};  // the request line and header lines
};

enum class HttpParse { Incomplete, Complete, Bad };

// Requests larger than this are refused.
constexpr size_t kMaxHttpRequest = 1 << 20;

// Parses the request at the start of data (header, then Content-Length bytes of body).
HttpParse parse_http_request(std::string_view data, HttpRequest& out);

struct HttpReply {
  std::string bytes;     // the whole response; empty with silent
  bool silent = false;   // say nothing and keep the connection open
  bool renamed = false;  // a POST changed the device's name
};

// Answers a request to the device: its values and setup documents (the
// setup behind Basic authentication when the device has a login), applying a
// POST of /setup.xml to it and answering with the setup document it now has.
HttpReply answer_http(const HttpRequest& request, Device& device);
HttpReply bad_request();

using vel::xml_escape;

}  // namespace devsim
