#include "workbook/content_types.h"

#include <unordered_map>
#include <unordered_set>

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
  bool workbookOverridden = false;
  pugi::xml_node lastOverride;
  for (pugi::xml_node override = firstElement(root, kOverride); override; override = nextElement(override, kOverride)) {
    const std::string_view name = override.attribute("PartName").value();
    if (name == workbookOverride) {
      pugi::xml_attribute type = override.attribute("ContentType");
      if (!type) type = override.append_attribute("ContentType");
      type = std::string(kWorkbookContentType).c_str();
    }
    workbookOverridden = workbookOverridden || equalsIgnoringAsciiCase(name, workbookOverride);
    lastOverride = override;
  }
  if (!workbookOverridden && workbook.find(kWorkbookPart) != nullptr) {
    pugi::xml_node added = insertElementAfter(root, "Override", lastOverride ? lastOverride : root.last_child());
    added.append_attribute("PartName") = workbookOverride.c_str();
    added.append_attribute("ContentType") = std::string(kWorkbookContentType).c_str();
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

bool holdsPartOfType(const Workbook& workbook, std::string_view contentType) {
  const XmlPart* types = workbook.xml(kContentTypesPart);
  if (types == nullptr) return false;
  const pugi::xml_node root = types->document.document_element();
  // Lower-case override names, each with whether it gives that type; the
  // first override of a name counts.
  std::unordered_map<std::string, bool> overridden;
  for (pugi::xml_node override = firstElement(root, kOverride); override; override = nextElement(override, kOverride)) {
    overridden.emplace(asciiLower(override.attribute("PartName").value()),
                       equalsIgnoringAsciiCase(override.attribute("ContentType").value(), contentType));
  }
  std::unordered_set<std::string> extensions;  // lower case, of the defaults that give that type
  for (pugi::xml_node entry = firstElement(root, kDefault); entry; entry = nextElement(entry, kDefault)) {
    if (equalsIgnoringAsciiCase(entry.attribute("ContentType").value(), contentType)) {
      extensions.insert(asciiLower(entry.attribute("Extension").value()));
    }
  }
  for (const auto& [name, part] : workbook.parts()) {
    if (const auto it = overridden.find(asciiLower(overrideName(name))); it != overridden.end()) {
      if (it->second) return true;
      continue;
    }
    const std::size_t slash = name.rfind('/');
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
        extensions.contains(asciiLower(std::string_view(name).substr(dot + 1)))) {
      return true;
    }
  }
  return false;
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
