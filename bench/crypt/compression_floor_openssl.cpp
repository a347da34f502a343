// The floors on libcrypto's low-level compression functions.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <openssl/sha.h>

#include <algorithm>

#include "compression_floor.h"

namespace zarvane::bench {

const char* const kFloorName = "libcrypto SHA1_Transform / SHA512_Transform";

crypt::Sha1Digest sha1Floor(const crypt::Sha1Digest& start, std::uint32_t rounds) {
  crypt::Sha1Block block{};
  crypt::padSha1Block(block, 24);
  SHA_CTX initial;
  SHA1_Init(&initial);
  crypt::Sha1Digest h = start;
  for (std::uint32_t i = 0; i < rounds; ++i) {
    storeU32(block.data(), i);
    std::copy(h.begin(), h.end(), block.begin() + 4);
    SHA_CTX c = initial;
    SHA1_Transform(&c, block.data());
    const std::uint32_t state[5] = {c.h0, c.h1, c.h2, c.h3, c.h4};
    h = crypt::sha1DigestOfState(state);
  }
  return h;
}

crypt::Sha512Digest sha512Floor(const crypt::Sha512Digest& start, std::uint32_t rounds) {
  crypt::Sha512Block block{};
  crypt::padSha512Block(block, 68);
  SHA512_CTX initial;
  SHA512_Init(&initial);
  crypt::Sha512Digest h = start;
  for (std::uint32_t i = 0; i < rounds; ++i) {
    storeU32(block.data(), i);
    std::copy(h.begin(), h.end(), block.begin() + 4);
    SHA512_CTX c = initial;
    SHA512_Transform(&c, block.data());
    const std::uint64_t state[8] = {c.h[0], c.h[1], c.h[2], c.h[3], c.h[4], c.h[5], c.h[6], c.h[7]};
    h = crypt::sha512DigestOfState(state);
  }
  return h;
}

}  // namespace zarvane::bench
