#include "workbook/content_types.h"

#include "base/ascii.h"
#include "workbook/workbook.h"
#include "workbook/workbook_part.h"
#include "workbook/xml_names.h"
#include "workbook/xml_part_io.h"

namespace zarvane::workbook {
namespace {

constexpr std::string_view kContentTypesNamespace = "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr std::string_view kVbaContentType = "application/vnd.ms-office.vbaProject";
constexpr XmlName kDefault{kContentTypesNamespace, "Default"};
constexpr XmlName kOverride{kContentTypesNamespace, "Override"};

constexpr std::string_view kNewContentTypes =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "</Types>";

std::string overrideName(std::string_view partName) { return "/" + std::string(partName); }

}  // namespace

XmlPart newContentTypes(std::span<const ContentTypeOverride> overrides) {
  XmlPart part = parseOwnXml(kNewContentTypes);
  pugi::xml_node types = part.document.document_element();
  for (const ContentTypeOverride& entry : overrides) {
    pugi::xml_node override = types.append_child("Override");
    override.append_attribute("PartName").set_value(overrideName(entry.partName).c_str());
    override.append_attribute("ContentType").set_value(entry.contentType.c_str());
  }
  return part;
}

void adjustContentTypes(Workbook& workbook) {
  XmlPart* types = workbook.xml(kContentTypesPart);
  if (types == nullptr) {
    XmlPart created;
    created.document.append_child("Types").append_attribute("xmlns") = std::string(kContentTypesNamespace).c_str();
    workbook.put(std::string(kContentTypesPart), std::move(created));
    types = workbook.xml(kContentTypesPart);
  }
  pugi::xml_node root = types->document.document_element();
  const std::string workbookOverride = overrideName(kWorkbookPart);
  for (pugi::xml_node override = firstElement(root, kOverride); override; override = nextElement(override, kOverride)) {
    if (std::string_view(override.attribute("PartName").value()) == workbookOverride) {
      pugi::xml_attribute type = override.attribute("ContentType");
      if (!type) type = override.append_attribute("ContentType");
      type = std::string(kWorkbookContentType).c_str();
    }
  }
  pugi::xml_node lastDefault;
  for (pugi::xml_node entry = firstElement(root, kDefault); entry; entry = nextElement(entry, kDefault)) {
    if (equalsIgnoringAsciiCase(entry.attribute("Extension").value(), "bin")) return;
    lastDefault = entry;
  }
  pugi::xml_node bin = insertElementAfter(root, "Default", lastDefault);
  bin.append_attribute("Extension") = "bin";
  bin.append_attribute("ContentType") = std::string(kVbaContentType).c_str();
}

void removeOverride(XmlPart& types, std::string_view partName) {
  const std::string name = overrideName(partName);
  pugi::xml_node root = types.document.document_element();
  for (pugi::xml_node override = firstElement(root, kOverride); override;) {
    const pugi::xml_node next = nextElement(override, kOverride);
    if (std::string_view(override.attribute("PartName").value()) == name) root.remove_child(override);
    override = next;
  }
}

}  // namespace zarvane::workbook
