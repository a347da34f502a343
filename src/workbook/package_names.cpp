#include "workbook/package_names.h"

#include <vector>

#include "workbook/workbook.h"

namespace zarvane::workbook {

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
  for (pugi::xml_node relationship : rels->document.document_element().children("Relationship")) {
    if (std::string_view(relationship.attribute("TargetMode").value()) == "External") continue;
    if (std::string_view(relationship.attribute("Type").value()) != kOfficeDocumentRelationship) continue;
    return resolveTarget("", relationship.attribute("Target").value());
  }
  return {};
}

}  // namespace zarvane::workbook
