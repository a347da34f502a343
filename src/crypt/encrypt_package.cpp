#include "crypt/encrypt_package.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "crypt/encrypt_blocks.h"
#include "crypt/encrypted_file_writer.h"
#include "crypt/encryption_info.h"
#include "crypt/file_key.h"
#include "crypt/parameters.h"
#include "crypt/primitives.h"

namespace zarvane::crypt {
namespace {

constexpr std::size_t kScratchBytes = std::size_t{1} << 20;  // a multiple of the block size

}  // namespace

struct PackageEncryptor::State {
  State(AesEcb cipher, EncryptedFileWriter out) : cipher(std::move(cipher)), out(std::move(out)) {}

  AesEcb cipher;
  EncryptedFileWriter out;
  std::uint64_t packageSize = 0;
  std::uint64_t written = 0;
  std::array<std::uint8_t, kAesBlockSize> partial{};
  std::size_t partialUsed = 0;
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

PackageEncryptor::PackageEncryptor(std::unique_ptr<State> state) : state_(std::move(state)) {}
PackageEncryptor::PackageEncryptor(PackageEncryptor&&) noexcept = default;
PackageEncryptor& PackageEncryptor::operator=(PackageEncryptor&&) noexcept = default;
PackageEncryptor::~PackageEncryptor() = default;

Result<PackageEncryptor> PackageEncryptor::start(std::uint64_t packageSize, std::string_view password,
                                                 ByteSink sink) {
  const auto key = makeFileKey(password);
  if (!key) return fail(key.error());
  return start(packageSize, *key, std::move(sink));
}

Result<PackageEncryptor> PackageEncryptor::start(std::uint64_t packageSize, const FileKey& key, ByteSink sink) {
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
  auto state = std::make_unique<State>(std::move(*cipher), std::move(*out));
  state->packageSize = packageSize;
  state->scratch.resize(static_cast<std::size_t>(
      std::min<std::uint64_t>(kScratchBytes, std::max<std::uint64_t>(packageSize, kAesBlockSize) + kAesBlockSize)));
  return PackageEncryptor(std::move(state));
}

Status PackageEncryptor::write(ByteView piece) {
  State& s = *state_;
  if (piece.size() > s.packageSize - s.written) return fail("encrypt: more package bytes than announced");
  if (piece.empty()) return {};
  s.written += piece.size();
  if (s.partialUsed > 0) {
    const std::size_t take = std::min(piece.size(), kAesBlockSize - s.partialUsed);
    std::memcpy(s.partial.data() + s.partialUsed, piece.data(), take);
    s.partialUsed += take;
    piece = piece.subspan(take);
    if (s.partialUsed < kAesBlockSize) return {};
    s.partialUsed = 0;
    if (auto done = s.encryptWhole(s.partial); !done) return done;
  }
  const std::size_t whole = piece.size() / kAesBlockSize * kAesBlockSize;
  if (auto done = s.encryptWhole(piece.first(whole)); !done) return done;
  std::memcpy(s.partial.data(), piece.data() + whole, piece.size() - whole);
  s.partialUsed = piece.size() - whole;
  return {};
}

Status PackageEncryptor::finish() {
  State& s = *state_;
  if (s.written != s.packageSize) return fail("encrypt: fewer package bytes than announced");
  if (s.partialUsed > 0) {
    // The last block is padded with zeros.
    std::fill(s.partial.begin() + static_cast<std::ptrdiff_t>(s.partialUsed), s.partial.end(), 0);
    s.partialUsed = 0;
    if (auto done = s.encryptWhole(s.partial); !done) return done;
  }
  return s.out.finish();
}

std::uint64_t PackageEncryptor::fileSize(std::uint64_t packageSize) {
  return EncryptedFileWriter::fileSize(kEncryptionInfoSize, packageSize, DataSpaces::kWithout);
}

Result<Bytes> encryptPackage(ByteView package, std::string_view password) {
  return encryptInMemory<PackageEncryptor>(package, password);
}

}  // namespace zarvane::crypt
