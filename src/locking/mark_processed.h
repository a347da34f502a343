// Marking a source as processed, so that no later cycle takes it again: it is
// renamed "<src>.processed", or, where that name is taken (by an earlier
// workbook of the same name), "<src>.2.processed", "<src>.3.processed", ...: the
// first free name. No file is ever replaced, not even one that another process
// puts under the chosen name at that moment.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/fs.h"

namespace zarvane::locking {

// The highest number tried; with every name up to it taken, marking fails.
inline constexpr int kMaxProcessedNumber = 9999;

// The processed path of that number: 1 gives "<src>.processed", n > 1
// "<src>.<n>.processed".
std::string processedPath(std::string_view src, int number);

// Renames src to its first free processed path and returns that path. With
// RenamePatience::kNone a rename that another program's brief hold refuses
// is not waited for.
Result<std::string> markProcessed(std::string_view src,
                                  platform::RenamePatience patience = platform::RenamePatience::kBrief);

}  // namespace zarvane::locking
