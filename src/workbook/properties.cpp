#include "workbook/properties.h"

#include "workbook/xml_text.h"

namespace zarvane::workbook {
namespace {

constexpr std::string_view kAppProperties =
    "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
    "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
    "<TotalTime>0</TotalTime><Application>zarvane</Application></Properties>";

constexpr std::string_view kCoreProperties =
    "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
    "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
    "<dc:creator>zarvane</dc:creator>"
    "<dcterms:created xsi:type=\"dcterms:W3CDTF\">2006-09-16T00:00:00Z</dcterms:created>"
    "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">2006-09-16T00:00:00Z</dcterms:modified>"
    "</cp:coreProperties>";

}  // namespace

BytesPart newAppProperties() { return BytesPart{std::string(kXmlDeclaration).append(kAppProperties)}; }
BytesPart newCoreProperties() { return BytesPart{std::string(kXmlDeclaration).append(kCoreProperties)}; }

}  // namespace zarvane::workbook
