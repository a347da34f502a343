#include "workbook/new_workbook.h"

#include <algorithm>
#include <charconv>
#include <memory>

#include "workbook/cell_reference.h"
#include "workbook/fixed_parts.h"
#include "workbook/sheet_name.h"
#include "workbook/xml_text.h"

namespace zarvane::workbook {

namespace {

constexpr std::string_view kRelationshipTypes = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr std::string_view kWorksheetType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
constexpr std::string_view kSharedStringsType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";

constexpr std::string_view kContentTypes =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "</Types>";

constexpr std::string_view kWorkbook =
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<fileVersion appName=\"xl\" lastEdited=\"6\" lowestEdited=\"6\" rupBuild=\"14420\"/>"
    "<workbookPr filterPrivacy=\"1\" defaultThemeVersion=\"164011\"/>"
    "<bookViews><workbookView xWindow=\"0\" yWindow=\"0\" windowWidth=\"14805\" windowHeight=\"8010\"/></bookViews>"
    "<sheets/>"
    "<calcPr calcId=\"122211\"/>"
    "</workbook>";

constexpr std::string_view kRelationships =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>";

std::unique_ptr<XmlPart> parseFixed(std::string_view text) {
  auto part = std::make_unique<XmlPart>();
  // Our own constant texts: a parse failure is a programming error that every
  // test of a new workbook shows at once.
  part->document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
  return part;
}

std::string relationshipType(std::string_view name) { return std::string(kRelationshipTypes) + std::string(name); }

// Sheet names reach XML attributes, so they hold only what XML can carry.
std::string storableName(std::string_view name) {
  return isXmlCharacters(name) ? std::string(name) : xmlCharacters(name);
}

}  // namespace

NewWorkbook::NewWorkbook() {
  overrides_ = {
      {"xl/theme/theme1.xml", "application/vnd.openxmlformats-officedocument.theme+xml"},
      {"xl/styles.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"},
      {"xl/workbook.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"},
      {"docProps/app.xml", "application/vnd.openxmlformats-officedocument.extended-properties+xml"},
      {"xl/worksheets/sheet1.xml", std::string(kWorksheetType)},
      {"docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml"},
  };
  relationships_ = {
      {"rId1", relationshipType("worksheet"), "worksheets/sheet1.xml"},
      {"rId2", relationshipType("styles"), "styles.xml"},
      {"rId3", relationshipType("theme"), "theme/theme1.xml"},
  };
  sheets_.push_back({"Sheet1", 1, "rId1", "xl/worksheets/sheet1.xml", SheetCells(true)});
  sheetByKey_.emplace(sheetNameKey("Sheet1"), 0);
}

std::string NewWorkbook::nextRelationshipId() const {
  unsigned highest = 0;
  for (const Relationship& relationship : relationships_) {
    unsigned number = 0;
    const std::string_view digits = std::string_view(relationship.id).substr(3);
    std::from_chars(digits.data(), digits.data() + digits.size(), number);
    highest = std::max(highest, number);
  }
  return "rId" + std::to_string(highest + 1);
}

Status NewWorkbook::renameSheet(std::string_view oldName, std::string_view newName) {
  const std::string from = storableName(oldName);
  const std::string to = storableName(newName);
  if (!isValidSheetName(to)) return fail("invalid sheet name \"" + to + "\"");
  const auto sheet = std::find_if(sheets_.begin(), sheets_.end(), [&](const SheetEntry& s) { return s.name == from; });
  if (sheet == sheets_.end()) return fail("sheet \"" + from + "\" does not exist");
  if (to == from) return {};
  const auto index = static_cast<std::size_t>(sheet - sheets_.begin());
  std::string key = sheetNameKey(to);
  // Two sheets whose names differ only in case would make the workbook unreadable.
  if (const auto clash = sheetByKey_.find(key); clash != sheetByKey_.end() && clash->second != index) {
    return fail("sheet \"" + to + "\" already exists");
  }
  sheetByKey_.erase(sheetNameKey(from));
  sheetByKey_.emplace(std::move(key), index);
  sheet->name = to;
  return {};
}

Result<std::size_t> NewWorkbook::addSheet(std::string_view name) {
  std::string stored = storableName(name);
  if (!isValidSheetName(stored)) return fail("invalid sheet name \"" + stored + "\"");
  std::string key = sheetNameKey(stored);
  if (const auto existing = sheetByKey_.find(key); existing != sheetByKey_.end()) return existing->second;

  std::uint32_t sheetId = 0;
  for (const SheetEntry& sheet : sheets_) sheetId = std::max(sheetId, sheet.sheetId);
  ++sheetId;
  std::string partName = "xl/worksheets/sheet" + std::to_string(sheetId) + ".xml";
  std::string relationshipId = nextRelationshipId();
  relationships_.push_back({relationshipId, relationshipType("worksheet"), partName.substr(3)});
  overrides_.emplace_back(partName, kWorksheetType);
  const std::size_t index = sheets_.size();
  sheets_.push_back({std::move(stored), sheetId, std::move(relationshipId), std::move(partName), SheetCells(false)});
  sheetByKey_.emplace(std::move(key), index);
  return index;
}

std::optional<std::size_t> NewWorkbook::findSheet(std::string_view name) const {
  const std::string stored = storableName(name);
  if (!isValidSheetName(stored)) return std::nullopt;
  const auto it = sheetByKey_.find(sheetNameKey(stored));
  if (it == sheetByKey_.end()) return std::nullopt;
  return it->second;
}

Status NewWorkbook::setCellText(std::string_view sheetName, std::string_view reference, std::string_view text) {
  const std::optional<CellPosition> position = parseCellReference(reference);
  if (!position) return fail("invalid cell reference \"" + std::string(reference) + "\"");
  const std::optional<std::size_t> sheet = findSheet(sheetName);
  if (!sheet) return fail("sheet \"" + std::string(sheetName) + "\" does not exist");
  return setCellText(*sheet, position->column, position->row, text);
}

Status NewWorkbook::setCellText(std::size_t sheet, std::uint32_t column, std::uint32_t row, std::string_view text) {
  if (column < 1 || column > kMaxColumn || row < 1 || row > kMaxRow) {
    if (auto reference = cellReference(column, row); !reference) return fail(reference.error());
  }
  makeSharedStrings();
  sheets_[sheet].cells.set(column, row, strings_->add(text));
  return {};
}

Status NewWorkbook::setRowTexts(std::size_t sheet, std::uint32_t row, std::span<const std::string_view> texts) {
  if (row < 1 || row > kMaxRow) {
    if (auto reference = cellReference(1, row); !reference) return fail(reference.error());
  }
  if (texts.empty()) return {};
  texts = texts.first(std::min<std::size_t>(texts.size(), kMaxColumn));
  makeSharedStrings();
  rowIndexes_.resize(texts.size());
  strings_->addAll(texts, rowIndexes_.data());
  sheets_[sheet].cells.setRow(row, 1, rowIndexes_);
  return {};
}

void NewWorkbook::makeSharedStrings() {
  if (strings_) return;
  strings_.emplace();
  relationships_.push_back({nextRelationshipId(), relationshipType("sharedStrings"), "/xl/sharedStrings.xml"});
  overrides_.emplace_back("xl/sharedStrings.xml", kSharedStringsType);
}

Workbook NewWorkbook::finish() && {
  Workbook workbook;

  auto contentTypes = parseFixed(kContentTypes);
  pugi::xml_node types = contentTypes->document.document_element();
  for (const auto& [partName, contentType] : overrides_) {
    pugi::xml_node override = types.append_child("Override");
    override.append_attribute("PartName").set_value(("/" + partName).c_str());
    override.append_attribute("ContentType").set_value(contentType.c_str());
  }
  workbook.put("[Content_Types].xml", std::move(contentTypes));

  workbook.put("_rels/.rels", parseFixed(fixed::kPackageRelationships));
  workbook.put("docProps/app.xml", std::make_unique<BytesPart>(std::string(fixed::kAppProperties)));
  workbook.put("docProps/core.xml", std::make_unique<BytesPart>(std::string(fixed::kCoreProperties)));

  auto workbookPart = parseFixed(kWorkbook);
  pugi::xml_node sheetList = workbookPart->document.document_element().child("sheets");
  for (const SheetEntry& sheet : sheets_) {
    pugi::xml_node node = sheetList.append_child("sheet");
    node.append_attribute("name").set_value(sheet.name.c_str());
    node.append_attribute("sheetId").set_value(sheet.sheetId);
    node.append_attribute("r:id").set_value(sheet.relationshipId.c_str());
  }
  workbook.put("xl/workbook.xml", std::move(workbookPart));

  auto relationships = parseFixed(kRelationships);
  pugi::xml_node relationshipList = relationships->document.document_element();
  for (const Relationship& relationship : relationships_) {
    pugi::xml_node node = relationshipList.append_child("Relationship");
    node.append_attribute("Id").set_value(relationship.id.c_str());
    node.append_attribute("Type").set_value(relationship.type.c_str());
    node.append_attribute("Target").set_value(relationship.target.c_str());
  }
  workbook.put("xl/_rels/workbook.xml.rels", std::move(relationships));

  workbook.put("xl/styles.xml", parseFixed(fixed::kStyles));
  workbook.put("xl/theme/theme1.xml", parseFixed(fixed::kTheme));

  for (std::size_t index = 0; index < sheets_.size(); ++index) {
    SheetEntry& sheet = sheets_[index];
    workbook.put(sheet.partName, std::make_unique<WorksheetPart>(std::move(sheet.cells)));
  }
  if (strings_) workbook.put("xl/sharedStrings.xml", std::make_unique<SharedStringsPart>(std::move(*strings_)));

  *this = NewWorkbook();
  return workbook;
}

Workbook createNewWorkbook() { return NewWorkbook().finish(); }

}  // namespace zarvane::workbook
