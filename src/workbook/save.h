// Saving a workbook: the package is built whole in memory (entries in
// descending byte order of their part names, parts spilled to a temporary file
// last, every entry Deflate), then written plainly, or for a non-empty
// password as an encrypted protected file, in one piece.
//
// Parsed parts are written anew; source parts keep their data as the source
// stored it (Deflate data is copied without recompression); bytes, generated
// and stored source parts are compressed here.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/bytes.h"
#include "base/error.h"
#include "workbook/workbook.h"

namespace zarvane::workbook {

// Longest output path, in UTF-16 code units.
inline constexpr std::size_t kMaxOutputPathLength = 207;

// Fails with "file path length exceeds maximum limit 207 characters" for a
// longer path.
Status checkOutputPath(std::string_view path);

// The package's ZIP bytes. Adjusts the content types first: the workbook's
// override gets the main content type of a .xlsx, and a default for "bin" is
// added unless one exists; a calculation chain without entries is left out,
// with its override and its workbook relationship.
Result<Bytes> packageWorkbook(Workbook& workbook);

// Writes the package to path: as it is for an empty password, otherwise
// encrypted ("password length invalid" for more than 255 UTF-16 units). The
// output is created or truncated only once the content is complete.
Status writePackage(Bytes package, std::string_view path, std::string_view password);

// checkOutputPath, packageWorkbook and writePackage in turn.
Status saveWorkbook(Workbook& workbook, std::string_view path, std::string_view password);

}  // namespace zarvane::workbook
