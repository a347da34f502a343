// Advice to the system about memory. Advice only: contents never change and
// failures are ignored; systems without such advice are left alone.
#pragma once

#include <cstdint>
#include <span>

namespace zarvane::platform {

// Tells the system that `region`, freshly allocated and about to be written in
// full, is best backed by large pages and faulted in at once, instead of one
// trap per small page as it is written. Regions under 1 MB are left alone.
void adviseFullWrite(std::span<std::uint8_t> region);

// Has the C library's allocator keep freed memory for reuse, so that one
// workbook's buffers serve the next ones without faulting in fresh pages:
// blocks up to 32 MB come from one heap shared by all threads, which grows in
// steps of 64 MB and is trimmed only by releaseFreeHeapMemory (or when more
// than 256 MB lie free at its top). Call once at start-up, before any other
// thread runs.
void keepFreedHeapMemory();

// Before a workbook is handled: makes the heap's free room (address space, not
// memory) and advises all of the heap for large pages, so that the workbook's
// buffers fault in large pages instead of one trap per small page.
void prepareHeapForWork();

// Hands the heap's free memory back to the system; for idle moments, once the
// workbooks at hand are done.
void releaseFreeHeapMemory();

}  // namespace zarvane::platform
