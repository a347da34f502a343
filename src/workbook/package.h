// The package's bytes: the workbook's parts as one ZIP archive, every entry
// Deflate, in descending byte order of the part names, parts spilled to a
// temporary file last (again descending).
//
// Parsed parts are written anew; source parts keep their data as the source
// stored it (Deflate data is copied without recompression); bytes, generated
// and stored source parts are compressed here.
#pragma once

#include "base/bytes.h"
#include "base/error.h"
#include "workbook/workbook.h"

namespace zarvane::workbook {

// Adjusts the content types first (content_types.h) and leaves out a
// calculation chain without cells (calc_chain.h).
Result<Bytes> packageWorkbook(Workbook& workbook);

}  // namespace zarvane::workbook
