// Memory advice where the system takes it: madvise(2), and the settings of
// glibc's allocator.
#include "platform/memory.h"

#if defined(__GLIBC__)
#include <malloc.h>

#include <cstdlib>
#endif
#include <sys/mman.h>
#include <unistd.h>

namespace zarvane::platform {
namespace {

constexpr std::size_t kWorthAdvising = std::size_t{1} << 20;
// Blocks above this are mapped on their own; smaller ones come from the heap.
constexpr int kLargestHeapBlock = 32 << 20;
// The heap grows by at least this much at a time, and keeps as much free room
// at its top; more than kHeapTrim of free room goes back to the system at once.
constexpr int kHeapRoom = 64 << 20;
constexpr int kHeapTrim = 256 << 20;

}  // namespace

void adviseFullWrite(std::span<std::uint8_t> region) {
  if (region.size() < kWorthAdvising) return;
  // madvise takes whole pages: only those that lie wholly inside the region.
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = (reinterpret_cast<std::uintptr_t>(region.data()) + page - 1) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(region.data()) + region.size()) & ~(page - 1);
  if (end <= begin) return;
  void* const start = reinterpret_cast<void*>(begin);
#ifdef MADV_HUGEPAGE
  madvise(start, end - begin, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE  // Linux 5.14; older kernels reject it, which is fine
  madvise(start, end - begin, MADV_POPULATE_WRITE);
#endif
}

void keepFreedHeapMemory() {
#if defined(__GLIBC__)
  // One arena for all threads: the compressing threads then reuse what the
  // reading thread freed instead of touching fresh memory of their own.
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
  mallopt(M_TOP_PAD, kHeapRoom);
  mallopt(M_TRIM_THRESHOLD, kHeapTrim);
#endif
}

void prepareHeapForWork() {
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE) && !defined(__SANITIZE_ADDRESS__)
  // A block from the heap and back leaves kHeapRoom of free room at its top
  // (address space only: nothing is touched); volatile, or the compiler drops
  // the pair. The heap is one range that ends at the program break.
  void* volatile block = std::malloc(1 << 20);
  std::free(block);
  const struct mallinfo2 info = mallinfo2();
  const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t begin = (end - info.arena + page - 1) & ~(page - 1);
  if (info.arena == 0 || end <= begin) return;
  madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

void releaseFreeHeapMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace zarvane::platform
