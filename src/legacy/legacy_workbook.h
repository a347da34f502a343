// The legacy (.xls) workbook as the conversion reads it: sheets in BOUNDSHEET
// order, each with a row map of cell entries whose texts are already decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/error.h"

namespace zarvane::legacy {

class Row {
 public:
  virtual ~Row() = default;
  // One past the last column that holds a cell, from the row's ROW record; 0
  // when the row has no ROW record.
  virtual std::uint16_t colMac() const = 0;
  // The text at a zero-based column: the entry starting there, else an entry
  // covering it, else empty.
  virtual std::string_view textAt(std::uint16_t column) const = 0;
};

class Sheet {
 public:
  virtual ~Sheet() = default;
  virtual const std::string& name() const = 0;  // UTF-8
  // The largest row index entered in the row map; 0 for a sheet without rows.
  virtual std::uint16_t highestRow() const = 0;
  // Nothing when the row map has no such row.
  virtual const Row* row(std::uint16_t index) const = 0;
};

class LegacyWorkbook {
 public:
  virtual ~LegacyWorkbook() = default;
  virtual std::size_t sheetCount() const = 0;
  // Reads the sheet's records on the first request; index < sheetCount().
  virtual const Sheet& sheet(std::size_t index) = 0;
  // The caller reads no row below `row` of that sheet again: sheet(i).row(r)
  // gives nothing for them from now on, and their memory is freed. Rows at or
  // above `row` stay as they were. A lower bound than before, or a sheet not
  // read yet, changes nothing.
  virtual void releaseRowsBefore(std::size_t sheetIndex, std::uint16_t row) = 0;
  // The diagnostic lines of the sheets read so far, in the order they were
  // read: "EOF" or "unexpected EOF" (without a line ending) for each sheet
  // whose records end before the EOF record that closes it. The program shows
  // them on standard output.
  virtual const std::vector<std::string>& diagnostics() const = 0;
};

// Reads the compound file and walks the workbook stream once. The file is not
// held open afterwards. Errors: the file system's text; "not an excel file",
// "EOF", "unexpected EOF" from the compound file; a compound file without a
// workbook stream; a workbook protected with a password to open. All but the
// file system's are of kind kContent.
Result<std::unique_ptr<LegacyWorkbook>> openLegacyWorkbook(std::string_view path);
Result<std::unique_ptr<LegacyWorkbook>> openLegacyWorkbook(Bytes file);

}  // namespace zarvane::legacy
