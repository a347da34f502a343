#include "crypt/agile/derive_key.h"

#include <algorithm>
#include <cassert>

namespace zarvane::crypt {

Result<Sha512Digest> agilePasswordHash(ByteView password, const Salt& salt, std::uint32_t spinCount) {
  auto created = Sha512::create();
  if (!created) return fail(created.error());
  Sha512& sha512 = *created;
  if (auto hashed = sha512.update(salt); !hashed) return fail(hashed.error());
  if (auto hashed = sha512.update(password); !hashed) return fail(hashed.error());
  auto first = sha512.finish();
  if (!first) return fail(first.error());

  // Every round's 68-byte message sits in one block padded once; only the
  // counter and the digest move.
  constexpr std::size_t kRoundLength = 4 + sizeof(Sha512Digest);
  Sha512Block round{};
  padSha512Block(round, kRoundLength);
  Sha512Digest hash = *first;
  for (std::uint32_t i = 0; i < spinCount; ++i) {
    storeU32(round.data(), i);
    std::copy(hash.begin(), hash.end(), round.begin() + 4);
    hash = sha512.digestOfBlock(round);
  }
  return hash;
}

Sha512Digest sha512OfShort(const Sha512& sha512, std::initializer_list<ByteView> pieces) {
  Sha512Block block{};
  std::size_t length = 0;
  for (const ByteView piece : pieces) {
    assert(length + piece.size() <= 111);
    std::copy(piece.begin(), piece.end(), block.begin() + static_cast<std::ptrdiff_t>(length));
    length += piece.size();
  }
  padSha512Block(block, length);
  return sha512.digestOfBlock(block);
}

Aes256Key agileKey(const Sha512& sha512, const Sha512Digest& passwordHash, const BlockKey& blockKey) {
  const Sha512Digest digest = sha512OfShort(sha512, {passwordHash, blockKey});
  Aes256Key key;
  std::copy_n(digest.begin(), key.size(), key.begin());
  return key;
}

AesIv agileIv(const Sha512& sha512, const Salt& salt, ByteView blockKey) {
  const Sha512Digest digest = sha512OfShort(sha512, {salt, blockKey});
  AesIv iv;
  std::copy_n(digest.begin(), iv.size(), iv.begin());
  return iv;
}

AesIv segmentIv(const Sha512& sha512, const Salt& salt, std::uint32_t segment) {
  std::array<std::uint8_t, 4> blockKey;
  storeU32(blockKey.data(), segment);
  return agileIv(sha512, salt, blockKey);
}

Result<Digest> agilePasswordHashOf(Hash& hash, ByteView password, ByteView salt, std::uint32_t spinCount) {
  if (auto hashed = hash.update(salt); !hashed) return fail(hashed.error());
  if (auto hashed = hash.update(password); !hashed) return fail(hashed.error());
  auto digest = hash.finish();
  if (!digest) return fail(digest.error());
  std::array<std::uint8_t, 4> counter;
  for (std::uint32_t i = 0; i < spinCount; ++i) {
    storeU32(counter.data(), i);
    if (auto hashed = hash.update(counter); !hashed) return fail(hashed.error());
    if (auto hashed = hash.update(digest->view()); !hashed) return fail(hashed.error());
    digest = hash.finish();
    if (!digest) return fail(digest.error());
  }
  return digest;
}

namespace {

// bytes cut to `size`, or filled up to it with 0x36 bytes.
void fitTo(Bytes& bytes, std::size_t size) { bytes.resize(size, 0x36); }

}  // namespace

Result<Bytes> agileKeyOf(Hash& hash, const Digest& passwordHash, const BlockKey& blockKey, std::size_t keyBytes) {
  if (auto hashed = hash.update(passwordHash.view()); !hashed) return fail(hashed.error());
  if (auto hashed = hash.update(blockKey); !hashed) return fail(hashed.error());
  const auto digest = hash.finish();
  if (!digest) return fail(digest.error());
  Bytes key(digest->view().begin(), digest->view().end());
  fitTo(key, keyBytes);
  return key;
}

Result<AesIv> agileIvOf(Hash& hash, ByteView salt, ByteView blockKey) {
  Bytes iv(salt.begin(), salt.end());
  if (!blockKey.empty()) {
    if (auto hashed = hash.update(salt); !hashed) return fail(hashed.error());
    if (auto hashed = hash.update(blockKey); !hashed) return fail(hashed.error());
    const auto digest = hash.finish();
    if (!digest) return fail(digest.error());
    iv.assign(digest->view().begin(), digest->view().end());
  }
  fitTo(iv, sizeof(AesIv));
  AesIv out;
  std::copy(iv.begin(), iv.end(), out.begin());
  return out;
}

}  // namespace zarvane::crypt
