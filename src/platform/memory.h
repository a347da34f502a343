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

// Has the C library's allocator back its heap with large pages, for the whole
// process. Large workbooks fill hundreds of megabytes of fresh memory, and on
// virtual machines the first touch of each 4 KB page traps: converting a
// 65,536-row workbook spent half its time there. glibc reads this switch only at
// start-up, from the environment, so the call sets it and starts the program
// again in place (same process, same arguments). It returns when there is
// nothing to do (other systems, the switch already set, no large pages) or the
// restart failed, in which case the program simply runs as it is.
//
// It also has the allocator keep freed memory for reuse instead of handing each
// large block back at once, so that one workbook's buffers serve the next ones
// without faulting in fresh pages: blocks up to 32 MB come from one heap shared
// by all threads, which grows in steps of 64 MB and is trimmed only by
// releaseFreeHeapMemory.
void preferLargePagesForHeap(char** argv);

// Hands the heap's free memory back to the system; for idle moments, once the
// workbooks at hand are done.
void releaseFreeHeapMemory();

}  // namespace zarvane::platform
