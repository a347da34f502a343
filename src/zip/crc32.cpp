#include "zip/crc32.h"

#include <zlib.h>

#include <algorithm>

#ifdef ZARVANE_DEFLATE_ISAL
#include "zip/isal_calls.h"
#endif

namespace zarvane::zip {

std::uint32_t crc32Update(std::uint32_t crc, ByteView data) {
#ifdef ZARVANE_DEFLATE_ISAL
  return isal::crc32(crc, data.data(), data.size());
#else
  // zlib takes lengths in uInt: feed it in slices that fit.
  constexpr std::size_t kSlice = std::size_t{1} << 30;
  for (std::size_t at = 0; at < data.size(); at += kSlice) {
    const std::size_t length = std::min(kSlice, data.size() - at);
    crc = static_cast<std::uint32_t>(crc32(crc, data.data() + at, static_cast<uInt>(length)));
  }
  return crc;
#endif
}

std::uint32_t crc32Combine(std::uint32_t crcA, std::uint32_t crcB, std::uint64_t lengthB) {
  // Appending B's CRC is shifting A's over B's length in zeros, then adding B's;
  // zlib takes the length in z_off_t, which is 32 bits on Windows, so long
  // lengths shift in steps.
  constexpr std::uint64_t kStep = std::uint64_t{1} << 30;
  while (lengthB > kStep) {
    crcA = static_cast<std::uint32_t>(crc32_combine(crcA, 0, static_cast<z_off_t>(kStep)));
    lengthB -= kStep;
  }
  return static_cast<std::uint32_t>(crc32_combine(crcA, crcB, static_cast<z_off_t>(lengthB)));
}

}  // namespace zarvane::zip
