/*
 * Decrypts an EncryptedPackage stream that arrives in pieces and passes the package's bytes to a
 * sink. One start reads the encryption info, checks its stored values against the file's keys and
 * then calls the other start, which takes a PackageKey as it is. write then collects the size
 * field, gathers the data into blocks or segments and has State::decrypt deliver them. finish,
 * called once after the last write, checks that the stream was complete and compares the HMAC if
 * there is one. The sink receives bytes before that comparison, so the output is confirmed only
 * when finish succeeds.
 */
#include "crypt/decrypt_package.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "crypt/agile/derive_key.h"
#include "crypt/agile/encryption_info.h"
#include "crypt/agile/parameters.h"
#include "crypt/primitives.h"
#include "crypt/standard/encryption_info.h"
#include "crypt/standard/parameters.h"

namespace zarvane::crypt {
namespace {

// The package's size stands unencrypted at the head of the stream, in this many bytes.
constexpr std::size_t kStreamSizeField = 8;
// Encrypted bytes gather here into whole blocks (Standard) or segments (Agile).
constexpr std::size_t kScratchBytes = std::size_t{1} << 18;
// State::decrypt takes at most this much per turn. If it were not a multiple of the segment size,
// a turn would end inside a segment, and the rest would get a number and IV of its own.
static_assert(kScratchBytes % kAgileSegmentSize == 0 && kAgileSegmentSize % kAesBlockSize == 0);

// Shared by a missing size field, missing data and an impossible size.
constexpr std::string_view kShorter = "EncryptedPackage is shorter than its size field says";

// A fault of the stream itself, which lies in its bytes.
std::unexpected<Error> streamFault(std::string_view message) { return fail(std::string(message), ErrorKind::kContent); }

template <class A, class B>
bool same(const A& a, const B& b) {
  // The lengths are compared first, so std::equal does not read past the end of b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// value (whole blocks) decrypted under key, CBC from iv.
template <std::size_t N>
Result<std::array<std::uint8_t, N>> decryptValue(const Aes256Key& key, const AesIv& iv,
                                                 const std::array<std::uint8_t, N>& value) {
  // The cipher runs without padding and takes whole blocks only.
  static_assert(N % kAesBlockSize == 0);
  // A cipher per call, as the callers' values are under different keys.
  auto cipher = AesCbc::create(key, CipherDirection::kDecrypt);
  if (!cipher) return fail(cipher.error());
  std::array<std::uint8_t, N> plain;
  if (auto done = cipher->run(iv, value.data(), plain.data(), N / kAesBlockSize); !done) return fail(done.error());
  return plain;
}

// The stored verifier of Standard Encryption, decrypted with the file's key:
// the SHA-1 digest of the verifier must be the stored digest.
Status checkStandardVerifier(const EncryptionInfoFields& fields, const FileKey& key, AesEcb& cipher) {
  // Compared first: with another salt, the info does not belong to this key, and the message says
  // so.
  if (!same(fields.salt, key.salt)) return fail("the stored salt is not the file's");
  Verifier verifier;
  EncryptedVerifierHash hash;
  if (auto done = cipher.decryptBlocks(fields.encryptedVerifier.data(), verifier.data(), 1); !done) return done;
  // Two blocks, 32 bytes, for a digest of 20. ECB has no chain, so this call does not depend on
  // the one before.
  if (auto done = cipher.decryptBlocks(fields.encryptedVerifierHash.data(), hash.data(), 2); !done) return done;
  auto sha1 = Sha1::create();
  if (!sha1) return fail(sha1.error());
  if (auto hashed = sha1->update(verifier); !hashed) return hashed;
  const auto digest = sha1->finish();
  if (!digest) return fail(digest.error());
  // Runs over the digest's 20 bytes only; the last 12 decrypted bytes are filler and are not
  // compared.
  if (!std::equal(digest->begin(), digest->end(), hash.begin())) {
    return fail("the stored verifier does not check out with the file's key");
  }
  return {};
}

// Agile Encryption's stored values, decrypted with the file's keys: the
// verifier's hash, the package key and the HMAC key must be the file's; the
// stored HMAC is returned.
Result<Sha512Digest> checkAgileValues(const AgileEncryptionFields& fields, const AgileFileKey& key,
                                      const Sha512& sha512) {
  if (!same(fields.keyDataSalt, key.keyDataSalt) || !same(fields.passwordSalt, key.passwordSalt)) {
    return fail("the stored salts are not the file's");
  }
  // The password salt itself is the IV of the three values below, which differ in their keys.
  const AesIv& passwordIv = key.passwordSalt;
  const auto input = decryptValue(key.verifierInputKey, passwordIv, fields.encryptedVerifierHashInput);
  if (!input) return fail(input.error());
  const auto hash = decryptValue(key.verifierHashKey, passwordIv, fields.encryptedVerifierHashValue);
  if (!hash) return fail(hash.error());
  // The input and its hash are stored under separate keys, so a match confirms both keys.
  if (!same(sha512OfShort(sha512, {*input}), *hash)) {
    return fail("the stored verifier does not check out with the file's key");
  }
  const auto packageKey = decryptValue(key.keyValueKey, passwordIv, fields.encryptedKeyValue);
  if (!packageKey) return fail(packageKey.error());
  if (!same(*packageKey, key.packageKey)) return fail("the stored package key is not the file's");
  // The HMAC key and value are encrypted under the package key, each with an IV derived from the
  // key data salt and its own block key. They come after the check that the stored package key is
  // this one.
  const auto hmacKey =
      decryptValue(key.packageKey, agileIv(sha512, key.keyDataSalt, kHmacKeyBlockKey), fields.encryptedHmacKey);
  if (!hmacKey) return fail(hmacKey.error());
  if (!same(*hmacKey, key.hmacKey)) return fail("the stored HMAC key is not the file's");
  const auto hmac =
      decryptValue(key.packageKey, agileIv(sha512, key.keyDataSalt, kHmacValueBlockKey), fields.encryptedHmacValue);
  if (!hmac) return fail(hmac.error());
  // Cannot be checked yet: it covers the whole stream, so it is kept for finish.
  return *hmac;
}

}  // namespace

struct PackageDecryptor::State {
  ByteSink sink;
  // kAsWritten makes surplus data and non-zero padding errors; otherwise both are passed over.
  StreamFit fit = StreamFit::kAsWritten;
  std::array<std::uint8_t, kStreamSizeField> sizeField{};
  // The size field may itself be split over several writes; this counts the bytes received so far.
  std::size_t sizeFieldUsed = 0;
  std::uint64_t packageSize = 0;
  std::uint64_t encryptedSize = 0;  // of the data after the size field that holds the package, once it is known
  // Counted after surplus bytes are cut off, so it does not exceed encryptedSize.
  std::uint64_t encryptedSeen = 0;
  std::uint64_t delivered = 0;       // package bytes passed to sink
  std::size_t unit = kAesBlockSize;  // what is decrypted at once: a block, or an Agile segment
  Bytes pending;                     // encrypted bytes short of a unit
  // Scratch for decrypted bytes, sized once by write when the package size is known.
  Bytes plain;
  // Standard Encryption
  std::optional<AesEcb> ecb;
  // Agile Encryption
  std::optional<AesCbc> cbc;
  std::optional<Hash> ivHash;
  // Present only if the PackageKey carries integrity values; write and finish test for it.
  std::optional<Hmac> hmac;
  Bytes keyDataSalt;
  Digest storedHmac;
  // The number of the next segment, from which its IV is made. It advances by one per segment, so
  // segments must be decrypted in stream order.
  std::uint32_t segment = 0;

  // Decrypts whole units (the last one may be short of a segment) and passes
  // on the package's bytes among them; what lies past the package must be zero
  // in a stream as written.
  Status decrypt(ByteView encrypted) {
    while (!encrypted.empty()) {
      // plain is at least one unit long, so each turn makes progress.
      const std::size_t take = std::min(encrypted.size(), plain.size());
      if (ecb) {
        if (auto done = ecb->decryptBlocks(encrypted.data(), plain.data(), take / kAesBlockSize); !done) return done;
      } else {
        for (std::size_t at = 0; at < take; at += kAgileSegmentSize) {
          // Only the stream's last segment may be shorter, and it is still whole blocks because
          // encryptedSize is rounded up to them.
          const std::size_t length = std::min(kAgileSegmentSize, take - at);
          std::array<std::uint8_t, 4> number;
          storeU32(number.data(), segment++);
          const auto iv = agileIvOf(*ivHash, keyDataSalt, number);
          if (!iv) return fail(iv.error());
          if (auto done = cbc->run(*iv, encrypted.data() + at, plain.data() + at, length / kAesBlockSize); !done) {
            return done;
          }
        }
      }
      // The part of this turn that belongs to the package. A package of 20 bytes is stored as 32:
      // 20 go to the sink and 12 are padding. The minimum is taken in 64 bits, before the cast.
      const std::size_t package = static_cast<std::size_t>(std::min<std::uint64_t>(take, packageSize - delivered));
      if (package > 0) {
        if (auto sent = sink(ByteView(plain.data(), package)); !sent) return sent;
        delivered += package;
      }
      // Looks only at this turn's bytes after the package; if the turn lies wholly inside it, the
      // range is empty.
      if (fit == StreamFit::kAsWritten &&
          std::any_of(plain.begin() + static_cast<std::ptrdiff_t>(package),
                      plain.begin() + static_cast<std::ptrdiff_t>(take), [](std::uint8_t b) { return b != 0; })) {
        return streamFault("the padding after the package is not zero");
      }
      encrypted = encrypted.subspan(take);
    }
    return {};
  }
};

PackageDecryptor::PackageDecryptor(std::unique_ptr<State> state) : state_(std::move(state)) {}
PackageDecryptor::PackageDecryptor(PackageDecryptor&&) noexcept = default;
PackageDecryptor& PackageDecryptor::operator=(PackageDecryptor&&) noexcept = default;
PackageDecryptor::~PackageDecryptor() = default;

Result<PackageDecryptor> PackageDecryptor::start(ByteView encryptionInfo, const OutputKey& key, ByteSink sink) {
  PackageKey packageKey;
  if (const auto* standard = std::get_if<FileKey>(&key)) {
    const auto fields = readEncryptionInfo(encryptionInfo);
    if (!fields) return fail(fields.error());
    // Serves the verifier check only; the other start creates the cipher for the package.
    auto cipher = AesEcb::create(standard->key, CipherDirection::kDecrypt);
    if (!cipher) return fail(cipher.error());
    if (auto checked = checkStandardVerifier(*fields, *standard, *cipher); !checked) return fail(checked.error());
    packageKey.key.assign(standard->key.begin(), standard->key.end());
  } else {
    const AgileFileKey& agile = std::get<AgileFileKey>(key);
    const auto fields = readAgileEncryptionInfo(encryptionInfo);
    if (!fields) return fail(fields.error());
    auto sha512 = Sha512::create();
    if (!sha512) return fail(sha512.error());
    // Wrong keys are refused here, before the sink receives anything.
    const auto storedHmac = checkAgileValues(*fields, agile, *sha512);
    if (!storedHmac) return fail(storedHmac.error());
    packageKey.agile = true;
    packageKey.key.assign(agile.packageKey.begin(), agile.packageKey.end());
    packageKey.hash = HashAlgorithm::kSha512;
    packageKey.keyDataSalt.assign(agile.keyDataSalt.begin(), agile.keyDataSalt.end());
    PackageKey::Integrity integrity;
    // The digests have a fixed array and a size, so both must be filled in.
    integrity.hmacKey.size = agile.hmacKey.size();
    std::copy(agile.hmacKey.begin(), agile.hmacKey.end(), integrity.hmacKey.bytes.begin());
    integrity.storedHmac.size = storedHmac->size();
    std::copy(storedHmac->begin(), storedHmac->end(), integrity.storedHmac.bytes.begin());
    packageKey.integrity = integrity;
  }
  return start(packageKey, std::move(sink), StreamFit::kAsWritten);
}

// Checks no verifier: the key is used as given, and only its length can be refused, when the
// cipher is created.
Result<PackageDecryptor> PackageDecryptor::start(const PackageKey& key, ByteSink sink, StreamFit fit) {
  auto state = std::make_unique<State>();
  state->sink = std::move(sink);
  state->fit = fit;
  // Standard Encryption needs just the cipher: unit keeps its default of one block, and there is
  // no HMAC.
  if (!key.agile) {
    auto cipher = AesEcb::create(key.key, CipherDirection::kDecrypt);
    if (!cipher) return fail(cipher.error());
    state->ecb.emplace(std::move(*cipher));
    return PackageDecryptor(std::move(state));
  }
  auto cipher = AesCbc::create(key.key, CipherDirection::kDecrypt);
  if (!cipher) return fail(cipher.error());
  auto ivHash = Hash::create(key.hash);
  if (!ivHash) return fail(ivHash.error());
  // Without integrity values the package is still decrypted, and finish then checks only its
  // length.
  if (key.integrity) {
    auto hmac = Hmac::create(key.hash, key.integrity->hmacKey.view());
    if (!hmac) return fail(hmac.error());
    state->hmac.emplace(std::move(*hmac));
    state->storedHmac = key.integrity->storedHmac;
  }
  state->cbc.emplace(std::move(*cipher));
  state->ivHash.emplace(std::move(*ivHash));
  state->keyDataSalt = key.keyDataSalt;
  // Agile chains restart at each segment, so bytes must gather to a whole one before decryption.
  state->unit = kAgileSegmentSize;
  return PackageDecryptor(std::move(state));
}

Status PackageDecryptor::write(ByteView piece) {
  if (piece.empty()) return {};  // nothing to take in (an empty view may hold no pointer at all)
  State& s = *state_;
  // The HMAC covers the stream as stored, size field and surplus bytes included, so it must see
  // the piece before anything is cut from it.
  if (s.hmac) {
    if (auto hashed = s.hmac->update(piece); !hashed) return hashed;
  }
  if (s.sizeFieldUsed < kStreamSizeField) {
    const std::size_t take = std::min(piece.size(), kStreamSizeField - s.sizeFieldUsed);
    std::memcpy(s.sizeField.data() + s.sizeFieldUsed, piece.data(), take);
    s.sizeFieldUsed += take;
    piece = piece.subspan(take);
    // The rest of the field comes with a later write.
    if (s.sizeFieldUsed < kStreamSizeField) return {};
    s.packageSize = loadU64(s.sizeField.data());
    // A size no stream can hold (whose blocks would not even count) is short.
    if (s.packageSize > UINT64_MAX - kAesBlockSize) return streamFault(kShorter);
    // Rounded up to whole blocks: 20 gives 32, 32 stays 32 and 0 stays 0. The check above keeps
    // the addition from wrapping around.
    s.encryptedSize = (s.packageSize + kAesBlockSize - 1) / kAesBlockSize * kAesBlockSize;
    // At least one unit and at most kScratchBytes, so a huge size field does not lead to a huge
    // allocation.
    s.plain.resize(static_cast<std::size_t>(
        std::min<std::uint64_t>(kScratchBytes, std::max<std::uint64_t>(s.encryptedSize, s.unit))));
  }
  // Written as a subtraction, which cannot wrap since encryptedSeen is at most encryptedSize; a
  // sum could.
  if (piece.size() > s.encryptedSize - s.encryptedSeen) {
    if (s.fit == StreamFit::kAsWritten) return streamFault("EncryptedPackage is longer than its size field says");
    piece = piece.first(static_cast<std::size_t>(s.encryptedSize - s.encryptedSeen));  // passed over, HMAC'd above
  }
  s.encryptedSeen += piece.size();
  // Left-over bytes come earlier in the stream, so they are topped up to a unit and decrypted
  // before the rest of the piece.
  if (!s.pending.empty()) {
    const std::size_t take = std::min(piece.size(), s.unit - s.pending.size());
    s.pending.insert(s.pending.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(take));
    piece = piece.subspan(take);
    // Wait for more, unless the unit is full or this was the end of the data, where a short
    // segment is complete.
    if (s.pending.size() < s.unit && s.encryptedSeen < s.encryptedSize) return {};
    const Bytes whole = std::move(s.pending);
    // A moved-from container has no specified content, so it is emptied explicitly.
    s.pending.clear();
    if (auto done = s.decrypt(whole); !done) return done;
  }
  // Whole units straight from the piece; the stream's last one may be short.
  std::size_t whole = piece.size() / s.unit * s.unit;
  // With a unit of 16, a piece of 40 bytes has 32 decrypted now and 8 kept. At the end of the data
  // nothing more can fill a unit, so the remainder goes too.
  if (s.encryptedSeen == s.encryptedSize) whole = piece.size();
  if (auto done = s.decrypt(piece.first(whole)); !done) return done;
  s.pending.assign(piece.begin() + static_cast<std::ptrdiff_t>(whole), piece.end());
  return {};
}

Status PackageDecryptor::finish() {
  State& s = *state_;
  // Completeness is tested before the HMAC, so a cut-off stream is reported as short and not as a
  // mismatch. An empty package passes with its size field alone.
  if (s.sizeFieldUsed < kStreamSizeField || s.encryptedSeen != s.encryptedSize || !s.pending.empty()) {
    return streamFault(kShorter);
  }
  if (s.delivered != s.packageSize) return streamFault(kShorter);
  if (s.hmac) {
    const auto computed = s.hmac->finish();
    if (!computed) return fail(computed.error());
    if (!same(computed->view(), s.storedHmac.view())) {
      return streamFault("the package's HMAC is not the one stored");
    }
  }
  return {};
}

}  // namespace zarvane::crypt
