#include "platform/stop_request.h"

#include "platform/native.h"

namespace zarvane::platform {

namespace native {
std::atomic<bool> stopping{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
}  // namespace native

bool stopRequested() noexcept { return native::stopping.load(); }

bool waitForStop(std::chrono::milliseconds timeout) noexcept {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (native::stopping.load()) return true;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    native::waitForWake(std::min(left, std::chrono::milliseconds(60000)));
  }
}

}  // namespace zarvane::platform
