// New workbooks, as the legacy conversion builds them: one empty "Sheet1" and
// the fixed parts, then sheets renamed and added and cells set to texts; the
// builder finishes into a Workbook ready for the save.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "workbook/content_types.h"
#include "workbook/relationships.h"
#include "workbook/shared_strings.h"
#include "workbook/workbook.h"
#include "workbook/worksheet_part.h"

namespace zarvane::workbook {

class NewWorkbook {
 public:
  NewWorkbook();  // the single empty sheet "Sheet1"

  // Renames the sheet named exactly oldName. Fails for an invalid new name, a
  // missing sheet, or a new name that another sheet holds in any letter case;
  // a rename to the same name changes nothing.
  Status renameSheet(std::string_view oldName, std::string_view newName);
  // Appends a sheet, or finds the one whose name equals name in any letter
  // case; returns its index. Fails for an invalid name.
  Result<std::size_t> addSheet(std::string_view name);
  // The sheet whose name equals name in any letter case.
  std::optional<std::size_t> findSheet(std::string_view name) const;

  std::size_t sheetCount() const { return sheets_.size(); }
  const std::string& sheetName(std::size_t index) const { return sheets_[index].name; }

  // Makes the cell a shared-string cell holding the text (cut to 32767 UTF-16
  // code units, U+FFFD for what XML cannot carry), replacing what it held.
  Status setCellText(std::string_view sheetName, std::string_view reference, std::string_view text);
  // The same for the sheet at index (< sheetCount()), column and row counted from 1.
  Status setCellText(std::size_t sheet, std::uint32_t column, std::uint32_t row, std::string_view text);

  // Sets the cells of one row from column 1 on, one per text; columns beyond
  // XFD are not written. The same as setCellText for each, only faster.
  Status setRowTexts(std::size_t sheet, std::uint32_t row, std::span<const std::string_view> texts);

  // The workbook package: content types, relationships, properties, workbook,
  // styles, theme, one worksheet per sheet and, once a text was stored, the
  // shared strings. The builder is left empty.
  Workbook finish() &&;

 private:
  struct SheetEntry {
    std::string name;
    std::uint32_t sheetId;
    std::string relationshipId;
    std::string partName;  // without the leading "/"
    SheetCells cells;
  };

  std::string nextRelationshipId() const;
  void makeSharedStrings();  // with the first text: the part, its override and relationship

  std::vector<SheetEntry> sheets_;
  std::unordered_map<std::string, std::size_t> sheetByKey_;  // sheetNameKey -> index
  std::vector<Relationship> relationships_;                  // of xl/workbook.xml, in order made
  std::vector<ContentTypeOverride> overrides_;
  std::optional<SharedStringTable> strings_;                    // made with the first text
  std::vector<std::uint32_t> rowIndexes_;                       // scratch of setRowTexts
};

// The new workbook with its single empty "Sheet1".
Workbook createNewWorkbook();

}  // namespace zarvane::workbook
