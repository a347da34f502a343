// Locking one workbook: load it (.xlsx opened, .xls converted), save it into the
// destination folder under the password, and mark the source as processed.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace zarvane::locking {

// Returns the output file's name (no folder) or the reason it failed.
//
// The output, destDir joined with newFileNameFor(src), is written plainly for an
// empty password and encrypted otherwise; only after it is written is the
// source renamed to src + ".processed" (a failed rename is ignored). A failed
// .xls conversion reads "XLS转换失败: " and the conversion's message. A source
// whose output would be the source file itself is refused and left untouched.
Result<std::string> processAndLock(std::string_view src, std::string_view destDir, std::string_view password);

// The output name: the source's file name without its extension, plus ".xlsx".
std::string newFileNameFor(std::string_view src);

// The tail of a file name from its last ".", ASCII lower-cased; empty without ".".
std::string extensionOf(std::string_view baseName);

}  // namespace zarvane::locking
