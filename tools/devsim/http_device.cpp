/*
 * Serves one device's HTTP as functions over bytes. parse_http_request waits until the blank line
 * and the Content-Length bytes of body have arrived, then splits the request into method, path,
 * header block and body. answer_http picks the reply in a fixed order: the faulty modes of fault
 * first, then /values.xml, then /setup.xml behind the device's Basic login, where a POST is
 * applied before the new setup document is returned. document() adds the Huge and Truncated
 * distortions to any 200 answer, and every reply is HTTP/1.0 with Connection: close.
 */
#include "http_device.h"

#include <cctype>
#include <cstdlib>
#include <strings.h>

#include <openssl/evp.h>

#include "xml_documents.h"

namespace devsim {
namespace {

// Content-Length is the size of the body as passed, so an empty body announces 0.
std::string reply(int status, const char* reason, const std::string& body) {
  return "HTTP/1.0 " + std::to_string(status) + " " + reason +
         "\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// The value of header `name` within the header block, if present.
std::optional<std::string_view> header(std::string_view head, std::string_view name) {
  // The search starts after the first CRLF, so the request line is never taken for a header. The
  // first matching line wins, and the trimmed view points into head.
  size_t at = head.find("\r\n");
  // head ends before the final blank line, so its last header has no CRLF of its own. find then
  // gives npos, and substr takes the rest of head.
  while (at != std::string_view::npos && at + 2 < head.size()) {
    size_t start = at + 2;
    size_t end = head.find("\r\n", start);
    std::string_view line = head.substr(start, end == std::string_view::npos ? end : end - start);
    // The name must be followed at once by ':', so "Content-Length :" does not match. Only the
    // name is compared without regard to case.
    if (line.size() > name.size() && line[name.size()] == ':' &&
        strncasecmp(line.data(), name.data(), name.size()) == 0) {
      line.remove_prefix(name.size() + 1);
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
      return line;
    }
    at = end;
  }
  return std::nullopt;
}

// EVP_EncodeBlock writes 4 characters per started group of 3 bytes plus a NUL. For example,
// "ab:cd" (5 bytes) needs 8 characters plus 1, and the resize drops the NUL.
std::string base64(const std::string& text) {
  std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
  out.resize(n < 0 ? 0 : size_t(n));
  return out;
}

}  // namespace

HttpParse parse_http_request(std::string_view data, HttpRequest& out) {
  size_t head_end = data.find("\r\n\r\n");
  // Without a blank line, more than kMaxHttpRequest bytes is refused; anything shorter may still
  // be completed by later bytes.
  if (head_end == std::string_view::npos) return data.size() > kMaxHttpRequest ? HttpParse::Bad : HttpParse::Incomplete;
  std::string_view head = data.substr(0, head_end);
  size_t line_end = head.find("\r\n");
  std::string_view line = head.substr(0, line_end);
  size_t sp1 = line.find(' ');
  size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  // The request line needs two spaces with a non-empty method and path between them; what follows
  // the second space is not checked.
  if (sp1 == std::string_view::npos || sp2 == std::string_view::npos || sp1 == 0 || sp2 == sp1 + 1)
    return HttpParse::Bad;
  size_t length = 0;
  if (auto value = header(head, "Content-Length")) {
    // At most 7 digits, so the value stays below 10,000,000 and strtoul cannot overflow. A missing
    // header means an empty body.
    if (value->empty() || value->size() > 7) return HttpParse::Bad;
    for (char c : *value)
      if (!std::isdigit(static_cast<unsigned char>(c))) return HttpParse::Bad;
    length = std::strtoul(std::string(*value).c_str(), nullptr, 10);
  }
  // The limit covers header, blank line and body together. For example, a 200-byte header with
  // Content-Length 1048576 gives 1048780 > 1048576, which is Bad.
  if (head_end + 4 + length > kMaxHttpRequest) return HttpParse::Bad;
  if (data.size() < head_end + 4 + length) return HttpParse::Incomplete;
  out.method = line.substr(0, sp1);
  out.path = line.substr(sp1 + 1, sp2 - sp1 - 1);
  out.head = head;
  // Bytes after the announced body are ignored.
  out.body = data.substr(head_end + 4, length);
  return HttpParse::Complete;
}

HttpReply bad_request() { return {reply(400, "Bad Request", ""), false, false}; }

namespace {

// Basic authentication of the setup document, when the device has a login.
bool authorised(const Device& d, std::string_view head) {
  // A device without a web user serves its setup document to anyone.
  if (d.web_user.empty()) return true;
  auto value = header(head, "Authorization");
  // The whole value is compared exactly, so the scheme "Basic" is case-sensitive and extra spaces
  // fail.
  return value && *value == "Basic " + base64(d.web_user + ":" + d.web_password);
}

// The statuses of the faulty modes that answer every request with an error.
std::optional<HttpReply> fault(const Device& d) {
  switch (d.http_mode) {
    // Silent gives no bytes and asks the caller to keep the connection open.
    case HttpMode::Silent: return HttpReply{"", true, false};
    case HttpMode::Unauthorized: return HttpReply{reply(401, "Unauthorized", "")};
    case HttpMode::Forbidden: return HttpReply{reply(403, "Forbidden", "")};
    case HttpMode::NotFound: return HttpReply{reply(404, "Not Found", "")};
    case HttpMode::ServerError: return HttpReply{reply(500, "Internal Server Error", "")};
    default: return std::nullopt;
  }
}

HttpReply document(const Device& d, std::string body) {
  // The padding is added before reply(), so Content-Length counts its 120000 bytes.
  if (d.http_mode == HttpMode::Huge) body += "<!--" + std::string(120000, 'x') + "-->\n";
  std::string bytes = reply(200, "OK", body);
  // A cut answer still announces its whole length.
  if (d.http_mode == HttpMode::Truncated) bytes.resize(bytes.size() - body.size() / 2);
  return {bytes};
}

}  // namespace

HttpReply answer_http(const HttpRequest& request, Device& d) {
  // Faulty modes answer every path and method alike, before any authorisation.
  if (auto reply_of_fault = fault(d)) return *reply_of_fault;
  // /values.xml is served without a login, and only to GET.
  if (request.method == "GET" && request.path == "/values.xml") return document(d, values_document(d));
  bool setup = request.path == "/setup.xml";
  // The login is checked before the method is dispatched, so an unauthorised POST changes nothing.
  if (setup && (request.method == "GET" || request.method == "POST") && !authorised(d, request.head))
    return {reply(401, "Unauthorized", "")};
  if (request.method == "GET" && setup) return document(d, setup_document(d));
  if (request.method == "POST" && setup) {
    bool renamed = false;
    // A rejected document gives 400 without the setup document.
    if (!apply_setup_document(d, request.body, renamed)) return {reply(400, "Bad Request", "")};
    HttpReply answer = document(d, setup_document(d));
    answer.renamed = renamed;
    return answer;
  }
  // Any other method gets 405 on any path; GET or POST of an unknown path (or POST of /values.xml)
  // gets 404.
  if (request.method != "GET" && request.method != "POST") return {reply(405, "Method Not Allowed", "")};
  return {reply(404, "Not Found", "")};
}

}  // namespace devsim
