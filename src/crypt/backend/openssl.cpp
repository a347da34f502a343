// The primitives on OpenSSL's libcrypto.
//
// The hashes use the low-level SHA_CTX, SHA256_CTX and SHA512_CTX, which
// OpenSSL 3 deprecates: the key derivations hash 50,000 or 100,000 one-block
// messages, where the set-up of an EVP context per message would cost more than
// the hashing (bench/README.md), and SHA1_Transform and SHA512_Transform give
// the compression function alone.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <climits>
#include <string>

#include "crypt/fault_injection.h"
#include "crypt/primitives.h"

namespace zarvane::crypt {
namespace {

// Takes the oldest entry of the library's error queue as the cause and drops the rest, so that a
// later failure does not report a stale one. An empty queue gives "unknown error", as when
// runBlocks itself finds the byte count wrong.
std::string lastOpenSslError() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown error";
  char text[256];
  // ERR_error_string_n cuts a longer text to the buffer and still terminates it.
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

}  // namespace

namespace {

// The EVP cipher of AES under a key of `bytes` bytes; nothing for another length.
const EVP_CIPHER* aesCipher(std::size_t bytes, bool chained) {
  switch (bytes) {
    case 16: return chained ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
    case 24: return chained ? EVP_aes_192_cbc() : EVP_aes_192_ecb();
    case 32: return chained ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
    default: return nullptr;
  }
}

// A key of 32 bytes gives "AES-256".
std::string aesName(std::size_t keyBytes) { return "AES-" + std::to_string(keyBytes * 8); }

// An AES context without padding, for one key and one direction.
struct EvpAes {
  // Owned by this object and null until start; EVP_CIPHER_CTX_free accepts null, so the destructor
  // also covers a start that stopped early.
  EVP_CIPHER_CTX* context = nullptr;
  std::size_t keyBytes = 0;
  EvpAes() = default;
  // A copy would hold the same context and free it a second time.
  EvpAes(const EvpAes&) = delete;
  EvpAes& operator=(const EvpAes&) = delete;
  ~EvpAes() { EVP_CIPHER_CTX_free(context); }

  // To be called once per object, since it overwrites the context pointer. The key and direction
  // are fixed here; no IV is set, because AesCbc::run brings one for each chain.
  Status start(std::span<const std::uint8_t> key, bool chained, CipherDirection direction) {
    const EVP_CIPHER* cipher = aesCipher(key.size(), chained);
    // Null must stop here: EVP_CipherInit_ex reads a null cipher as "keep the one already set".
    if (cipher == nullptr) return fail("AES: a key of " + std::to_string(key.size()) + " bytes");
    keyBytes = key.size();
    context = EVP_CIPHER_CTX_new();
    const int encrypt = direction == CipherDirection::kEncrypt ? 1 : 0;
    // Padding is turned off after the context has its cipher. Left on, a decrypting context would
    // hold back its last block, and runBlocks would see fewer bytes written than given.
    if (context == nullptr || EVP_CipherInit_ex(context, cipher, nullptr, key.data(), nullptr, encrypt) != 1 ||
        EVP_CIPHER_CTX_set_padding(context, 0) != 1) {
      return fail(aesName(keyBytes) + " unavailable: " + lastOpenSslError());
    }
    return {};
  }
};

// Runs whole blocks through the context. EVP_CipherUpdate counts in int;
// without padding every block given comes back, and a chain runs on across
// the chunks.
Status runBlocks(EVP_CIPHER_CTX* context, const std::uint8_t* in, std::uint8_t* out, std::size_t blocks,
                 std::size_t keyBytes) {
  // The largest block count whose bytes fit an int, rounded down to a multiple of 65,536 blocks.
  // With a 32-bit int, 134,217,727 becomes 134,152,192 blocks, or 2,146,435,072 bytes, just under
  // INT_MAX. Zero blocks skip the loop and succeed.
  constexpr std::size_t kMaxChunkBlocks = (INT_MAX / 16) & ~std::size_t{0xFFFF};
  while (blocks > 0) {
    const std::size_t chunk = std::min(blocks, kMaxChunkBlocks);
    const int bytes = static_cast<int>(chunk * 16);
    int written = 0;
    // A short count is a failure even when the library reports success, because the pointers below
    // advance by the full chunk.
    if (EVP_CipherUpdate(context, out, &written, in, bytes) != 1 || written != bytes) {
      return fail(aesName(keyBytes) + " failed: " + lastOpenSslError());
    }
    in += chunk * 16;
    out += chunk * 16;
    blocks -= chunk;
  }
  return {};
}

}  // namespace

// State is completed only in this file, so the constructor, moves and destructor that handle its
// unique_ptr are defined after it. A moved-from object has no state left and can only be assigned
// to or destroyed.
struct AesEcb::State : EvpAes {};

AesEcb::AesEcb(std::unique_ptr<State> state) : state_(std::move(state)) {}
AesEcb::AesEcb(AesEcb&&) noexcept = default;
AesEcb& AesEcb::operator=(AesEcb&&) noexcept = default;
AesEcb::~AesEcb() = default;

// Accepts keys of 16, 24 or 32 bytes; start refuses other lengths. The direction chosen here holds
// for the object's life.
Result<AesEcb> AesEcb::create(std::span<const std::uint8_t> key, CipherDirection direction) {
  if (failureInjected(Primitive::AesSetUp)) return injectedFailureError(Primitive::AesSetUp);
  auto state = std::make_unique<State>();
  if (auto started = state->start(key, false, direction); !started) return fail(started.error());
  return AesEcb(std::move(state));
}

// Both names run the same code, so on an object created for decryption this call decrypts.
Status AesEcb::encryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) {
  return decryptBlocks(in, out, blocks);  // the context knows its direction
}

Status AesEcb::decryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) {
  // Since encryptBlocks ends up here too, this one injection point covers both directions.
  if (failureInjected(Primitive::AesEncrypt)) return injectedFailureError(Primitive::AesEncrypt);
  return runBlocks(state_->context, in, out, blocks, state_->keyBytes);
}

struct AesCbc::State : EvpAes {};

AesCbc::AesCbc(std::unique_ptr<State> state) : state_(std::move(state)) {}
AesCbc::AesCbc(AesCbc&&) noexcept = default;
AesCbc& AesCbc::operator=(AesCbc&&) noexcept = default;
AesCbc::~AesCbc() = default;

// The key may have 16, 24 or 32 bytes here too, whatever the injection point's name suggests. The
// object has no IV yet; run must supply it.
Result<AesCbc> AesCbc::create(std::span<const std::uint8_t> key, Direction direction) {
  if (failureInjected(Primitive::Aes256SetUp)) return injectedFailureError(Primitive::Aes256SetUp);
  auto state = std::make_unique<State>();
  if (auto started = state->start(key, true, direction); !started) return fail(started.error());
  return AesCbc(std::move(state));
}

// Each call starts a new chain from iv, so a message split over two calls needs the last
// ciphertext block of the first as the IV of the second. The direction stays as created: the -1
// below means "unchanged", as the null cipher and key do.
Status AesCbc::run(const AesIv& iv, const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) {
  if (failureInjected(Primitive::Aes256Cbc)) return injectedFailureError(Primitive::Aes256Cbc);
  // A new IV on the same key schedule; the chain then runs across the chunks.
  if (EVP_CipherInit_ex(state_->context, nullptr, nullptr, nullptr, iv.data(), -1) != 1) {
    return fail(aesName(state_->keyBytes) + "-CBC failed: " + lastOpenSslError());
  }
  return runBlocks(state_->context, in, out, blocks, state_->keyBytes);
}

struct Sha1::State {
  // The message in progress, fed by update and put back to initial by finish.
  SHA_CTX context;
  SHA_CTX initial;  // as SHA1_Init left it: the starting point of digestOfBlock
};

Sha1::Sha1(std::unique_ptr<State> state) : state_(std::move(state)) {}
Sha1::Sha1(Sha1&&) noexcept = default;
Sha1& Sha1::operator=(Sha1&&) noexcept = default;
Sha1::~Sha1() = default;

Result<Sha1> Sha1::create() {
  if (failureInjected(Primitive::Sha1)) return injectedFailureError(Primitive::Sha1);
  auto state = std::make_unique<State>();
  if (SHA1_Init(&state->initial) != 1) return fail("SHA-1 unavailable: " + lastOpenSslError());
  // Copying the plain struct stands in for another SHA1_Init, here and wherever a message starts
  // over.
  state->context = state->initial;
  return Sha1(std::move(state));
}

// Pieces may be cut anywhere; the digest is that of their concatenation since the last finish.
Status Sha1::update(std::span<const std::uint8_t> data) {
  if (failureInjected(Primitive::Sha1)) return injectedFailureError(Primitive::Sha1);
  if (SHA1_Update(&state_->context, data.data(), data.size()) != 1) {
    return fail("SHA-1 failed: " + lastOpenSslError());
  }
  return {};
}

Result<Sha1Digest> Sha1::finish() {
  if (failureInjected(Primitive::Sha1)) return injectedFailureError(Primitive::Sha1);
  Sha1Digest digest;
  if (SHA1_Final(digest.data(), &state_->context) != 1) return fail("SHA-1 failed: " + lastOpenSslError());
  // A finalised context cannot take more data. Restoring the initial one lets the same object hash
  // the next message without an allocation.
  state_->context = state_->initial;
  return digest;
}

// Runs the compression function once, with no padding step. The block must therefore already hold
// the message, the 0x80 byte, zeros and the bit length: for a message of 20 bytes, 0x80 is byte 20
// and the last 8 bytes hold 160. The work is done on a local copy, so a message in progress is not
// disturbed.
Sha1Digest Sha1::digestOfBlock(const Sha1Block& block) const {
  SHA_CTX context = state_->initial;
  SHA1_Transform(&context, block.data());
  // The chaining words are native integers; sha1DigestOfState makes the digest from them.
  const std::uint32_t state[5] = {context.h0, context.h1, context.h2, context.h3, context.h4};
  return sha1DigestOfState(state);
}

struct Sha512::State {
  // Used as in Sha1::State: update feeds it, finish puts it back to initial.
  SHA512_CTX context;
  SHA512_CTX initial;  // as SHA512_Init left it: the starting point of digestOfBlock
};

Sha512::Sha512(std::unique_ptr<State> state) : state_(std::move(state)) {}
Sha512::Sha512(Sha512&&) noexcept = default;
Sha512& Sha512::operator=(Sha512&&) noexcept = default;
Sha512::~Sha512() = default;

// Fills initial once; the later starts are struct copies that cannot fail.
Result<Sha512> Sha512::create() {
  if (failureInjected(Primitive::Sha512)) return injectedFailureError(Primitive::Sha512);
  auto state = std::make_unique<State>();
  if (SHA512_Init(&state->initial) != 1) return fail("SHA-512 unavailable: " + lastOpenSslError());
  state->context = state->initial;
  return Sha512(std::move(state));
}

Status Sha512::update(std::span<const std::uint8_t> data) {
  if (failureInjected(Primitive::Sha512)) return injectedFailureError(Primitive::Sha512);
  if (SHA512_Update(&state_->context, data.data(), data.size()) != 1) {
    return fail("SHA-512 failed: " + lastOpenSslError());
  }
  return {};
}

Result<Sha512Digest> Sha512::finish() {
  if (failureInjected(Primitive::Sha512)) return injectedFailureError(Primitive::Sha512);
  Sha512Digest digest;
  if (SHA512_Final(digest.data(), &state_->context) != 1) return fail("SHA-512 failed: " + lastOpenSslError());
  // Ready for the next message, as in Sha1::finish.
  state_->context = state_->initial;
  return digest;
}

// The counterpart of Sha1::digestOfBlock, on a block of 128 bytes whose padding the caller has
// written. For a message of 68 bytes, 0x80 is byte 68 and the last 16 bytes hold the bit length,
// 544.
Sha512Digest Sha512::digestOfBlock(const Sha512Block& block) const {
  SHA512_CTX context = state_->initial;
  SHA512_Transform(&context, block.data());
  const std::uint64_t state[8] = {context.h[0], context.h[1], context.h[2], context.h[3],
                                  context.h[4], context.h[5], context.h[6], context.h[7]};
  return sha512DigestOfState(state);
}

namespace {

// The names serve the error texts and also reach OpenSSL as the digest parameter in Hmac::create,
// so they must stay names that the library knows.
const char* digestName(HashAlgorithm algorithm) {
  switch (algorithm) {
    case HashAlgorithm::kSha1: return "SHA1";
    case HashAlgorithm::kSha256: return "SHA256";
    case HashAlgorithm::kSha384: return "SHA384";
    case HashAlgorithm::kSha512: return "SHA512";
  }
  // Reached only by a value outside the enumeration.
  return "";
}

}  // namespace

// The low-level contexts, as for Sha1 and Sha512: no allocation per message,
// for the derivations' many short ones. SHA-384 runs on SHA-512's context.
struct Hash::State {
  // Decides which member of the union is in use, so it must be set before start and not change
  // afterwards.
  HashAlgorithm algorithm;
  union {
    SHA_CTX sha1;
    SHA256_CTX sha256;
    SHA512_CTX sha512;
  } context;

  // Begins a new message: create calls it first, and finish calls it again after each digest. A
  // value outside the enumeration gives false.
  bool start() {
    switch (algorithm) {
      case HashAlgorithm::kSha1: return SHA1_Init(&context.sha1) == 1;
      case HashAlgorithm::kSha256: return SHA256_Init(&context.sha256) == 1;
      // The same context type as SHA-512, with SHA-384's own starting values and digest length.
      case HashAlgorithm::kSha384: return SHA384_Init(&context.sha512) == 1;
      case HashAlgorithm::kSha512: return SHA512_Init(&context.sha512) == 1;
    }
    return false;
  }
};

Hash::Hash(std::unique_ptr<State> state) : state_(std::move(state)) {}
Hash::Hash(Hash&&) noexcept = default;
Hash& Hash::operator=(Hash&&) noexcept = default;
Hash::~Hash() = default;

Result<Hash> Hash::create(HashAlgorithm algorithm) {
  if (failureInjected(hashPrimitive(algorithm))) return injectedFailureError(hashPrimitive(algorithm));
  auto state = std::make_unique<State>();
  // Must come before start, which switches on it.
  state->algorithm = algorithm;
  if (!state->start()) return fail(std::string(digestName(algorithm)) + " unavailable: " + lastOpenSslError());
  return Hash(std::move(state));
}

HashAlgorithm Hash::algorithm() const { return state_->algorithm; }

Status Hash::update(std::span<const std::uint8_t> data) {
  const HashAlgorithm algorithm = state_->algorithm;
  if (failureInjected(hashPrimitive(algorithm))) return injectedFailureError(hashPrimitive(algorithm));
  // Stays 0 if no case matches, which the check below reports as a failure.
  int done = 0;
  switch (algorithm) {
    case HashAlgorithm::kSha1: done = SHA1_Update(&state_->context.sha1, data.data(), data.size()); break;
    case HashAlgorithm::kSha256: done = SHA256_Update(&state_->context.sha256, data.data(), data.size()); break;
    case HashAlgorithm::kSha384: done = SHA384_Update(&state_->context.sha512, data.data(), data.size()); break;
    case HashAlgorithm::kSha512: done = SHA512_Update(&state_->context.sha512, data.data(), data.size()); break;
  }
  if (done != 1) return fail(std::string(digestName(algorithm)) + " failed: " + lastOpenSslError());
  return {};
}

Result<Digest> Hash::finish() {
  const HashAlgorithm algorithm = state_->algorithm;
  if (failureInjected(hashPrimitive(algorithm))) return injectedFailureError(hashPrimitive(algorithm));
  Digest digest;
  // The finals write a different number of bytes into the same array, 20 for SHA-1 and 64 for
  // SHA-512; size tells how many of them count.
  digest.size = digestSize(algorithm);
  int done = 0;
  switch (algorithm) {
    case HashAlgorithm::kSha1: done = SHA1_Final(digest.bytes.data(), &state_->context.sha1); break;
    case HashAlgorithm::kSha256: done = SHA256_Final(digest.bytes.data(), &state_->context.sha256); break;
    case HashAlgorithm::kSha384: done = SHA384_Final(digest.bytes.data(), &state_->context.sha512); break;
    case HashAlgorithm::kSha512: done = SHA512_Final(digest.bytes.data(), &state_->context.sha512); break;
  }
  // The context is set up again only after a successful final, and a failure of that set-up fails
  // the call as well, so a returned digest means the object is ready for another message.
  if (done != 1 || !state_->start()) {
    return fail(std::string(digestName(algorithm)) + " failed: " + lastOpenSslError());
  }
  return digest;
}

struct Hmac::State {
  HashAlgorithm algorithm;
  EVP_MAC* mac = nullptr;
  EVP_MAC_CTX* context = nullptr;
  // Both frees accept null, so a create that stops halfway still releases what it had obtained.
  ~State() {
    EVP_MAC_CTX_free(context);
    EVP_MAC_free(mac);
  }
};

Hmac::Hmac(std::unique_ptr<State> state) : state_(std::move(state)) {}
Hmac::Hmac(Hmac&&) noexcept = default;
Hmac& Hmac::operator=(Hmac&&) noexcept = default;
Hmac::~Hmac() = default;

Result<Hmac> Hmac::create(HashAlgorithm algorithm, std::span<const std::uint8_t> key) {
  // The HMAC methods share this injection point for every algorithm, not only SHA-512.
  if (failureInjected(Primitive::HmacSha512)) return injectedFailureError(Primitive::HmacSha512);
  auto state = std::make_unique<State>();
  state->algorithm = algorithm;
  // A mutable copy, because OSSL_PARAM_construct_utf8_string takes a char pointer; the length 0
  // tells it to measure the string itself. The copy must outlive EVP_MAC_init, which reads it
  // through the parameters.
  std::string digest = digestName(algorithm);
  const OSSL_PARAM parameters[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest.data(), 0),
                                   OSSL_PARAM_construct_end()};
  state->mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (state->mac != nullptr) state->context = EVP_MAC_CTX_new(state->mac);
  // The tests run in order, so EVP_MAC_init is reached only with a context in hand.
  if (state->mac == nullptr || state->context == nullptr ||
      EVP_MAC_init(state->context, key.data(), key.size(), parameters) != 1) {
    return fail("HMAC-" + digest + " unavailable: " + lastOpenSslError());
  }
  return Hmac(std::move(state));
}

Status Hmac::update(std::span<const std::uint8_t> data) {
  if (failureInjected(Primitive::HmacSha512)) return injectedFailureError(Primitive::HmacSha512);
  if (EVP_MAC_update(state_->context, data.data(), data.size()) != 1) {
    return fail(std::string("HMAC-") + digestName(state_->algorithm) + " failed: " + lastOpenSslError());
  }
  return {};
}

// Unlike Hash::finish, this does not start over: one object authenticates one message.
Result<Digest> Hmac::finish() {
  if (failureInjected(Primitive::HmacSha512)) return injectedFailureError(Primitive::HmacSha512);
  Digest digest;
  digest.size = digestSize(state_->algorithm);
  std::size_t length = 0;
  // The library's length is compared with the algorithm's digest size, so the size already set is
  // known to be right.
  if (EVP_MAC_final(state_->context, digest.bytes.data(), &length, digest.bytes.size()) != 1 || length != digest.size) {
    return fail(std::string("HMAC-") + digestName(state_->algorithm) + " failed: " + lastOpenSslError());
  }
  return digest;
}

// Fills the whole span or fails. After a failure, earlier chunks may already be written, so the
// content must not be used. An empty span succeeds without a call.
Status secureRandom(std::span<std::uint8_t> out) {
  if (failureInjected(Primitive::Random)) return injectedFailureError(Primitive::Random);
  // RAND_bytes takes an int count; callers draw a few bytes at a time.
  for (std::size_t done = 0; done < out.size();) {
    // At most 1 MiB at a time, which fits an int: 2,500,000 bytes are drawn as 1,048,576 twice and
    // then 402,848.
    const std::size_t chunk = std::min<std::size_t>(out.size() - done, 1 << 20);
    if (RAND_bytes(out.data() + done, static_cast<int>(chunk)) != 1) {
      return fail("no secure random bytes: " + lastOpenSslError());
    }
    done += chunk;
  }
  return {};
}

}  // namespace zarvane::crypt
