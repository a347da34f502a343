// Names in parsed parts: namespaces resolved from the declarations in scope,
// lookups by namespace and local name, new elements in their parent's namespace.
#include <gtest/gtest.h>

#include <string>

#include "workbook/xml_names.h"
#include "workbook/xml_part_io.h"

namespace zarvane::workbook {
namespace {

XmlPart parse(const std::string& text) {
  auto part = parseXmlPart("test.xml", ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  EXPECT_TRUE(part.has_value()) << text;
  return part ? std::move(*part) : XmlPart();
}

std::string render(const XmlPart& part) {
  std::string text;
  renderXmlPart(part, text);
  return text.substr(kXmlDeclaration.size());
}

TEST(XmlNamesTest, NamespaceComesFromTheNearestDeclaration) {
  struct Case {
    const char* text;  // the element marked t="1" is resolved
    const char* uri;
  };
  const Case cases[] = {
      {"<a xmlns='u1' t='1'/>", "u1"},
      {"<p:a xmlns:p='u2' t='1'/>", "u2"},
      {"<a t='1'/>", ""},
      {"<p:a t='1'/>", ""},  // unbound prefix
      {"<a xmlns='u1'><b t='1'/></a>", "u1"},
      {"<a xmlns='u1'><b xmlns='' t='1'/></a>", ""},
      {"<p:a xmlns:p='u1'><p:b xmlns:p='u2' t='1'/></p:a>", "u2"},
      {"<a xmlns='u1' xmlns:p='u2'><p:b t='1'/></a>", "u2"},
      {"<a xmlns='u1' xmlns:p='u2'><b t='1'/></a>", "u1"},
      {"<a xmlns:pp='u2' xmlns:q='u3'><p:b t='1'/></a>", ""},       // a longer prefix does not bind p
      {"<a xmlnsx='u9'><b t='1'/></a>", ""},                        // not a declaration
      {"<a xmlns:p='u1'><b xmlns:p='u2'/><p:c t='1'/></a>", "u1"},  // a sibling's declaration is out of scope
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const XmlPart part = parse(c.text);
    const pugi::xml_node marked = part.document.find_node([](pugi::xml_node n) { return n.attribute("t"); });
    ASSERT_TRUE(marked);
    EXPECT_EQ(namespaceUri(marked), c.uri);
  }
}

TEST(XmlNamesTest, LookupsMatchNamespaceAndLocalName) {
  XmlPart part = parse(
      "<ns0:T xmlns:ns0='u'><ns0:D n='1'/><D n='x'/><x:D xmlns:x='u' n='2'/><ns0:O/><y:D xmlns:y='v' n='y'/>"
      "<!--D--><ns0:D n='3'/></ns0:T>");
  const pugi::xml_node root = part.document.document_element();
  const XmlName d{"u", "D"};
  std::string found;
  for (pugi::xml_node node = firstElement(root, d); node; node = nextElement(node, d)) {
    found += node.attribute("n").value();
  }
  EXPECT_EQ(found, "123");
  EXPECT_FALSE(firstElement(root, XmlName{"u", "Missing"}));
  EXPECT_FALSE(firstElement(root.first_child(), d));  // no children at all
}

TEST(XmlNamesTest, AddedElementsTakeTheirParentsNamespace) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"<ns0:T xmlns:ns0='u'><ns0:A/></ns0:T>", "<ns0:T xmlns:ns0=\"u\"><ns0:N/><ns0:A/><ns0:N/></ns0:T>"},
      {"<T xmlns='u'><A/></T>", "<T xmlns=\"u\"><N/><A/><N/></T>"},
      {"<T><A/></T>", "<T><N/><A/><N/></T>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    XmlPart part = parse(c.text);
    const pugi::xml_node root = part.document.document_element();
    const pugi::xml_node first = insertElementAfter(root, "N", pugi::xml_node());
    const pugi::xml_node last = insertElementAfter(root, "N", root.last_child());
    EXPECT_EQ(namespaceUri(first), namespaceUri(root));
    EXPECT_TRUE(hasName(last, XmlName{namespaceUri(root), "N"}));
    EXPECT_EQ(render(part), c.expected);
  }
}

TEST(XmlNamesTest, StrictUrisTakeTheirTransitionalNames) {
  const std::string strict = "http://purl.oclc.org/ooxml/";
  const std::string office = "http://schemas.openxmlformats.org/officeDocument/2006/";
  const struct {
    std::string strict, transitional;
  } cases[] = {
      {strict + "officeDocument/relationships/officeDocument", office + "relationships/officeDocument"},
      {strict + "officeDocument/relationships/worksheet", office + "relationships/worksheet"},
      {strict + "officeDocument/relationships/extendedProperties", office + "relationships/extended-properties"},
      {strict + "officeDocument/relationships/customProperties", office + "relationships/custom-properties"},
      {strict + "officeDocument/relationships/metadata/thumbnail",
       "http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail"},
      // A tail that only begins like a renamed one keeps its spelling.
      {strict + "officeDocument/relationships/extendedPropertiesX", office + "relationships/extendedPropertiesX"},
      {strict + "officeDocument/extendedProperties", office + "extended-properties"},
      {strict + "officeDocument/customProperties", office + "custom-properties"},
      {strict + "officeDocument/docPropsVTypes", office + "docPropsVTypes"},
      {strict + "spreadsheetml/main", "http://schemas.openxmlformats.org/spreadsheetml/2006/main"},
      {strict + "drawingml/main", "http://schemas.openxmlformats.org/drawingml/2006/main"},
      {strict + "schemaLibrary/main", "http://schemas.openxmlformats.org/schemaLibrary/2006/main"},
      {office + "relationships/extended-properties", office + "relationships/extended-properties"},
      {"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
       "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties"},
      {"urn:example:other", "urn:example:other"},
  };
  for (const auto& c : cases) EXPECT_EQ(transitionalUri(c.strict), c.transitional) << c.strict;
}

TEST(XmlNamesTest, DeepNestingResolvesWithoutRecursion) {
  constexpr int kDepth = 200000;
  std::string text = "<p:a xmlns:p='u'>";
  for (int i = 0; i < kDepth; ++i) text += "<p:a>";
  for (int i = 0; i < kDepth; ++i) text += "</p:a>";
  text += "</p:a>";
  const XmlPart part = parse(text);
  pugi::xml_node deepest = part.document.document_element();
  while (deepest.first_child()) deepest = deepest.first_child();
  EXPECT_EQ(namespaceUri(deepest), "u");
  EXPECT_TRUE(hasName(deepest, XmlName{"u", "a"}));
}

}  // namespace
}  // namespace zarvane::workbook
