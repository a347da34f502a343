// The ISA-L entry points the engine calls. On 64-bit Windows they go through
// isal_win64.asm, which keeps xmm6-xmm15 for the caller: ISA-L's deflate
// changes some of them there, which the calling convention forbids, and a
// caller's values held in them would be lost (a crash or worse, far from here).
#pragma once

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <cstdint>

#ifdef ZARVANE_ISAL_KEEP_XMM
extern "C" {
int zarvane_isal_deflate(isal_zstream* stream);
int zarvane_isal_inflate(inflate_state* state);
std::uint32_t zarvane_crc32_gzip_refl(std::uint32_t crc, const unsigned char* data, std::uint64_t length);
}
#endif

namespace zarvane::zip::isal {

#ifdef ZARVANE_ISAL_KEEP_XMM
inline int deflate(isal_zstream* stream) { return zarvane_isal_deflate(stream); }
inline int inflate(inflate_state* state) { return zarvane_isal_inflate(state); }
inline std::uint32_t crc32(std::uint32_t crc, const unsigned char* data, std::uint64_t length) {
  return zarvane_crc32_gzip_refl(crc, data, length);
}
#else
inline int deflate(isal_zstream* stream) { return isal_deflate(stream); }
inline int inflate(inflate_state* state) { return isal_inflate(state); }
inline std::uint32_t crc32(std::uint32_t crc, const unsigned char* data, std::uint64_t length) {
  return crc32_gzip_refl(crc, data, length);
}
#endif

}  // namespace zarvane::zip::isal
