// New workbooks, as the legacy conversion builds them: one empty "Sheet1" and
// the fixed parts, then sheets renamed and added and rows of cells set to
// texts; the builder finishes into a Workbook ready for the save.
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

  // Makes the cells of one row, from firstColumn on, one per text, shared-string
  // cells holding the texts (each cut to 32767 UTF-16 code units, U+FFFD for
  // what XML cannot carry), replacing what they held; columns beyond XFD are
  // not written. sheet is an index that addSheet or findSheet gave; row and
  // column count from 1. Fails for a row or first column beyond the limits.
  Status setRowTexts(std::size_t sheet, std::uint32_t row, std::uint32_t firstColumn,
                     std::span<const std::string_view> texts);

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
  std::optional<SharedStringTable> strings_;  // made with the first text
  std::vector<std::uint32_t> rowIndexes_;     // scratch of setRowTexts
};

}  // namespace zarvane::workbook
