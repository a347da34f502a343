#include "crypt/derive_key.h"

#include <algorithm>
#include <initializer_list>

namespace zarvane::crypt {

Result<AesKey> deriveKey(ByteView password, const Salt& salt, std::uint32_t spinCount) {
  auto created = Sha1::create();
  if (!created) return fail(created.error());
  Sha1& sha1 = *created;
  // The hash of a message given as pieces; the first failure wins.
  const auto hashOf = [&sha1](std::initializer_list<ByteView> pieces) -> Result<Sha1Digest> {
    for (const ByteView piece : pieces) {
      if (auto updated = sha1.update(piece); !updated) return fail(updated.error());
    }
    return sha1.finish();
  };

  auto first = hashOf({salt, password});
  if (!first) return fail(first.error());

  // Round i hashes i (4 bytes) followed by the previous digest: one 24-byte
  // message, padded once and kept in place in its block so that only the counter
  // and the digest move.
  constexpr std::size_t kRoundLength = 4 + sizeof(Sha1Digest);
  Sha1Block round{};
  padSha1Block(round, kRoundLength);
  Sha1Digest hash = *first;
  for (std::uint32_t i = 0; i < spinCount; ++i) {
    storeU32(round.data(), i);
    std::copy(hash.begin(), hash.end(), round.begin() + 4);
    hash = sha1.digestOfBlock(round);
  }

  // Block number 0 appended.
  const std::array<std::uint8_t, 4> block{};
  auto final = hashOf({hash, block});
  if (!final) return fail(final.error());

  // Keys of up to 20 bytes come from the 0x36 buffer alone.
  std::array<std::uint8_t, 64> buffer;
  buffer.fill(0x36);
  for (std::size_t i = 0; i < final->size(); ++i) buffer[i] ^= (*final)[i];
  auto x1 = hashOf({buffer});
  if (!x1) return fail(x1.error());

  AesKey key;
  std::copy_n(x1->begin(), key.size(), key.begin());
  return key;
}

}  // namespace zarvane::crypt
