#include "crypt/derive_key.h"

#include <algorithm>

namespace zarvane::crypt {

Result<AesKey> deriveKey(ByteView password, const Salt& salt) {
  auto created = Sha1::create();
  if (!created) return fail(created.error());
  Sha1& sha1 = *created;

  sha1.update(salt);
  sha1.update(password);
  Sha1Digest hash = sha1.finish();

  // Round i hashes i (4 bytes) followed by the previous digest: one 24-byte
  // message, kept in place so that only the digest moves.
  std::array<std::uint8_t, 4 + sizeof(Sha1Digest)> round;
  std::copy(hash.begin(), hash.end(), round.begin() + 4);
  for (std::uint32_t i = 0; i < kSpinCount; ++i) {
    storeU32(round.data(), i);
    sha1.update(round);
    hash = sha1.finish();
    std::copy(hash.begin(), hash.end(), round.begin() + 4);
  }

  // Block number 0 appended.
  sha1.update(hash);
  const std::array<std::uint8_t, 4> block{};
  sha1.update(block);
  const Sha1Digest final = sha1.finish();

  // Keys of up to 20 bytes come from the 0x36 buffer alone.
  std::array<std::uint8_t, 64> buffer;
  buffer.fill(0x36);
  for (std::size_t i = 0; i < final.size(); ++i) buffer[i] ^= final[i];
  sha1.update(buffer);
  const Sha1Digest x1 = sha1.finish();

  AesKey key;
  std::copy_n(x1.begin(), key.size(), key.begin());
  return key;
}

}  // namespace zarvane::crypt
