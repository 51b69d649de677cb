/*
 * Parses XML text into a tree of XmlNode elements and answers lookups on it. xml_parse_text first
 * converts UTF-16 input, recognised by its byte-order mark, to UTF-8. A Parser then walks the
 * markup, writing name and value terminators into the buffer itself and linking elements through
 * parent, child, sibling and next. The Document is itself the root node and owns the converted
 * text, every other node, decoded copies, the entity tables, the <!ATTLIST> declarations and the
 * first error message. The caller's buffer is changed and must outlive the tree, since names and
 * values point into it. A Document comes back even after a fault, so callers check xml_error and
 * must release it with xml_free.
 */
#include "xml_tree.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vel::xml {

// Children are grouped by name: child is the first child, sibling links the first child of each
// other name, next links later children of the same name, and last_same lets new_element append
// without walking. Example: children a, b, a give child=a1, a1.sibling=b, a1.next=a2 and
// a1.last_same=a2.
struct XmlNode {
  const char* name = "";
  std::vector<std::pair<const char*, const char*>> attrs;  // in document order
  // Decoded character data and CDATA of this element alone, joined across the child elements that
  // split it.
  std::string text;
  XmlNode* parent = nullptr;
  XmlNode* child = nullptr;      // first child
  XmlNode* sibling = nullptr;    // next child of the parent with another name
  XmlNode* next = nullptr;       // next child of the parent with the same name
  XmlNode* last_same = nullptr;  // on the first of a name: the last of that name
};

namespace {

// Entity name -> replacement text; the first declaration of a name holds.
using EntityTable = std::unordered_map<std::string, std::string>;

// An attribute declared by <!ATTLIST>: its default (if any) and whether its
// type is CDATA (other types have their white space collapsed).
struct AttrDecl {
  std::string element;
  std::string attr;
  bool has_default = false;
  std::string value;
  bool cdata = true;
};

// The root element lives inside the Document, so xml_attr and xml_error can cast a node that has
// no parent back to Document.
struct Document : XmlNode {
  // Empty means no fault; fail fills it only once, cut to 127 characters.
  char error[128] = "";
  // The predefined entities expand to character references, which decode_into resolves on a second
  // pass. Example: "&amp;lt;" gives "&#38;", which decodes to "&", and then "lt;" is copied as
  // written, so the result is "&lt;". Because table.emplace keeps the first entry, a document
  // cannot redefine these five.
  EntityTable entities{
      {"lt", "&#60;"}, {"gt", "&#62;"}, {"quot", "&#34;"}, {"apos", "&#39;"}, {"amp", "&#38;"}};
  EntityTable parameter_entities;
  std::vector<AttrDecl> attr_decls;
  bool standalone = false;
  std::string utf8;                 // the text, when the input was UTF-16
  // A deque keeps element addresses fixed as it grows, so the node links stay valid.
  std::deque<XmlNode> nodes;        // every element but the root
  // A deque also keeps each string's c_str() valid as more are added; it holds values that outgrew
  // their place and copies of attribute names given without a value.
  std::deque<std::string> decoded;  // attribute values that grew on decoding

  // Linear search; attlist_decl adds a declaration only when none exists, so the first one for a
  // pair wins.
  const AttrDecl* decl(std::string_view element, std::string_view attr) const {
    for (const AttrDecl& d : attr_decls) {
      if (d.element == element && d.attr == attr) return &d;
    }
    return nullptr;
  }
};

const std::string* find(const EntityTable& table, std::string_view name) {
  const auto it = table.find(std::string(name));
  return it == table.end() ? nullptr : &it->second;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// Besides ASCII letters, '_' and ':', any byte from 128 up starts a name, so UTF-8 names are
// accepted; run() relies on this test to tell a start tag from other markup.
bool is_name_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
         static_cast<unsigned char>(c) >= 128;
}
// Deliberately loose: everything except NUL, white space, '/', '>', '=' and ';' can continue a
// name.
bool is_name_char(char c) {
  return c != '\0' && !is_space(c) && c != '/' && c != '>' && c != '=' && c != ';';
}

// Encodes as 1 to 4 bytes; example: U+00E9 becomes 0xC3 0xA9. Callers never pass anything above
// 0x10FFFF.
void put_utf8(std::string& out, unsigned long c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// UTF-16 text (after its byte-order mark) as UTF-8; a lone surrogate becomes U+FFFD.
std::string utf16_to_utf8(const unsigned char* p, std::size_t length, bool big_endian) {
  std::string out;
  out.reserve(length);
  auto unit = [&](std::size_t i) -> unsigned long {
    return big_endian ? (p[i] << 8 | p[i + 1]) : (p[i + 1] << 8 | p[i]);
  };
  // A trailing odd byte is ignored.
  for (std::size_t i = 0; i + 1 < length; i += 2) {
    unsigned long c = unit(i);
    // A high surrogate followed by a low one combines: D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 3 < length) {
      const unsigned long low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
    put_utf8(out, c);
  }
  return out;
}

class Parser {
 public:
  // end_ points at the last character, not one past it: that character is saved in last_ and
  // replaced by a NUL, so the scanning loops stop without needing a terminated input, and closes
  // and find_marker still see it through last_. Length must be at least 1. The expansion budget is
  // the larger of 1 MiB and 8 times the length; 1 KB of text gets 1,048,576 bytes and 1 MB gets 8
  // MB.
  Parser(Document& doc, char* text, std::size_t length)
      : max_expansion_(std::max<std::size_t>(1 << 20, 8 * length)),
        doc_(doc),
        begin_(text),
        end_(text + length - 1) {
    last_ = *end_;
    *end_ = '\0';
  }

  void run() {
    // Anything before the first '<' is skipped.
    char* s = begin_;
    while (*s && *s != '<') ++s;
    if (!*s) return fail(nullptr, "root tag missing");
    while (s < end_ && *s == '<') {
      char* m = s + 1;
      if (is_name_start(*m)) {
        s = start_tag(s);
      } else if (*m == '/') {
        s = end_tag(s);
      } else if (std::strncmp(m, "!--", 3) == 0) {
        s = comment(s);
      } else if (std::strncmp(m, "![CDATA[", 8) == 0) {
        s = cdata(s);
      } else if (std::strncmp(m, "!DOCTYPE", 8) == 0) {
        s = doctype(s);
      } else if (*m == '?') {
        s = instruction(s);
      } else {
        return fail(s, "unexpected <");
      }
      if (!s) return;
      // A construct that ends on the remembered last character returns end_ + 1; clamping keeps
      // the scan inside the buffer.
      if (s > end_) s = end_;
      char* t = s;
      while (*s && *s != '<') ++s;
      // Text between markup is kept only inside an element; text outside the root is dropped.
      if (s > t && current_) append_text(t, s);
      if (overflowed_) return;
    }
    // An element still open at the end is reported under the innermost name.
    if (current_) return fail(nullptr, "unclosed tag <%s>", current_->name);
    if (!root_started_) fail(nullptr, "root tag missing");
  }

 private:
  // Records the first fault with the line it is on; `at` null means the end of the text.
  __attribute__((format(printf, 3, 4))) void fail(const char* at, const char* format, ...) {
    // Only the first fault is kept, since later ones usually follow from it.
    if (doc_.error[0]) return;
    const char* stop = at ? at : end_;
    int line = 1;
    // Positions at or past counted_ extend the running count; earlier positions are recounted from
    // begin_.
    if (stop >= counted_) {
      line_feeds_before(stop);
      line += line_feeds_;
    } else {
      for (const char* p = begin_; p < stop; ++p) line += (*p == '\n');
    }
    // At the end of the text, a final line feed held in last_ starts one more line, because that
    // character was overwritten by the NUL.
    if (!at && last_ == '\n') ++line;
    char message[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    const std::string error = "[error near line " + std::to_string(line) + "]: " + message;
    // The copy never writes the last byte, which stays zero from the initialiser, so error is
    // always terminated.
    error.copy(doc_.error, sizeof doc_.error - 1);
  }

  // The construct needs `c` at p; at the very end that is the remembered last character.
  bool closes(const char* p, char c) const { return p < end_ ? *p == c : p == end_ && last_ == c; }

  // Finds `marker` from p on; a marker whose last character is the text's last one counts.
  char* find_marker(char* p, const char* marker) const {
    const std::size_t n = std::strlen(marker);
    for (; *p; ++p) {
      if (std::strncmp(p, marker, n) == 0) return p;
      // Example: text ending in "]]>" has a NUL at end_, so "]]" is matched at end_ - 2 and the
      // '>' is taken from last_.
      if (p + n - 1 == end_ && std::strncmp(p, marker, n - 1) == 0 && last_ == marker[n - 1]) return p;
    }
    return nullptr;
  }

  // Marks the end of a name in place (after the line count has seen the
  // character it replaces).
  void terminate(char* p) {
    // Counts the character at p before overwriting it; at end_ it is already a NUL, so nothing is
    // written.
    line_feeds_before(p + 1);
    if (p < end_) *p = '\0';
  }

  XmlNode* new_element(char* name) {
    // The first element becomes the Document itself; later ones are placed in the nodes deque.
    XmlNode* node = root_started_ ? &doc_.nodes.emplace_back() : &doc_;
    root_started_ = true;
    node->name = name;
    if (!current_) return node;
    node->parent = current_;
    XmlNode** link = &current_->child;
    while (*link && std::strcmp((*link)->name, name) != 0) link = &(*link)->sibling;
    if (*link) {
      (*link)->last_same->next = node;
      (*link)->last_same = node;
    } else {
      *link = node;
      node->last_same = node;
    }
    return node;
  }

  char* start_tag(char* s) {
    // Refuses a second top-level element.
    if (root_started_ && !current_) return fail(s, "markup outside of root element"), nullptr;
    char* name = s + 1;
    char* p = name;
    while (*p && !is_space(*p) && *p != '/' && *p != '>') ++p;
    char delimiter = *p;
    terminate(p);
    XmlNode* node = new_element(name);
    // The attribute reader leaves p on the tag's '/' or '>', or on the NUL at end_.
    if (is_space(delimiter)) {
      p = attributes(node, p + 1);
      if (!p) return nullptr;
      delimiter = *p;
      terminate(p);
    }
    // A self-closing tag never becomes current_.
    if (delimiter == '/') {
      if (!closes(p + 1, '>')) return fail(p + 1, "missing >"), nullptr;
      return p + 2;
    }
    // A NUL delimiter passes only at end_, when last_ holds the '>'.
    if (delimiter != '>' && !closes(p, '>')) return fail(p, "missing >"), nullptr;
    current_ = node;
    return p + 1;
  }

  // Reads attributes up to the tag's "/" or ">", which p is left on.
  char* attributes(XmlNode* node, char* p) {
    for (;;) {
      while (is_space(*p)) ++p;
      if (!*p || *p == '/' || *p == '>') return p;
      char* name = p;
      while (is_name_char(*p)) ++p;
      // A character that cannot start a name, such as '=', is reported as a missing '>'.
      if (p == name) return fail(p, "missing >"), nullptr;
      char* name_end = p;
      while (is_space(*p)) ++p;
      const char* value = "";
      const bool valued = *p == '=';
      if (valued) {
        ++p;
        while (is_space(*p)) ++p;
        const char quote = *p;
        if (quote != '"' && quote != '\'') return fail(p, "missing >"), nullptr;
        char* v = p + 1;
        // The value runs to the next matching quote, so it may span lines and contain '>'.
        char* close = std::strchr(v, quote);
        if (!close) return fail(v, "missing %c", quote), nullptr;
        // The attribute name is still unterminated here, so it is passed as a view.
        const AttrDecl* decl = doc_.decl(node->name, std::string_view(name, name_end - name));
        value = decode_in_place(v, close, true, decl && !decl->cdata);
        if (overflowed_) return nullptr;
        p = close + 1;
      }
      // A name without a value may end on the tag's "/" or ">", which must stay.
      const char* stored_name = name;
      if (valued) {
        // With a value, name_end lies before the '=', which has already been read, so it can be
        // overwritten.
        terminate(name_end);
      } else {
        stored_name = doc_.decoded.emplace_back(name, name_end).c_str();
      }
      node->attrs.emplace_back(stored_name, value);
    }
  }

  char* end_tag(char* s) {
    char* name = s + 2;
    char* p = name;
    while (*p && !is_space(*p) && *p != '>') ++p;
    const std::string_view closing(name, p - name);
    // The name must match the innermost open element exactly; a closing tag before the root is an
    // error too.
    if (!current_ || closing != current_->name) {
      return fail(s, "unexpected closing tag </%.*s>", static_cast<int>(closing.size()), name), nullptr;
    }
    while (is_space(*p)) ++p;
    if (!closes(p, '>')) return fail(p, "missing >"), nullptr;
    // Terminated only after the comparison, which used an unterminated view.
    terminate(name + closing.size());
    current_ = current_->parent;
    return p + 1;
  }

  char* comment(char* s) {
    char* dashes = find_marker(s + 4, "--");
    // The first "--" must be followed by '>': "<!-- a -- b -->" fails at " -- b".
    if (!dashes || !closes(dashes + 2, '>')) return fail(s, "unclosed <!--"), nullptr;
    return dashes + 3;
  }

  char* cdata(char* s) {
    char* content = s + 9;
    char* close = find_marker(content, "]]>");
    if (!close) return fail(s, "unclosed <![CDATA["), nullptr;
    // CDATA is appended as written, with no decoding; outside an element it is dropped.
    if (current_) current_->text.append(content, close - content);
    return close + 3;
  }

  char* instruction(char* s) {
    char* close = find_marker(s + 2, "?>");
    if (!close) return fail(s, "unclosed <?"), nullptr;
    const std::string_view body(s + 2, close - (s + 2));
    // Only the xml declaration is inspected; standalone is set when its value starts with "yes",
    // which must happen before a DOCTYPE for internal_subset to use it.
    if (body.substr(0, 3) == "xml" && (body.size() == 3 || is_space(body[3]))) {
      const std::size_t at = body.find("standalone");
      if (at != std::string_view::npos) {
        std::size_t v = body.find_first_of("\"'", at);
        if (v != std::string_view::npos && body.substr(v + 1, 3) == "yes") doc_.standalone = true;
      }
    }
    return close + 2;
  }

  // Skips a quoted string or a comment at p; returns p when neither starts there.
  char* skip_quoted_or_comment(char* p) const {
    if (*p == '"' || *p == '\'') {
      char* close = std::strchr(p + 1, *p);
      // An unterminated quote or comment skips to the NUL.
      return close ? close + 1 : p + std::strlen(p);
    }
    if (std::strncmp(p, "<!--", 4) == 0) {
      char* close = std::strstr(p + 4, "-->");
      return close ? close + 3 : p + std::strlen(p);
    }
    return p;
  }

  char* doctype(char* s) {
    char* p = s + 9;
    // Quoted strings and comments are skipped so that a '[' or '>' inside them does not end the
    // external part.
    while (*p && *p != '[' && *p != '>') {
      char* q = skip_quoted_or_comment(p);
      p = q == p ? p + 1 : q;
    }
    if (*p == '[') {
      char* subset = p + 1;
      for (p = subset; *p && *p != ']';) {
        char* q = skip_quoted_or_comment(p);
        p = q == p ? p + 1 : q;
      }
      if (!*p) return fail(s, "unclosed <!DOCTYPE"), nullptr;
      if (!internal_subset(subset, p)) return nullptr;
      ++p;
      while (is_space(*p)) ++p;
    }
    if (!closes(p, '>')) return fail(s, "unclosed <!DOCTYPE"), nullptr;
    return p + 1;
  }

  // Declarations between the brackets of <!DOCTYPE ... [ ... ]>; false after a fault.
  bool internal_subset(char* p, char* end) {
    while (p < end) {
      const std::string_view rest(p, end - p);
      if (rest.starts_with("<!ENTITY")) {
        p = entity_decl(p + 8, end);
      } else if (rest.starts_with("<!ATTLIST")) {
        p = attlist_decl(p, end);
      } else if (rest.starts_with("<!--")) {
        const std::size_t close = rest.find("-->");
        p = close == std::string_view::npos ? end : p + close + 3;
      } else if (rest.starts_with("<?")) {
        const std::size_t close = rest.find("?>");
        p = close == std::string_view::npos ? end : p + close + 2;
      } else if (rest.starts_with("<!")) {
        p = skip_declaration(p + 2, end);
      } else if (*p == '%' && !doc_.standalone) {
        return true;  // what follows may depend on an external entity
      } else {
        ++p;
      }
      if (!p) return false;
    }
    return true;
  }

  static char* skip_declaration(char* p, char* end) {
    while (p < end && *p != '>') {
      // A '>' inside quotes does not end the declaration.
      if (*p == '"' || *p == '\'') {
        const void* close = std::memchr(p + 1, *p, end - p - 1);
        if (!close) return end;
        p = static_cast<char*>(const_cast<void*>(close));
      }
      ++p;
    }
    return p < end ? p + 1 : end;
  }

  static std::string_view word(char*& p, char* end) {
    while (p < end && is_space(*p)) ++p;
    char* start = p;
    while (p < end && !is_space(*p) && *p != '>' && *p != '"' && *p != '\'' && *p != '(') ++p;
    return {start, static_cast<std::size_t>(p - start)};
  }

  // A quoted value at p (after white space); advances past it. False when unterminated.
  static bool quoted(char*& p, char* end, std::string_view& value) {
    while (p < end && is_space(*p)) ++p;
    if (p >= end || (*p != '"' && *p != '\'')) return false;
    // The search is bounded by end because the subset is not terminated at ']'.
    const void* close = std::memchr(p + 1, *p, end - p - 1);
    if (!close) return false;
    const char* c = static_cast<const char*>(close);
    value = {p + 1, static_cast<std::size_t>(c - p - 1)};
    p += value.size() + 2;
    return true;
  }

  char* entity_decl(char* p, char* end) {
    while (p < end && is_space(*p)) ++p;
    const bool parameter = p < end && *p == '%';
    if (parameter) ++p;
    const std::string_view name = word(p, end);
    std::string_view raw;
    // A declaration without a quoted value, such as an external one, is skipped and not stored.
    if (name.empty() || !quoted(p, end, raw)) return skip_declaration(p, end);
    std::string value = character_references(expand_parameters(raw));
    // Example: with a = "&b;" stored, declaring b = "&a;" finds a, follows it to b and fails as
    // circular.
    if (refers_to(value, name, parameter)) {
      return fail(p, "circular entity declaration &%.*s", static_cast<int>(name.size()), name.data()),
             nullptr;
    }
    auto& table = parameter ? doc_.parameter_entities : doc_.entities;
    // emplace keeps the first declaration of a name.
    table.emplace(std::string(name), std::move(value));
    return skip_declaration(p, end);
  }

  // Replaces parameter entity references (%name;) in an entity value.
  std::string expand_parameters(std::string_view raw) const {
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      const std::size_t semi = raw[i] == '%' ? raw.find(';', i) : std::string_view::npos;
      const std::string* e = semi == std::string_view::npos
                                 ? nullptr
                                 : find(doc_.parameter_entities, raw.substr(i + 1, semi - i - 1));
      if (e) {
        out += *e;
        // Replacements are inserted as they are; they were already expanded when declared, and
        // unknown names stay as written.
        i = semi;
      } else {
        out += raw[i];
      }
    }
    return out;
  }

  // A declared value with its character references replaced; entity
  // references stay and are replaced where the entity is used.
  static std::string character_references(std::string_view raw) {
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '&' && i + 1 < raw.size() && raw[i + 1] == '#')
        i = character_reference(out, raw, i);
      else
        out += raw[i];
    }
    return out;
  }

  // Whether a value refers to the entity `name`, directly or through the entities it names.
  bool refers_to(std::string_view value, std::string_view name, bool parameter) const {
    const EntityTable& table = parameter ? doc_.parameter_entities : doc_.entities;
    const char mark = parameter ? '%' : '&';
    std::vector<std::string_view> pending{value};
    std::unordered_set<const std::string*> visited;
    while (!pending.empty()) {
      const std::string_view v = pending.back();
      pending.pop_back();
      for (std::size_t i = v.find(mark); i != std::string_view::npos; i = v.find(mark, i + 1)) {
        const std::size_t semi = v.find(';', i);
        if (semi == std::string_view::npos) break;
        const std::string_view ref = v.substr(i + 1, semi - i - 1);
        if (ref == name) return true;
        const std::string* e = find(table, ref);
        // visited stops loops among stored entities; only the table of the same kind is searched.
        if (e && visited.insert(e).second) pending.push_back(*e);
      }
    }
    return false;
  }

  char* attlist_decl(char* s, char* end) {
    char* p = s + 9;
    const std::string_view element = word(p, end);
    for (;;) {
      while (p < end && is_space(*p)) ++p;
      if (p >= end) return fail(s, "unclosed <!ATTLIST"), nullptr;
      if (*p == '>') return p + 1;
      AttrDecl decl;
      decl.element = element;
      decl.attr = word(p, end);
      if (decl.attr.empty()) return fail(p, "malformed <!ATTLIST"), nullptr;
      std::string_view type = word(p, end);
      while (p < end && is_space(*p)) ++p;
      if (type == "NOTATION" && (p >= end || *p != '(')) return fail(p, "malformed <!ATTLIST"), nullptr;
      // An enumerated type (empty word) or NOTATION needs a parenthesised list, which is skipped.
      if (type.empty() || type == "NOTATION") {
        const void* close = p < end && *p == '(' ? std::memchr(p, ')', end - p) : nullptr;
        if (!close) return fail(p, "malformed <!ATTLIST"), nullptr;
        p = static_cast<char*>(const_cast<void*>(close)) + 1;
      }
      // Every type but CDATA, enumerations included, collapses white space.
      decl.cdata = type == "CDATA";
      while (p < end && is_space(*p)) ++p;
      std::string_view value;
      if (p < end && *p == '#') {
        const std::string_view keyword = word(p, end);
        if (keyword == "#FIXED") {
          if (!quoted(p, end, value)) return fail(p, "malformed <!ATTLIST"), nullptr;
          decl.has_default = true;
        } else if (keyword != "#REQUIRED" && keyword != "#IMPLIED") {
          return fail(p, "malformed <!ATTLIST"), nullptr;
        }
      } else if (quoted(p, end, value)) {
        decl.has_default = true;
      } else {
        return fail(p, "malformed <!ATTLIST"), nullptr;
      }
      // Defaults are decoded now, so only entities declared earlier expand in them.
      if (decl.has_default) decl.value = decode(value, true, !decl.cdata);
      if (overflowed_) return fail(p, "entity expansion too large"), nullptr;
      // The first declaration of an element and attribute pair wins.
      if (!doc_.decl(decl.element, decl.attr)) doc_.attr_decls.push_back(std::move(decl));
    }
  }

  // Character data or an attribute value: line ends become LF, character and
  // entity references are replaced; in attribute values white space becomes
  // spaces, and for non-CDATA attributes runs of spaces collapse and are trimmed.
  std::string decode(std::string_view in, bool attribute, bool collapse) {
    std::string out;
    decode_into(out, in, attribute, 0);
    // Example: " a  b " drops the leading space, keeps one space between a and b and trims the
    // trailing one, giving "a b".
    if (collapse) {
      std::string squeezed;
      for (char c : out) {
        if (c == ' ' && (squeezed.empty() || squeezed.back() == ' ')) continue;
        squeezed += c;
      }
      if (!squeezed.empty() && squeezed.back() == ' ') squeezed.pop_back();
      out = std::move(squeezed);
    }
    return out;
  }

  void decode_into(std::string& out, std::string_view in, bool attribute, int depth) {
    for (std::size_t i = 0; i < in.size(); ++i) {
      const char c = in[i];
      if (c == '\r') {
        out += attribute ? ' ' : '\n';
        // A CR LF pair gives a single character.
        if (i + 1 < in.size() && in[i + 1] == '\n') ++i;
      } else if (attribute && is_space(c)) {
        out += ' ';
      } else if (c == '&' && i + 1 < in.size() && in[i + 1] == '#') {
        i = character_reference(out, in, i);
      } else if (c == '&') {
        const std::size_t semi = in.find(';', i);
        const std::string* e =
            semi == std::string_view::npos ? nullptr : find(doc_.entities, in.substr(i + 1, semi - i - 1));
        // Deep or huge expansions (nested entities multiplying) are refused.
        if (e && depth < max_depth && expanded_ + e->size() <= max_expansion_) {
          expanded_ += e->size();
          decode_into(out, *e, attribute, depth + 1);
          i = semi;
        } else {
          if (e) overflowed_ = true;
          out += c;
        }
      } else {
        out += c;
      }
    }
  }

  // Replaces "&#N;" or "&#xH;" at i; one of value 0, beyond Unicode or without
  // its semicolon stays as written. Returns the index of the last character used.
  static std::size_t character_reference(std::string& out, std::string_view in, std::size_t i) {
    std::size_t j = i + 2;
    const bool hex = j < in.size() && in[j] == 'x';
    if (hex) ++j;
    unsigned long value = 0;
    const std::size_t digits = j;
    for (; j < in.size(); ++j) {
      const char d = in[j];
      int v;
      if (d >= '0' && d <= '9')
        v = d - '0';
      else if (hex && d >= 'a' && d <= 'f')
        v = d - 'a' + 10;
      else if (hex && d >= 'A' && d <= 'F')
        v = d - 'A' + 10;
      else
        break;
      value = value * (hex ? 16 : 10) + v;
      if (value > 0x10FFFF) value = 0x110000;  // stays beyond Unicode without overflowing
    }
    // Example: "&#x41;" gives "A"; "&#65" has no ';', so only '&' is emitted and the rest is
    // copied by the caller's loop.
    if (j == digits || j >= in.size() || in[j] != ';' || value == 0 || value > 0x10FFFF) {
      out += '&';
      return i;
    }
    put_utf8(out, value);
    return j;
  }

  // Decodes [from, to) and replaces it in the text when the result fits,
  // else keeps a copy owned by the document. Returns the decoded value.
  const char* decode_in_place(char* from, char* to, bool attribute, bool collapse) {
    std::string value = decode({from, static_cast<std::size_t>(to - from)}, attribute, collapse);
    if (overflowed_) fail(from, "entity expansion too large");
    // A result no longer than the input fits, since the NUL can replace the closing quote:
    // "a&amp;b" (7 characters) becomes "a&b" with the NUL at from[3].
    if (value.size() < static_cast<std::size_t>(to - from) + 1) {
      // Line feeds up to `to` are counted before the text is overwritten.
      line_feeds_before(to);
      value.copy(from, value.size());
      from[value.size()] = '\0';
      return from;
    }
    return doc_.decoded.emplace_back(std::move(value)).c_str();
  }

  void append_text(char* from, char* to) {
    current_->text += decode({from, static_cast<std::size_t>(to - from)}, false, false);
    if (overflowed_) fail(from, "entity expansion too large");
  }

  // Line numbers of later faults count line feeds in the text as written;
  // decoding in place before `p` must not change that count.
  void line_feeds_before(const char* p) {
    // counted_ only moves forward, so each character is counted once.
    for (; counted_ < p; ++counted_) line_feeds_ += (*counted_ == '\n');
  }

  static constexpr int max_depth = 32;
  // Entity replacements a document may produce in all (a few nested
  // entities can otherwise multiply into gigabytes).
  const std::size_t max_expansion_;

  Document& doc_;
  char* begin_;
  char* end_;
  char last_;
  // The innermost open element; null before the root starts and after it closes.
  XmlNode* current_ = nullptr;
  bool root_started_ = false;
  // Initialised from begin_, which is declared before it.
  const char* counted_ = begin_;
  int line_feeds_ = 0;
  // The total of all replacements in the document, attribute defaults included, checked against
  // max_expansion_.
  std::size_t expanded_ = 0;
  bool overflowed_ = false;
};

}  // namespace

XmlNode* xml_parse_text(char* text, std::size_t length) {
  auto* doc = new Document;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  // FF FE means little-endian and FE FF big-endian; the converted text is owned by the Document.
  if (length >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
    doc->utf8 = utf16_to_utf8(bytes + 2, length - 2, bytes[0] == 0xFE);
    text = doc->utf8.data();
    length = doc->utf8.size();
  }
  // Checked after conversion, so input that is only a byte-order mark also reports a missing root
  // tag; Parser needs at least one character.
  if (length == 0) {
    std::snprintf(doc->error, sizeof doc->error, "[error near line 1]: root tag missing");
    return doc;
  }
  Parser(*doc, text, length).run();
  return doc;
}

// Returns the first child of that name; the others follow through xml_next.
XmlNode* xml_child(const XmlNode* element, std::string_view name) {
  XmlNode* c = element ? element->child : nullptr;
  while (c && name != c->name) c = c->sibling;
  return c;
}

XmlNode* xml_next(const XmlNode* element) { return element ? element->next : nullptr; }

// An attribute written in the tag wins, the first one if it repeats; otherwise the default
// declared for it is taken from the root Document.
const char* xml_attr(const XmlNode* element, std::string_view name) {
  if (!element) return nullptr;
  for (const auto& [n, v] : element->attrs) {
    if (name == n) return v;
  }
  const XmlNode* root = element;
  while (root->parent) root = root->parent;
  const AttrDecl* d = static_cast<const Document*>(root)->decl(element->name, name);
  return d && d->has_default ? d->value.c_str() : nullptr;
}

const char* xml_text(const XmlNode* element) { return element ? element->text.c_str() : ""; }

const char* xml_error(const XmlNode* root) { return root ? static_cast<const Document*>(root)->error : ""; }

// Frees every node together with the Document; a null root deletes nothing.
void xml_free(XmlNode* root) { delete static_cast<Document*>(root); }

}  // namespace vel::xml
