#include "workbook/xml_part_io.h"

#include <array>
#include <utility>

namespace zarvane::workbook {
namespace {

// Strict URIs whose Transitional twins are named otherwise: the properties
// parts' relationship types and namespaces are spelt with a hyphen there, and
// the thumbnail's relationship type is the packaging one.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kStrictRenamed{{
    {"http://purl.oclc.org/ooxml/officeDocument/relationships/extendedProperties",
     "http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties"},
    {"http://purl.oclc.org/ooxml/officeDocument/relationships/customProperties",
     "http://schemas.openxmlformats.org/officeDocument/2006/relationships/custom-properties"},
    {"http://purl.oclc.org/ooxml/officeDocument/relationships/metadata/thumbnail",
     "http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail"},
    {"http://purl.oclc.org/ooxml/officeDocument/extendedProperties",
     "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties"},
    {"http://purl.oclc.org/ooxml/officeDocument/customProperties",
     "http://schemas.openxmlformats.org/officeDocument/2006/custom-properties"},
}};

// Every other Strict URI is one of these prefixes followed by the same tail as
// its Transitional twin ("main", "relationships/officeDocument", ...).
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kStrictPrefixes{{
    {"http://purl.oclc.org/ooxml/spreadsheetml/", "http://schemas.openxmlformats.org/spreadsheetml/2006/"},
    {"http://purl.oclc.org/ooxml/officeDocument/", "http://schemas.openxmlformats.org/officeDocument/2006/"},
    {"http://purl.oclc.org/ooxml/drawingml/", "http://schemas.openxmlformats.org/drawingml/2006/"},
    {"http://purl.oclc.org/ooxml/presentationml/", "http://schemas.openxmlformats.org/presentationml/2006/"},
    {"http://purl.oclc.org/ooxml/wordprocessingml/", "http://schemas.openxmlformats.org/wordprocessingml/2006/"},
    {"http://purl.oclc.org/ooxml/schemaLibrary/", "http://schemas.openxmlformats.org/schemaLibrary/2006/"},
}};

// Namespace declarations and relationship types carry the URIs; both are
// attribute values. Iterative, so that hostile nesting cannot exhaust the stack.
void makeTransitional(pugi::xml_node root) {
  pugi::xml_node node = root;
  while (node) {
    for (pugi::xml_attribute attribute : node.attributes()) {
      const std::string_view value = attribute.value();
      if (value.starts_with("http://purl.oclc.org/ooxml/")) {
        attribute.set_value(transitionalUri(value).c_str());
      }
    }
    if (node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node && node != root && !node.next_sibling()) node = node.parent();
    if (!node || node == root) break;
    node = node.next_sibling();
  }
}

struct StringWriter : pugi::xml_writer {
  explicit StringWriter(std::string& out) : out(out) {}
  void write(const void* data, std::size_t size) override { out.append(static_cast<const char*>(data), size); }
  std::string& out;
};

}  // namespace

std::string transitionalUri(std::string_view uri) {
  for (const auto& [strict, transitional] : kStrictRenamed) {
    if (uri == strict) return std::string(transitional);
  }
  for (const auto& [strict, transitional] : kStrictPrefixes) {
    if (uri.starts_with(strict)) return std::string(transitional).append(uri.substr(strict.size()));
  }
  return std::string(uri);
}

Result<XmlPart> parseXmlPart(std::string_view name, ByteView bytes) {
  XmlPart part;
  const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_comments | pugi::parse_pi;
  const pugi::xml_parse_result result =
      part.document.load_buffer(bytes.data(), bytes.size(), options, pugi::encoding_auto);
  if (!result) {
    return fail("XML syntax error in " + std::string(name) + " at byte " + std::to_string(result.offset) + ": " +
                result.description());
  }
  if (!part.document.document_element()) {
    return fail("XML syntax error in " + std::string(name) + ": no root element");
  }
  makeTransitional(part.document.document_element());
  return part;
}

XmlPart parseOwnXml(std::string_view text) {
  XmlPart part;
  part.document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
  return part;
}

void renderXmlPart(const XmlPart& part, std::string& out) {
  out.append(kXmlDeclaration);
  StringWriter writer(out);
  part.document.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
}

}  // namespace zarvane::workbook
