#include "platform/memory.h"

namespace zarvane::platform {

// Large pages on Windows need a privilege users do not hold; nothing to do.
void adviseFullWrite(std::span<std::uint8_t>) {}
void keepFreedHeapMemory() {}
void prepareHeapForWork() {}
void releaseFreeHeapMemory() {}

}  // namespace zarvane::platform
