#include "workbook/new_workbook.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <memory>

#include "workbook/cell_reference.h"
#include "workbook/content_types.h"
#include "workbook/properties.h"
#include "workbook/sheet_name.h"
#include "workbook/styles.h"
#include "workbook/theme.h"
#include "workbook/workbook_part.h"
#include "workbook/xml_text.h"

namespace zarvane::workbook {

namespace {

// Sheet names reach XML attributes, so they hold only what XML can carry.
std::string storableName(std::string_view name) {
  return isXmlCharacters(name) ? std::string(name) : xmlCharacters(name);
}

}  // namespace

NewWorkbook::NewWorkbook() {
  overrides_ = {
      {std::string(kThemePart), std::string(kThemeContentType)},
      {std::string(kStylesPart), std::string(kStylesContentType)},
      {std::string(kWorkbookPart), std::string(kWorkbookContentType)},
      {std::string(kAppPropertiesPart), std::string(kAppPropertiesContentType)},
      {"xl/worksheets/sheet1.xml", std::string(kWorksheetContentType)},
      {std::string(kCorePropertiesPart), std::string(kCorePropertiesContentType)},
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
  overrides_.push_back({partName, std::string(kWorksheetContentType)});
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

Status NewWorkbook::setRowTexts(std::size_t sheet, std::uint32_t row, std::uint32_t firstColumn,
                                std::span<const std::string_view> texts) {
  assert(sheet < sheets_.size());
  if (firstColumn < 1 || firstColumn > kMaxColumn || row < 1 || row > kMaxRow) {
    if (auto reference = cellReference(firstColumn, row); !reference) return fail(reference.error());
  }
  if (texts.empty()) return {};
  texts = texts.first(std::min<std::size_t>(texts.size(), kMaxColumn - firstColumn + 1));
  makeSharedStrings();
  rowIndexes_.resize(texts.size());
  strings_->addAll(texts, rowIndexes_.data());
  sheets_[sheet].cells.setRow(row, firstColumn, rowIndexes_);
  return {};
}

void NewWorkbook::makeSharedStrings() {
  if (strings_) return;
  strings_.emplace();
  relationships_.push_back({nextRelationshipId(), relationshipType("sharedStrings"), "/xl/sharedStrings.xml"});
  overrides_.push_back({std::string(kSharedStringsPart), std::string(kSharedStringsContentType)});
}

Workbook NewWorkbook::finish() && {
  Workbook workbook;
  workbook.put(std::string(kContentTypesPart), newContentTypes(overrides_));
  workbook.put(std::string(kPackageRelationshipsPart), newPackageRelationships());
  workbook.put(std::string(kAppPropertiesPart), newAppProperties());
  workbook.put(std::string(kCorePropertiesPart), newCoreProperties());

  std::vector<SheetListing> listings;
  listings.reserve(sheets_.size());
  for (const SheetEntry& sheet : sheets_) listings.push_back({sheet.name, sheet.sheetId, sheet.relationshipId});
  workbook.put(std::string(kWorkbookPart), newWorkbookPart(listings));
  workbook.put(relationshipsPartOf(kWorkbookPart), newRelationships(relationships_));
  workbook.put(std::string(kStylesPart), newStyles());
  workbook.put(std::string(kThemePart), newTheme());

  for (SheetEntry& sheet : sheets_) {
    workbook.put(sheet.partName, std::make_unique<WorksheetPart>(std::move(sheet.cells)));
  }
  if (strings_)
    workbook.put(std::string(kSharedStringsPart), std::make_unique<SharedStringsPart>(std::move(*strings_)));

  *this = NewWorkbook();
  return workbook;
}

}  // namespace zarvane::workbook
