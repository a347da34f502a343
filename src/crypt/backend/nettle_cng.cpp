// The crypto backend of the Windows build: nettle, linked statically, for AES,
// SHA-1, SHA-512 and HMAC, and the system's CNG (bcrypt.dll) for random bytes.
// nettle's functions compute and cannot fail; the seam in
// crypt/fault_injection.h stands in for a failure.
#include <windows.h>

#include <bcrypt.h>
#include <nettle/aes.h>
#include <nettle/cbc.h>
#include <nettle/hmac.h>
#include <nettle/nettle-meta.h>
#include <nettle/sha1.h>
#include <nettle/sha2.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "crypt/fault_injection.h"
#include "crypt/primitives.h"

namespace zarvane::crypt {

// ---- AES under 128-, 192- and 256-bit keys, in ECB and CBC mode. nettle is a
// fat library: it picks the AES instructions where the processor has them;
// CNG's AES is a hundred times slower under wine, where this build is tested
// and measured.

namespace {

// One key schedule of any of the three sizes, for one direction.
class AesSchedule {
 public:
  static Result<AesSchedule> make(std::span<const std::uint8_t> key, CipherDirection direction) {
    AesSchedule schedule;
    schedule.keyBytes_ = key.size();
    const bool encrypt = direction == CipherDirection::kEncrypt;
    switch (key.size()) {
      case 16:
        (encrypt ? aes128_set_encrypt_key : aes128_set_decrypt_key)(&schedule.context_.aes128, key.data());
        break;
      case 24:
        (encrypt ? aes192_set_encrypt_key : aes192_set_decrypt_key)(&schedule.context_.aes192, key.data());
        break;
      case 32:
        (encrypt ? aes256_set_encrypt_key : aes256_set_decrypt_key)(&schedule.context_.aes256, key.data());
        break;
      default: return fail("AES: a key of " + std::to_string(key.size()) + " bytes");
    }
    return schedule;
  }

  void encrypt(std::size_t length, std::uint8_t* out, const std::uint8_t* in) const {
    switch (keyBytes_) {
      case 16: aes128_encrypt(&context_.aes128, length, out, in); break;
      case 24: aes192_encrypt(&context_.aes192, length, out, in); break;
      default: aes256_encrypt(&context_.aes256, length, out, in); break;
    }
  }

  void decrypt(std::size_t length, std::uint8_t* out, const std::uint8_t* in) const {
    switch (keyBytes_) {
      case 16: aes128_decrypt(&context_.aes128, length, out, in); break;
      case 24: aes192_decrypt(&context_.aes192, length, out, in); break;
      default: aes256_decrypt(&context_.aes256, length, out, in); break;
    }
  }

  // CBC encryption from the chain value in `chain`, which moves along; nettle's
  // own loops for each key size.
  void encryptCbc(std::uint8_t* chain, std::size_t length, std::uint8_t* out, const std::uint8_t* in) const {
    switch (keyBytes_) {
      case 16: cbc_aes128_encrypt(&context_.aes128, chain, length, out, in); break;
      case 24: cbc_aes192_encrypt(&context_.aes192, chain, length, out, in); break;
      default: cbc_aes256_encrypt(&context_.aes256, chain, length, out, in); break;
    }
  }

  // cbc_decrypt's view of the block decryption.
  static void decryptBlocks(const void* schedule, std::size_t length, std::uint8_t* out, const std::uint8_t* in) {
    static_cast<const AesSchedule*>(schedule)->decrypt(length, out, in);
  }

 private:
  union {
    aes128_ctx aes128;
    aes192_ctx aes192;
    aes256_ctx aes256;
  } context_;
  std::size_t keyBytes_ = 0;
};

}  // namespace

struct AesEcb::State {
  AesSchedule schedule;
};

AesEcb::AesEcb(std::unique_ptr<State> state) : state_(std::move(state)) {}
AesEcb::AesEcb(AesEcb&&) noexcept = default;
AesEcb& AesEcb::operator=(AesEcb&&) noexcept = default;
AesEcb::~AesEcb() = default;

Result<AesEcb> AesEcb::create(std::span<const std::uint8_t> key, CipherDirection direction) {
  if (failureInjected(Primitive::AesSetUp)) return injectedFailureError(Primitive::AesSetUp);
  auto schedule = AesSchedule::make(key, direction);
  if (!schedule) return fail(schedule.error());
  return AesEcb(std::make_unique<State>(State{*schedule}));
}

Status AesEcb::decryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) {
  if (failureInjected(Primitive::AesEncrypt)) return injectedFailureError(Primitive::AesEncrypt);
  state_->schedule.decrypt(blocks * AES_BLOCK_SIZE, out, in);
  return {};
}

Status AesEcb::encryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) {
  if (failureInjected(Primitive::AesEncrypt)) return injectedFailureError(Primitive::AesEncrypt);
  // ECB: every block on its own, so in and out may be the same buffer.
  state_->schedule.encrypt(blocks * AES_BLOCK_SIZE, out, in);
  return {};
}

struct AesCbc::State {
  AesSchedule schedule;
  Direction direction;
};

AesCbc::AesCbc(std::unique_ptr<State> state) : state_(std::move(state)) {}
AesCbc::AesCbc(AesCbc&&) noexcept = default;
AesCbc& AesCbc::operator=(AesCbc&&) noexcept = default;
AesCbc::~AesCbc() = default;

Result<AesCbc> AesCbc::create(std::span<const std::uint8_t> key, Direction direction) {
  if (failureInjected(Primitive::Aes256SetUp)) return injectedFailureError(Primitive::Aes256SetUp);
  auto schedule = AesSchedule::make(key, direction);
  if (!schedule) return fail(schedule.error());
  return AesCbc(std::make_unique<State>(State{*schedule, direction}));
}

Status AesCbc::run(const AesIv& iv, const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) {
  if (failureInjected(Primitive::Aes256Cbc)) return injectedFailureError(Primitive::Aes256Cbc);
  std::uint8_t chain[AES_BLOCK_SIZE];  // nettle moves the chain along in it
  std::copy(iv.begin(), iv.end(), chain);
  if (state_->direction == Direction::kEncrypt) {
    state_->schedule.encryptCbc(chain, blocks * AES_BLOCK_SIZE, out, in);
  } else {
    cbc_decrypt(&state_->schedule, &AesSchedule::decryptBlocks, AES_BLOCK_SIZE, chain, blocks * AES_BLOCK_SIZE, out,
                in);
  }
  return {};
}

// ---- SHA-1 (nettle picks the SHA instructions where the processor has them).

struct Sha1::State {
  sha1_ctx context;
  std::uint32_t initial[5];  // the state sha1_init starts from: where digestOfBlock starts
};

Sha1::Sha1(std::unique_ptr<State> state) : state_(std::move(state)) {}
Sha1::Sha1(Sha1&&) noexcept = default;
Sha1& Sha1::operator=(Sha1&&) noexcept = default;
Sha1::~Sha1() = default;

Result<Sha1> Sha1::create() {
  if (failureInjected(Primitive::Sha1)) return injectedFailureError(Primitive::Sha1);
  auto state = std::make_unique<State>();
  sha1_init(&state->context);
  std::copy_n(state->context.state, 5, state->initial);
  return Sha1(std::move(state));
}

Status Sha1::update(std::span<const std::uint8_t> data) {
  if (failureInjected(Primitive::Sha1)) return injectedFailureError(Primitive::Sha1);
  sha1_update(&state_->context, data.size(), data.data());
  return {};
}

Result<Sha1Digest> Sha1::finish() {
  if (failureInjected(Primitive::Sha1)) return injectedFailureError(Primitive::Sha1);
  Sha1Digest digest;
  sha1_digest(&state_->context, digest.size(), digest.data());  // also starts afresh
  return digest;
}

Sha1Digest Sha1::digestOfBlock(const Sha1Block& block) const {
  std::uint32_t state[5];
  std::copy_n(state_->initial, 5, state);
  nettle_sha1_compress(state, block.data());
  return sha1DigestOfState(state);
}

// ---- SHA-512.

struct Sha512::State {
  sha512_ctx context;
  sha512_ctx initial;  // as sha512_init left it: where digestOfBlock starts
};

Sha512::Sha512(std::unique_ptr<State> state) : state_(std::move(state)) {}
Sha512::Sha512(Sha512&&) noexcept = default;
Sha512& Sha512::operator=(Sha512&&) noexcept = default;
Sha512::~Sha512() = default;

Result<Sha512> Sha512::create() {
  if (failureInjected(Primitive::Sha512)) return injectedFailureError(Primitive::Sha512);
  auto state = std::make_unique<State>();
  sha512_init(&state->initial);
  state->context = state->initial;
  return Sha512(std::move(state));
}

Status Sha512::update(std::span<const std::uint8_t> data) {
  if (failureInjected(Primitive::Sha512)) return injectedFailureError(Primitive::Sha512);
  sha512_update(&state_->context, data.size(), data.data());
  return {};
}

Result<Sha512Digest> Sha512::finish() {
  if (failureInjected(Primitive::Sha512)) return injectedFailureError(Primitive::Sha512);
  Sha512Digest digest;
  sha512_digest(&state_->context, digest.size(), digest.data());  // also starts afresh
  return digest;
}

Sha512Digest Sha512::digestOfBlock(const Sha512Block& block) const {
  // One whole block into an empty context goes straight through the
  // compression function, which nettle 3.8 does not export on its own (it
  // buffers only what is left over of a block); the state words are its result.
  sha512_ctx context;
  std::copy_n(state_->initial.state, 8, context.state);
  context.count_low = context.count_high = 0;
  context.index = 0;
  sha512_update(&context, block.size(), block.data());
  return sha512DigestOfState(context.state);
}

// ---- Any of the hashes, and HMAC on them, through nettle's descriptions of its
// hashes (one code path for the four).

namespace {

const nettle_hash& hashOf(HashAlgorithm algorithm) {
  switch (algorithm) {
    case HashAlgorithm::kSha1: return nettle_sha1;
    case HashAlgorithm::kSha256: return nettle_sha256;
    case HashAlgorithm::kSha384: return nettle_sha384;
    case HashAlgorithm::kSha512: break;
  }
  return nettle_sha512;
}

// Room for the context of any of them: SHA-512's is the largest.
union HashContext {
  sha1_ctx sha1;
  sha256_ctx sha256;
  sha512_ctx sha512;
};

}  // namespace

struct Hash::State {
  HashAlgorithm algorithm;
  HashContext context;
};

Hash::Hash(std::unique_ptr<State> state) : state_(std::move(state)) {}
Hash::Hash(Hash&&) noexcept = default;
Hash& Hash::operator=(Hash&&) noexcept = default;
Hash::~Hash() = default;

Result<Hash> Hash::create(HashAlgorithm algorithm) {
  if (failureInjected(hashPrimitive(algorithm))) return injectedFailureError(hashPrimitive(algorithm));
  auto state = std::make_unique<State>();
  state->algorithm = algorithm;
  hashOf(algorithm).init(&state->context);
  return Hash(std::move(state));
}

HashAlgorithm Hash::algorithm() const { return state_->algorithm; }

Status Hash::update(std::span<const std::uint8_t> data) {
  if (failureInjected(hashPrimitive(state_->algorithm))) return injectedFailureError(hashPrimitive(state_->algorithm));
  hashOf(state_->algorithm).update(&state_->context, data.size(), data.data());
  return {};
}

Result<Digest> Hash::finish() {
  if (failureInjected(hashPrimitive(state_->algorithm))) return injectedFailureError(hashPrimitive(state_->algorithm));
  Digest digest;
  digest.size = digestSize(state_->algorithm);
  hashOf(state_->algorithm).digest(&state_->context, digest.size, digest.bytes.data());  // also starts afresh
  return digest;
}

struct Hmac::State {
  HashAlgorithm algorithm;
  HashContext outer, inner, message;  // as nettle's HMAC_CTX lays them out
};

Hmac::Hmac(std::unique_ptr<State> state) : state_(std::move(state)) {}
Hmac::Hmac(Hmac&&) noexcept = default;
Hmac& Hmac::operator=(Hmac&&) noexcept = default;
Hmac::~Hmac() = default;

Result<Hmac> Hmac::create(HashAlgorithm algorithm, std::span<const std::uint8_t> key) {
  if (failureInjected(Primitive::HmacSha512)) return injectedFailureError(Primitive::HmacSha512);
  auto state = std::make_unique<State>();
  state->algorithm = algorithm;
  hmac_set_key(&state->outer, &state->inner, &state->message, &hashOf(algorithm), key.size(), key.data());
  return Hmac(std::move(state));
}

Status Hmac::update(std::span<const std::uint8_t> data) {
  if (failureInjected(Primitive::HmacSha512)) return injectedFailureError(Primitive::HmacSha512);
  hmac_update(&state_->message, &hashOf(state_->algorithm), data.size(), data.data());
  return {};
}

Result<Digest> Hmac::finish() {
  if (failureInjected(Primitive::HmacSha512)) return injectedFailureError(Primitive::HmacSha512);
  Digest digest;
  digest.size = digestSize(state_->algorithm);
  hmac_digest(&state_->outer, &state_->inner, &state_->message, &hashOf(state_->algorithm), digest.size,
              digest.bytes.data());
  return digest;
}

// ---- Random bytes from CNG, which every supported Windows ships: the system's
// preferred generator, no provider to open.

namespace {

std::string statusText(NTSTATUS status) {
  char text[32];
  std::snprintf(text, sizeof text, "CNG status 0x%08lX", static_cast<unsigned long>(status));
  return text;
}

}  // namespace

Status secureRandom(std::span<std::uint8_t> out) {
  if (failureInjected(Primitive::Random)) return injectedFailureError(Primitive::Random);
  for (std::size_t done = 0; done < out.size();) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(out.size() - done, 1 << 20));
    const NTSTATUS status = BCryptGenRandom(nullptr, out.data() + done, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) return fail("no secure random bytes: " + statusText(status));
    done += chunk;
  }
  return {};
}

}  // namespace zarvane::crypt
