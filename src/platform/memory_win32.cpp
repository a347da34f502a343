// Memory advice on Windows: none. Large pages there need a privilege users do
// not hold.
#include "platform/memory.h"

namespace zarvane::platform {

void adviseFullWrite(std::span<std::uint8_t>) {}
void keepFreedHeapMemory() {}
void prepareHeapForWork() {}
void releaseFreeHeapMemory() {}

}  // namespace zarvane::platform
