#include "locking/mark_processed.h"

namespace zarvane::locking {

std::string processedPath(std::string_view src, int number) {
  std::string path(src);
  if (number > 1) path.append(".").append(std::to_string(number));
  return path.append(".processed");
}

Result<std::string> markProcessed(std::string_view src, platform::RenamePatience patience) {
  for (int number = 1; number <= kMaxProcessedNumber; ++number) {
    std::string target = processedPath(src, number);
    auto renamed = platform::renameWithoutReplacing(src, target, patience);
    if (!renamed) return fail(renamed.error());
    if (*renamed == platform::RenameResult::kRenamed) return target;
  }
  return fail("rename " + std::string(src) + ": every processed name up to " + processedPath(src, kMaxProcessedNumber) +
              " is taken");
}

}  // namespace zarvane::locking
