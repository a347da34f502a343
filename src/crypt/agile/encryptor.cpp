#include "crypt/agile/encryptor.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "crypt/agile/derive_key.h"
#include "crypt/agile/encryption_info.h"
#include "crypt/agile/parameters.h"
#include "crypt/encrypted_file_writer.h"
#include "crypt/primitives.h"

namespace zarvane::crypt {
namespace {

// Encrypted segments gather here before they are hashed and written.
constexpr std::size_t kScratchBytes = std::size_t{1} << 20;
static_assert(kScratchBytes % kAgileSegmentSize == 0 && kAgileSegmentSize % kAesBlockSize == 0);
// The HMAC key and value are as long as a SHA-512 digest: whole AES blocks.
constexpr std::size_t kDigestBlocks = sizeof(Sha512Digest) / kAesBlockSize;

// value (a whole number of blocks) encrypted under key, CBC from iv.
template <std::size_t N>
Status encryptValue(const Aes256Key& key, const AesIv& iv, const std::array<std::uint8_t, N>& value,
                    std::array<std::uint8_t, N>& out) {
  static_assert(N % kAesBlockSize == 0);
  auto cipher = AesCbc::create(key);
  if (!cipher) return fail(cipher.error());
  return cipher->run(iv, value.data(), out.data(), N / kAesBlockSize);
}

class AgileEncryptor final : public PackageEncryptor::Engine {
 public:
  AgileEncryptor(AesCbc cipher, Sha512 sha512, Hmac hmac, EncryptedFileWriter out)
      : cipher(std::move(cipher)), sha512(std::move(sha512)), hmac(std::move(hmac)), out(std::move(out)) {}

  Status write(ByteView piece) override;
  Status finish() override;

  AesCbc cipher;  // under the package key
  Sha512 sha512;  // for the IVs
  Hmac hmac;      // over the EncryptedPackage stream as it is written
  EncryptedFileWriter out;
  AgileEncryptionFields fields{};
  std::uint64_t packageSize = 0;
  std::uint64_t written = 0;
  std::uint32_t segment = 0;  // the next segment's number
  std::array<std::uint8_t, kAgileSegmentSize> partial{};
  std::size_t partialUsed = 0;
  Bytes scratch;  // whole encrypted segments not yet passed on
  std::size_t scratchUsed = 0;

  // Hashes and writes the encrypted segments gathered so far.
  Status flush() {
    const ByteView encrypted(scratch.data(), scratchUsed);
    scratchUsed = 0;
    if (auto hashed = hmac.update(encrypted); !hashed) return hashed;
    return out.write(encrypted);
  }

  // Encrypts the next segment: all of it, or the last one padded to whole blocks.
  Status encryptSegment(ByteView plain) {
    if (scratch.size() - scratchUsed < kAgileSegmentSize) {
      if (auto flushed = flush(); !flushed) return flushed;
    }
    const AesIv iv = segmentIv(sha512, fields.keyDataSalt, segment++);
    if (auto done = cipher.run(iv, plain.data(), scratch.data() + scratchUsed, plain.size() / kAesBlockSize); !done) {
      return done;
    }
    scratchUsed += plain.size();
    return {};
  }
};

Status AgileEncryptor::write(ByteView piece) {
  if (piece.size() > packageSize - written) return fail("encrypt: more package bytes than announced");
  written += piece.size();
  if (partialUsed > 0) {
    const std::size_t take = std::min(piece.size(), kAgileSegmentSize - partialUsed);
    std::memcpy(partial.data() + partialUsed, piece.data(), take);
    partialUsed += take;
    piece = piece.subspan(take);
    if (partialUsed < kAgileSegmentSize) return {};
    partialUsed = 0;
    if (auto done = encryptSegment(partial); !done) return done;
  }
  // Whole segments straight from the piece; the rest waits for more.
  for (; piece.size() >= kAgileSegmentSize; piece = piece.subspan(kAgileSegmentSize)) {
    if (auto done = encryptSegment(piece.first(kAgileSegmentSize)); !done) return done;
  }
  if (!piece.empty()) std::memcpy(partial.data(), piece.data(), piece.size());
  partialUsed = piece.size();
  return {};
}

Status AgileEncryptor::finish() {
  if (written != packageSize) return fail("encrypt: fewer package bytes than announced");
  if (partialUsed > 0) {
    // The last segment is padded with zeros to whole blocks.
    const std::size_t padded = static_cast<std::size_t>(EncryptedFileWriter::encryptedSize(partialUsed));
    std::fill(partial.begin() + static_cast<std::ptrdiff_t>(partialUsed), partial.begin() + padded, 0);
    partialUsed = 0;
    if (auto done = encryptSegment(ByteView(partial.data(), padded)); !done) return done;
  }
  if (auto flushed = flush(); !flushed) return flushed;

  const auto hmacValue = hmac.finish();
  if (!hmacValue) return fail(hmacValue.error());
  const AesIv hmacValueIv = agileIv(sha512, fields.keyDataSalt, kHmacValueBlockKey);
  if (auto done = cipher.run(hmacValueIv, hmacValue->bytes.data(), fields.encryptedHmacValue.data(), kDigestBlocks);
      !done) {
    return done;
  }
  const AgileEncryptionInfo info = buildAgileEncryptionInfo(fields);
  std::copy(info.begin(), info.end(), out.encryptionInfo().begin());
  return out.finish();
}

}  // namespace

Result<std::unique_ptr<PackageEncryptor::Engine>> startAgileEncryptor(std::uint64_t packageSize,
                                                                      const AgileFileKey& key, ByteSink sink) {
  auto sha512 = Sha512::create();
  if (!sha512) return fail(sha512.error());
  auto cipher = AesCbc::create(key.packageKey);
  if (!cipher) return fail(cipher.error());
  auto hmac = Hmac::create(HashAlgorithm::kSha512, key.hmacKey);
  if (!hmac) return fail(hmac.error());

  AgileEncryptionFields fields{};
  fields.keyDataSalt = key.keyDataSalt;
  fields.passwordSalt = key.passwordSalt;
  // The password key encryptor's values: CBC from its salt as the IV.
  const AesIv& passwordIv = key.passwordSalt;
  const std::array<std::uint8_t, 64> verifierHash = sha512OfShort(*sha512, {key.verifierInput});
  if (auto done = encryptValue(key.verifierInputKey, passwordIv, key.verifierInput, fields.encryptedVerifierHashInput);
      !done) {
    return fail(done.error());
  }
  if (auto done = encryptValue(key.verifierHashKey, passwordIv, verifierHash, fields.encryptedVerifierHashValue);
      !done) {
    return fail(done.error());
  }
  if (auto done = encryptValue(key.keyValueKey, passwordIv, key.packageKey, fields.encryptedKeyValue); !done) {
    return fail(done.error());
  }
  const AesIv hmacKeyIv = agileIv(*sha512, key.keyDataSalt, kHmacKeyBlockKey);
  if (auto done = cipher->run(hmacKeyIv, key.hmacKey.data(), fields.encryptedHmacKey.data(), kDigestBlocks); !done) {
    return fail(done.error());
  }

  auto out = EncryptedFileWriter::start(kAgileEncryptionInfoSize, packageSize, DataSpaces::kWith, std::move(sink));
  if (!out) return fail(out.error());
  // The HMAC covers the whole stream, its size field included.
  std::array<std::uint8_t, 8> streamSize;
  storeU64(streamSize.data(), packageSize);
  if (auto hashed = hmac->update(streamSize); !hashed) return fail(hashed.error());

  auto state =
      std::make_unique<AgileEncryptor>(std::move(*cipher), std::move(*sha512), std::move(*hmac), std::move(*out));
  state->fields = fields;
  state->packageSize = packageSize;
  state->scratch.resize(static_cast<std::size_t>(std::min<std::uint64_t>(
      kScratchBytes, (packageSize + kAgileSegmentSize - 1) / kAgileSegmentSize * kAgileSegmentSize)));
  return std::unique_ptr<PackageEncryptor::Engine>(std::move(state));
}

std::uint64_t agileFileSize(std::uint64_t packageSize) {
  return EncryptedFileWriter::fileSize(kAgileEncryptionInfoSize, packageSize, DataSpaces::kWith);
}

}  // namespace zarvane::crypt
