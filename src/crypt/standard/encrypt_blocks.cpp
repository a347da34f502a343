#include "crypt/standard/encrypt_blocks.h"

#include <array>
#include <cassert>
#include <cstring>

namespace zarvane::crypt {

Status encryptBlocksInto(AesEcb& cipher, ByteView data, std::span<std::uint8_t> out) {
  assert(out.size() == paddedLength(data.size()));
  const std::size_t wholeBlocks = data.size() / kAesBlockSize;
  // One call over all whole blocks lets the backend pipeline them.
  if (auto encrypted = cipher.encryptBlocks(data.data(), out.data(), wholeBlocks); !encrypted) return encrypted;
  const std::size_t done = wholeBlocks * kAesBlockSize;
  if (done < data.size()) {
    std::array<std::uint8_t, kAesBlockSize> last{};
    std::memcpy(last.data(), data.data() + done, data.size() - done);
    return cipher.encryptBlocks(last.data(), out.data() + done, 1);
  }
  return {};
}

Result<Bytes> encryptBlocks(const AesKey& key, ByteView data) {
  auto cipher = AesEcb::create(key);
  if (!cipher) return fail(cipher.error());
  Bytes out(paddedLength(data.size()));
  if (auto encrypted = encryptBlocksInto(*cipher, data, out); !encrypted) return fail(encrypted.error());
  return out;
}

}  // namespace zarvane::crypt
