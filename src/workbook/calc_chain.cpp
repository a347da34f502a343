#include "workbook/calc_chain.h"

#include "workbook/content_types.h"
#include "workbook/relationships.h"
#include "workbook/workbook.h"
#include "workbook/xml_names.h"

namespace zarvane::workbook {
namespace {

constexpr XmlName kCell{"http://schemas.openxmlformats.org/spreadsheetml/2006/main", "c"};

}  // namespace

void dropEmptyCalcChain(Workbook& workbook) {
  const XmlPart* chain = workbook.xml(kCalcChainPart);
  if (chain == nullptr) return;
  if (firstElement(chain->document.document_element(), kCell)) return;
  workbook.remove(kCalcChainPart);
  if (XmlPart* types = workbook.xml(kContentTypesPart)) removeOverride(*types, kCalcChainPart);
  const std::string workbookPart = officeDocumentPart(workbook);
  if (workbookPart.empty()) return;
  if (XmlPart* rels = workbook.xml(relationshipsPartOf(workbookPart))) {
    removeRelationshipsTo(*rels, workbookPart, kCalcChainPart);
  }
}

}  // namespace zarvane::workbook
