/*
 * Encrypts a package that arrives in pieces and sends the result to an encrypted file.
 * startStandardEncryptor encrypts the verifier and its hash, places them in the file's information
 * stream and returns an engine that holds the cipher and the file writer. Its write then cuts the
 * pieces into 16-byte blocks, keeping an incomplete one until more bytes come, and finish pads and
 * sends the last. The bytes passed to write must add up to the announced package size, or one of
 * the two fails.
 */
#include "crypt/standard/encryptor.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "crypt/encrypted_file_writer.h"
#include "crypt/primitives.h"
#include "crypt/standard/encrypt_blocks.h"
#include "crypt/standard/encryption_info.h"
#include "crypt/standard/file_key.h"
#include "crypt/standard/parameters.h"

namespace zarvane::crypt {
namespace {

constexpr std::size_t kScratchBytes = std::size_t{1} << 20;  // a multiple of the block size

class StandardEncryptor final : public PackageEncryptor::Engine {
 public:
  StandardEncryptor(AesEcb cipher, EncryptedFileWriter out) : cipher(std::move(cipher)), out(std::move(out)) {}

  Status write(ByteView piece) override;
  Status finish() override;

  AesEcb cipher;
  EncryptedFileWriter out;
  std::uint64_t packageSize = 0;
  std::uint64_t written = 0;
  std::array<std::uint8_t, kAesBlockSize> partial{};
  std::size_t partialUsed = 0;
  // Must have its size before the first write: from an empty buffer encryptWhole would take 0
  // bytes at a time and never end.
  Bytes scratch;

  // Encrypts whole blocks of plain text and passes them on.
  Status encryptWhole(ByteView plain) {
    while (!plain.empty()) {
      const std::size_t take = std::min(plain.size(), scratch.size());
      if (auto done = cipher.encryptBlocks(plain.data(), scratch.data(), take / kAesBlockSize); !done) return done;
      if (auto sent = out.write(ByteView(scratch.data(), take)); !sent) return sent;
      plain = plain.subspan(take);
    }
    return {};
  }
};

Status StandardEncryptor::write(ByteView piece) {
  // written never exceeds packageSize, so this subtraction cannot wrap, whereas adding the piece's
  // size to written could.
  if (piece.size() > packageSize - written) return fail("encrypt: more package bytes than announced");
  if (piece.empty()) return {};
  written += piece.size();
  if (partialUsed > 0) {
    const std::size_t take = std::min(piece.size(), kAesBlockSize - partialUsed);
    std::memcpy(partial.data() + partialUsed, piece.data(), take);
    partialUsed += take;
    piece = piece.subspan(take);
    // The piece ended inside the block: 5 kept bytes and a piece of 7 leave 12 waiting.
    if (partialUsed < kAesBlockSize) return {};
    partialUsed = 0;
    if (auto done = encryptWhole(partial); !done) return done;
  }
  const std::size_t whole = piece.size() / kAesBlockSize * kAesBlockSize;
  if (auto done = encryptWhole(piece.first(whole)); !done) return done;
  std::memcpy(partial.data(), piece.data() + whole, piece.size() - whole);
  partialUsed = piece.size() - whole;
  return {};
}

Status StandardEncryptor::finish() {
  if (written != packageSize) return fail("encrypt: fewer package bytes than announced");
  if (partialUsed > 0) {
    // The last block is padded with zeros.
    std::fill(partial.begin() + static_cast<std::ptrdiff_t>(partialUsed), partial.end(), 0);
    partialUsed = 0;
    if (auto done = encryptWhole(partial); !done) return done;
  }
  return out.finish();
}

}  // namespace

Result<std::unique_ptr<PackageEncryptor::Engine>> startStandardEncryptor(std::uint64_t packageSize, const FileKey& key,
                                                                         ByteSink sink) {
  const Verifier& verifier = key.verifier;
  auto cipher = AesEcb::create(key.key);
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
  const EncryptionInfo info = buildEncryptionInfo(key.salt, encryptedVerifier, encryptedVerifierHash);

  auto out = EncryptedFileWriter::start(kEncryptionInfoSize, packageSize, DataSpaces::kWithout, std::move(sink));
  if (!out) return fail(out.error());
  std::copy(info.begin(), info.end(), out->encryptionInfo().begin());
  // The cipher that encrypted the verifier goes on to encrypt the package, so both depend on the
  // same key.
  auto state = std::make_unique<StandardEncryptor>(std::move(*cipher), std::move(*out));
  state->packageSize = packageSize;
  // Either the full 1 MiB or at least 16 bytes more than the package, in which case encryptWhole
  // takes its input in one go. A package of 100 bytes gets 116, which is not whole blocks, but its
  // longest input is 96 bytes, so the cipher still sees whole blocks. A package of 3 bytes gets
  // 32, enough for its padded block.
  state->scratch.resize(static_cast<std::size_t>(
      std::min<std::uint64_t>(kScratchBytes, std::max<std::uint64_t>(packageSize, kAesBlockSize) + kAesBlockSize)));
  return std::unique_ptr<PackageEncryptor::Engine>(std::move(state));
}

std::uint64_t standardFileSize(std::uint64_t packageSize) {
  // Uses the same stream size and DataSpaces value as startStandardEncryptor; change both
  // together.
  return EncryptedFileWriter::fileSize(kEncryptionInfoSize, packageSize, DataSpaces::kWithout);
}

}  // namespace zarvane::crypt
