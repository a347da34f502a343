#include "crypt/encrypt_blocks.h"

#include <array>
#include <cassert>
#include <cstring>

namespace zarvane::crypt {

void encryptBlocksInto(Aes128Ecb& cipher, ByteView data, std::span<std::uint8_t> out) {
  assert(out.size() == paddedLength(data.size()));
  const std::size_t wholeBlocks = data.size() / kAesBlockSize;
  // One call over all whole blocks lets the backend pipeline them.
  cipher.encryptBlocks(data.data(), out.data(), wholeBlocks);
  const std::size_t done = wholeBlocks * kAesBlockSize;
  if (done < data.size()) {
    std::array<std::uint8_t, kAesBlockSize> last{};
    std::memcpy(last.data(), data.data() + done, data.size() - done);
    cipher.encryptBlocks(last.data(), out.data() + done, 1);
  }
}

Result<Bytes> encryptBlocks(const AesKey& key, ByteView data) {
  auto cipher = Aes128Ecb::create(key);
  if (!cipher) return fail(cipher.error());
  Bytes out(paddedLength(data.size()));
  encryptBlocksInto(*cipher, data, out);
  return out;
}

}  // namespace zarvane::crypt
