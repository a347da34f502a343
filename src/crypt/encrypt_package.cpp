#include "crypt/encrypt_package.h"

#include <algorithm>
#include <array>

#include "cfb/compound_writer.h"
#include "crypt/derive_key.h"
#include "crypt/encrypt_blocks.h"
#include "crypt/encryption_info.h"
#include "crypt/parameters.h"
#include "crypt/password.h"
#include "crypt/primitives.h"

namespace zarvane::crypt {
namespace {

constexpr std::size_t kStreamSizeField = 8;

}  // namespace

Result<Bytes> encryptPackage(ByteView package, std::string_view password) {
  const auto passwordUnits = passwordBytes(password);
  if (!passwordUnits) return fail(passwordUnits.error());

  // The salt first, then the verifier.
  Salt salt;
  Verifier verifier;
  if (auto drawn = secureRandom(salt); !drawn) return fail(drawn.error());
  if (auto drawn = secureRandom(verifier); !drawn) return fail(drawn.error());

  const auto key = deriveKey(*passwordUnits, salt);
  if (!key) return fail(key.error());
  auto cipher = Aes128Ecb::create(*key);
  if (!cipher) return fail(cipher.error());
  auto sha1 = Sha1::create();
  if (!sha1) return fail(sha1.error());

  EncryptedVerifier encryptedVerifier;
  if (auto encrypted = encryptBlocksInto(*cipher, verifier, encryptedVerifier); !encrypted) {
    return fail(encrypted.error());
  }
  if (auto hashed = sha1->update(verifier); !hashed) return fail(hashed.error());
  const auto verifierHash = sha1->finish();
  if (!verifierHash) return fail(verifierHash.error());
  EncryptedVerifierHash encryptedVerifierHash;
  if (auto encrypted = encryptBlocksInto(*cipher, *verifierHash, encryptedVerifierHash); !encrypted) {
    return fail(encrypted.error());
  }
  const EncryptionInfo info = buildEncryptionInfo(salt, encryptedVerifier, encryptedVerifierHash);

  const std::array<cfb::StreamShape, 2> shapes = {{
      {"EncryptionInfo", info.size()},
      {"EncryptedPackage", kStreamSizeField + paddedLength(package.size())},
  }};
  cfb::LaidOutFile file = cfb::layOutCompoundFile(shapes);
  std::copy(info.begin(), info.end(), file.streams[0].begin());
  const std::span<std::uint8_t> encryptedPackage = file.streams[1];
  storeU64(encryptedPackage.data(), package.size());
  if (auto encrypted = encryptBlocksInto(*cipher, package, encryptedPackage.subspan(kStreamSizeField)); !encrypted) {
    return fail(encrypted.error());
  }
  return std::move(file.bytes);
}

}  // namespace zarvane::crypt
