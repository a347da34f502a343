#include "workbook/relationships.h"

#include <vector>

#include "workbook/properties.h"
#include "workbook/workbook.h"
#include "workbook/workbook_part.h"
#include "workbook/xml_names.h"
#include "workbook/xml_part_io.h"

namespace zarvane::workbook {
namespace {

constexpr std::string_view kRelationshipsNamespace = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view kRelationshipTypes = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr std::string_view kCorePropertiesRelationship =
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
constexpr XmlName kRelationship{kRelationshipsNamespace, "Relationship"};

bool isExternal(pugi::xml_node relationship) {
  return std::string_view(relationship.attribute("TargetMode").value()) == "External";
}

}  // namespace

std::string relationshipType(std::string_view name) { return std::string(kRelationshipTypes).append(name); }

std::string relationshipsPartOf(std::string_view partName) {
  const std::size_t slash = partName.rfind('/');
  const std::string_view folder = slash == std::string_view::npos ? std::string_view() : partName.substr(0, slash + 1);
  const std::string_view file = slash == std::string_view::npos ? partName : partName.substr(slash + 1);
  return std::string(folder).append("_rels/").append(file).append(".rels");
}

std::string resolveTarget(std::string_view sourcePart, std::string_view target) {
  std::string joined;
  if (target.starts_with('/')) {
    joined = target.substr(1);
  } else {
    const std::size_t slash = sourcePart.rfind('/');
    if (slash != std::string_view::npos) joined = sourcePart.substr(0, slash + 1);
    joined.append(target);
  }
  std::vector<std::string_view> elements;
  std::string_view rest = joined;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view element = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      if (elements.empty()) return {};
      elements.pop_back();
      continue;
    }
    elements.push_back(element);
  }
  std::string name;
  for (const std::string_view element : elements) {
    if (!name.empty()) name.push_back('/');
    name.append(element);
  }
  return name;
}

std::string officeDocumentPart(const Workbook& workbook) {
  const XmlPart* rels = workbook.xml(kPackageRelationshipsPart);
  if (rels == nullptr) return {};
  const pugi::xml_node root = rels->document.document_element();
  for (pugi::xml_node relationship = firstElement(root, kRelationship); relationship;
       relationship = nextElement(relationship, kRelationship)) {
    if (isExternal(relationship)) continue;
    if (std::string_view(relationship.attribute("Type").value()) != kOfficeDocumentRelationship) continue;
    return resolveTarget("", relationship.attribute("Target").value());
  }
  return {};
}

void removeRelationshipsTo(XmlPart& rels, std::string_view sourcePart, std::string_view targetPart) {
  pugi::xml_node root = rels.document.document_element();
  for (pugi::xml_node relationship = firstElement(root, kRelationship); relationship;) {
    const pugi::xml_node next = nextElement(relationship, kRelationship);
    if (!isExternal(relationship) &&
        resolveTarget(sourcePart, relationship.attribute("Target").value()) == targetPart) {
      root.remove_child(relationship);
    }
    relationship = next;
  }
}

XmlPart newRelationships(std::span<const Relationship> relationships) {
  XmlPart part;
  pugi::xml_node root = part.document.append_child("Relationships");
  root.append_attribute("xmlns").set_value(std::string(kRelationshipsNamespace).c_str());
  for (const Relationship& relationship : relationships) {
    pugi::xml_node node = root.append_child("Relationship");
    node.append_attribute("Id").set_value(relationship.id.c_str());
    node.append_attribute("Type").set_value(relationship.type.c_str());
    node.append_attribute("Target").set_value(relationship.target.c_str());
  }
  return part;
}

XmlPart newPackageRelationships() {
  const Relationship relationships[] = {
      {"rId1", std::string(kOfficeDocumentRelationship), std::string(kWorkbookPart)},
      {"rId2", std::string(kCorePropertiesRelationship), std::string(kCorePropertiesPart)},
      {"rId3", relationshipType("extended-properties"), std::string(kAppPropertiesPart)},
  };
  return newRelationships(relationships);
}

}  // namespace zarvane::workbook
