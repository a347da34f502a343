#include "platform/memory.h"

#ifndef _WIN32
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace zarvane::platform {
namespace {

constexpr std::size_t kWorthAdvising = std::size_t{1} << 20;

}  // namespace

#ifdef _WIN32
// Large pages on Windows need a privilege users do not hold; nothing to do.
void adviseFullWrite(std::span<std::uint8_t>) {}
void keepFreedHeapMemory() {}
void releaseFreeHeapMemory() {}
#else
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
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TOP_PAD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}

void releaseFreeHeapMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}
#endif

}  // namespace zarvane::platform
