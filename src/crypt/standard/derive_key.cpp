#include "crypt/standard/derive_key.h"

#include <algorithm>
#include <cassert>
#include <initializer_list>

namespace zarvane::crypt {

Result<AesKey> deriveKey(ByteView password, const Salt& salt, std::uint32_t spinCount) {
  const auto bytes = deriveKeyOfLength(password, salt, sizeof(AesKey), spinCount);
  if (!bytes) return fail(bytes.error());
  AesKey key;
  std::copy_n(bytes->begin(), key.size(), key.begin());
  return key;
}

Result<Bytes> deriveKeyOfLength(ByteView password, const Salt& salt, std::size_t keyBytes, std::uint32_t spinCount) {
  assert(keyBytes <= 2 * sizeof(Sha1Digest));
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

  // The key is the start of X1 = SHA-1(0x36 buffer), then X2 = SHA-1(0x5C
  // buffer), each buffer 64 bytes with the final hash XORed into its start.
  Bytes key;
  for (const std::uint8_t fill : {std::uint8_t{0x36}, std::uint8_t{0x5C}}) {
    if (key.size() >= keyBytes) break;
    std::array<std::uint8_t, 64> buffer;
    buffer.fill(fill);
    for (std::size_t i = 0; i < final->size(); ++i) buffer[i] ^= (*final)[i];
    auto x = hashOf({buffer});
    if (!x) return fail(x.error());
    key.insert(key.end(), x->begin(), x->end());
  }
  key.resize(keyBytes);
  return key;
}

}  // namespace zarvane::crypt
