// Locking one workbook: load it (.xlsx opened, .xls converted), save it into the
// destination folder under the password, and mark the source as processed.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace zarvane::locking {

// Returns the output file's name (no folder) or the reason it failed.
Result<std::string> processAndLock(std::string_view src, std::string_view destDir, std::string_view password);

}  // namespace zarvane::locking
