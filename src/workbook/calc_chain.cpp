#include "workbook/calc_chain.h"

#include "workbook/content_types.h"
#include "workbook/relationships.h"
#include "workbook/workbook.h"

namespace zarvane::workbook {

void dropEmptyCalcChain(Workbook& workbook) {
  const XmlPart* chain = workbook.xml(kCalcChainPart);
  if (chain == nullptr) return;
  for (pugi::xml_node cell : chain->document.document_element().children()) {
    const std::string_view name = cell.name();
    if (cell.type() == pugi::node_element && (name == "c" || name.ends_with(":c"))) return;
  }
  workbook.remove(kCalcChainPart);
  if (XmlPart* types = workbook.xml(kContentTypesPart)) removeOverride(*types, kCalcChainPart);
  const std::string workbookPart = officeDocumentPart(workbook);
  if (workbookPart.empty()) return;
  if (XmlPart* rels = workbook.xml(relationshipsPartOf(workbookPart))) {
    removeRelationshipsTo(*rels, workbookPart, kCalcChainPart);
  }
}

}  // namespace zarvane::workbook
