/*
 * Checks the tree parser. xml_parse_text decodes a writable buffer in place into an XmlTree whose
 * names, attribute values and texts point back into that buffer. xml_error gives "[error near line
 * N]: message" for the first fault, or "" when there is none. xml_child finds the first child with
 * a name, xml_next follows siblings with the same name, and xml_attr and xml_text read values. The
 * cases cover DOCTYPE handling, references, line ends, UTF-16 input and a limit on entity
 * expansion.
 */
#include "xml_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vel::xml {
namespace {

// Parses a copy of the text; the tree keeps pointing into it.
struct Parsed {
  // text is declared before tree, so it is built first and destroyed last, and the tree's pointers
  // into it stay valid.
  explicit Parsed(std::string s) : text(s.begin(), s.end()), tree(xml_parse_text(text.data(), text.size())) {}
  std::vector<char> text;
  XmlTree tree;
  const char* error() const { return xml_error(tree.get()); }
};

struct ErrorCase {
  const char* text;
  const char* error;
};

TEST(XmlTree, FirstFaultIsReportedWithItsLine) {
  const ErrorCase cases[] = {
      {"", "[error near line 1]: root tag missing"},
      {"just text\n", "[error near line 2]: root tag missing"},
      {"<Root>\n<a>x</a>\n", "[error near line 3]: unclosed tag <Root>"},
      {"<a>\n<b>\n</a>", "[error near line 3]: unexpected closing tag </a>"},
      {"<a x='1>\n</a>", "[error near line 1]: missing '"},
      {"<a x=\"1>", "[error near line 1]: missing \""},
      {"<a/ >", "[error near line 1]: missing >"},
      {"<a></a\n x>", "[error near line 2]: missing >"},
      {"<a></a>\n<b/>", "[error near line 2]: markup outside of root element"},
      {"<a><!-- x -- y --></a>", "[error near line 1]: unclosed <!--"},
      {"<a>\n<![CDATA[x</a>", "[error near line 2]: unclosed <![CDATA["},
      {"<!DOCTYPE a [ <!ENTITY x 'y'> <a/>", "[error near line 1]: unclosed <!DOCTYPE"},
      {"<a><? x</a>", "[error near line 1]: unclosed <?"},
      {"<a>\n\n< b</a>", "[error near line 3]: unexpected <"},
      {"<!DOCTYPE a [<!ENTITY x '&y;'>\n<!ENTITY y '&x;'>]><a/>",
       "[error near line 2]: circular entity declaration &y"},
      {"<!DOCTYPE a [<!ENTITY x 'a&x;'>]><a/>", "[error near line 1]: circular entity declaration &x"},
      {"<!DOCTYPE a [<!ATTLIST a b NOTATION #IMPLIED>]><a/>", "[error near line 1]: malformed <!ATTLIST"},
      {"<!DOCTYPE a [<!ATTLIST a b CDATA #BOGUS>]><a/>", "[error near line 1]: malformed <!ATTLIST"},
      {"<!DOCTYPE a [<!ATTLIST a b CDATA 'x' ]><a/>", "[error near line 1]: unclosed <!ATTLIST"},
      {"<a>ok</a>", ""},
      {"<?xml version='1.0'?>\n<!-- c -->\n<a b='1' c = \"2\"><![CDATA[<x>]]><e/></a>\n", ""},
  };
  for (const ErrorCase& c : cases) {
    Parsed p(c.text);
    EXPECT_STREQ(p.error(), c.error) << c.text;
  }
}

// A 300-character name makes a message longer than allowed. It is cut to 127 characters and keeps
// its start.
TEST(XmlTree, LongMessagesAreCutTo127Characters) {
  Parsed p("<" + std::string(300, 'n') + ">");
  EXPECT_EQ(std::string(p.error()).size(), 127u);
  EXPECT_EQ(std::string(p.error()).substr(0, 36), "[error near line 1]: unclosed tag <n");
}

// Nodes parsed before the fault remain reachable. The text of b runs up to the misplaced </a>,
// newline included.
TEST(XmlTree, TreeBuiltBeforeAFaultStays) {
  Parsed p("<a>\n<b>text\n</a>");
  ASSERT_NE(xml_child(p.tree.get(), "b"), nullptr);
  EXPECT_STREQ(xml_text(xml_child(p.tree.get(), "b")), "text\n");
}

// Each value is placed in an attribute of a document whose DOCTYPE declares the entities who and
// twice.
TEST(XmlTree, ReferencesAndLineEndsAreDecoded) {
  struct Case {
    const char* attr;  // attribute value as written
    const char* decoded;
  } cases[] = {
      {"x&amp;y", "x&y"},
      {"&#x41;&#66;", "AB"},
      {"&#233;", "\xC3\xA9"},
      {"&#x1F600;", "\xF0\x9F\x98\x80"},
      {"&#0;&#65&#x110000;", "&#0;&#65&#x110000;"},
      {"&nope; &lt;&gt;&quot;&apos;", "&nope; <>\"'"},
      {"a\tb\r\nc\nd", "a b c d"},
      {"&who;", "World & more"},
      {"&twice;", "&"},  // decoded when declared, and its replacement again
  };
  // Character references that are invalid (zero, missing ';', above 0x10FFFF) and unknown entities
  // stay as written. Tab, CR LF and LF in an attribute each become one space. For "twice", &#38;
  // is decoded when the entity is declared, giving "&amp;", and that replacement is decoded again
  // where it is used.
  for (const Case& c : cases) {
    Parsed p(
        std::string("<!DOCTYPE a [<!ENTITY who \"World &amp; more\"><!ENTITY twice \"&#38;amp;\">]><a v=\"") +
        c.attr + "\"/>");
    ASSERT_STREQ(p.error(), "") << c.attr;
    EXPECT_STREQ(xml_attr(p.tree.get(), "v"), c.decoded) << c.attr;
  }
  // In element text, CR LF and a lone CR become LF, while CDATA content is kept literally.
  Parsed text("<a>one\r\ntwo\rthree &amp; <![CDATA[&amp;<b>]]></a>");
  EXPECT_STREQ(xml_text(text.tree.get()), "one\ntwo\nthree & &amp;<b>");
}

// Declared defaults fill in missing attributes only on Val. The values of non-CDATA types are
// trimmed and their inner whitespace collapsed: "  x \n  y " becomes "x y". An #IMPLIED attribute
// without a value stays absent.
TEST(XmlTree, DeclaredDefaultsAndTokenAttributes) {
  Parsed p(
      "<!DOCTYPE m [\n"
      "<!ATTLIST Val unit CDATA 'V' kind (a|b) #FIXED ' a ' tok NMTOKENS #IMPLIED>\n"
      "<!-- skipped --><?skipped too?>]>\n"
      "<m><Val tok='  x \n  y '/><Val unit='A'/></m>");
  ASSERT_STREQ(p.error(), "");
  const XmlNode* first = xml_child(p.tree.get(), "Val");
  const XmlNode* second = xml_next(first);
  EXPECT_STREQ(xml_attr(first, "unit"), "V");
  EXPECT_STREQ(xml_attr(first, "kind"), "a");
  EXPECT_STREQ(xml_attr(first, "tok"), "x y");
  EXPECT_STREQ(xml_attr(second, "unit"), "A");
  EXPECT_EQ(xml_attr(second, "tok"), nullptr);
  EXPECT_EQ(xml_attr(p.tree.get(), "unit"), nullptr);
}

// In a document that is not standalone, a parameter entity reference stops processing of the
// declarations after it, so the default 'late' is not applied. With standalone='yes' that
// declaration is still applied.
TEST(XmlTree, ParameterEntityEndsDeclarationsUnlessStandalone) {
  const char* subset = "[<!ENTITY % p 'x'>%p;<!ATTLIST a b CDATA 'late'>]><a/>";
  Parsed plain(std::string("<!DOCTYPE a ") + subset);
  Parsed standalone(std::string("<?xml version='1.0' standalone='yes'?><!DOCTYPE a ") + subset);
  EXPECT_EQ(xml_attr(plain.tree.get(), "b"), nullptr);
  EXPECT_STREQ(xml_attr(standalone.tree.get(), "b"), "late");
}

// xml_next skips siblings with other names. An empty element has the text "", not a null pointer.
TEST(XmlTree, SameNamedChildrenChainAcrossOthers) {
  Parsed p("<m><Val>1</Val><Name>n</Name><Val>2</Val><Other/><Val>3</Val></m>");
  const XmlNode* v = xml_child(p.tree.get(), "Val");
  std::string seen;
  for (; v; v = xml_next(v)) seen += xml_text(v);
  EXPECT_EQ(seen, "123");
  EXPECT_STREQ(xml_text(xml_child(p.tree.get(), "Name")), "n");
  EXPECT_STREQ(xml_text(xml_child(p.tree.get(), "Other")), "");
  EXPECT_EQ(xml_child(p.tree.get(), "Missing"), nullptr);
}

// The byte order mark selects the order of the bytes. Both orders decode to UTF-8: U+00E9 becomes
// C3 A9 and U+20AC becomes E2 82 AC.
TEST(XmlTree, Utf16InputInBothByteOrders) {
  const std::u16string doc = u"<a v='\u00e9'>\u20ac</a>";
  for (bool big : {false, true}) {
    std::string bytes = big ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t c : doc) {
      const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
      bytes += big ? std::string{hi, lo} : std::string{lo, hi};
    }
    Parsed p(bytes);
    ASSERT_STREQ(p.error(), "");
    EXPECT_STREQ(xml_attr(p.tree.get(), "v"), "\xC3\xA9");
    EXPECT_STREQ(xml_text(p.tree.get()), "\xE2\x82\xAC");
  }
}

// e0 has 64 characters and each level refers ten times to the one below, so e9 would expand to 64
// × 10^9 characters. The parser reports the document instead of expanding it.
TEST(XmlTree, MultiplyingEntitiesAreRefused) {
  std::string subset = "<!ENTITY e0 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx'>";
  for (int i = 1; i < 10; ++i) {
    subset += "<!ENTITY e" + std::to_string(i) + " '";
    for (int k = 0; k < 10; ++k) subset += "&e" + std::to_string(i - 1) + ";";
    subset += "'>";
  }
  Parsed p("<!DOCTYPE a [" + subset + "]><a>&e9;</a>");
  EXPECT_STREQ(p.error(), "[error near line 1]: entity expansion too large");
}

// The decoded value lies inside the input buffer, so that buffer must outlive the tree and must
// not move.
TEST(XmlTree, TextIsChangedInPlace) {
  Parsed p("<a v='x&amp;y'>t</a>");
  const char* v = xml_attr(p.tree.get(), "v");
  EXPECT_TRUE(v >= p.text.data() && v < p.text.data() + p.text.size());
  EXPECT_EQ(p.text.back(), '\0');  // the last character is replaced by the end mark
}

}  // namespace
}  // namespace vel::xml
