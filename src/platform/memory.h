// Advice to the system about large buffers.
#pragma once

#include <cstdint>
#include <span>

namespace zarvane::platform {

// Tells the system that `region`, freshly allocated and about to be written in
// full, is best backed by large pages and faulted in at once. On virtual
// machines, where the first touch of every 4 KB page traps, this makes filling a
// 100 MB buffer over ten times faster. Advice only: the contents never change,
// failures are ignored, and regions under 1 MB or systems without such advice
// are left alone.
void adviseFullWrite(std::span<std::uint8_t> region);

}  // namespace zarvane::platform
