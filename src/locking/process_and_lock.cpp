#include "locking/process_and_lock.h"

namespace zarvane::locking {

Result<std::string> processAndLock(std::string_view, std::string_view, std::string_view) {
  return fail("locking is not available in this build");
}

}  // namespace zarvane::locking
