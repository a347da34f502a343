#include "workbook/workbook_part.h"

#include <string>

#include "workbook/xml_part_io.h"

namespace zarvane::workbook {
namespace {

constexpr std::string_view kWorkbook =
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<fileVersion appName=\"xl\" lastEdited=\"6\" lowestEdited=\"6\" rupBuild=\"14420\"/>"
    "<workbookPr filterPrivacy=\"1\" defaultThemeVersion=\"164011\"/>"
    "<bookViews><workbookView xWindow=\"0\" yWindow=\"0\" windowWidth=\"14805\" windowHeight=\"8010\"/></bookViews>"
    "<sheets/>"
    "<calcPr calcId=\"122211\"/>"
    "</workbook>";

}  // namespace

XmlPart newWorkbookPart(std::span<const SheetListing> sheets) {
  XmlPart part = parseOwnXml(kWorkbook);
  pugi::xml_node sheetList = part.document.document_element().child("sheets");
  for (const SheetListing& sheet : sheets) {
    pugi::xml_node node = sheetList.append_child("sheet");
    node.append_attribute("name").set_value(std::string(sheet.name).c_str());
    node.append_attribute("sheetId").set_value(sheet.sheetId);
    node.append_attribute("r:id").set_value(std::string(sheet.relationshipId).c_str());
  }
  return part;
}

}  // namespace zarvane::workbook
