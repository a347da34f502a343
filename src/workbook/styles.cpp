#include "workbook/styles.h"

#include "workbook/content_types.h"
#include "workbook/relationships.h"
#include "workbook/workbook.h"
#include "workbook/xml_part_io.h"

namespace zarvane::workbook {
namespace {

constexpr std::string_view kStyles =
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<fonts count=\"1\"><font><sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/><family "
    "val=\"2\"/></font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
    "patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
    "<dxfs count=\"0\"/>"
    "<tableStyles count=\"0\" defaultTableStyle=\"TableStyleMedium2\" defaultPivotStyle=\"PivotStyleLight16\"/>"
    "</styleSheet>";

}  // namespace

XmlPart newStyles() { return parseOwnXml(kStyles); }

void addMissingStyles(Workbook& workbook) {
  if (workbook.find(kStylesPart) != nullptr) return;
  const std::string workbookPart = officeDocumentPart(workbook);
  const std::string_view folder = kStylesPart.substr(0, kStylesPart.rfind('/') + 1);
  if (!workbookPart.starts_with(folder) || workbookPart.find('/', folder.size()) != std::string::npos) return;
  if (workbook.find(workbookPart) == nullptr || holdsPartOfType(workbook, kStylesContentType)) return;
  workbook.put(std::string(kStylesPart), newStyles());
}

}  // namespace zarvane::workbook
