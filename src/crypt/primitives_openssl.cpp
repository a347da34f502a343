// The primitives on OpenSSL's libcrypto.
//
// SHA-1 and SHA-512 use the low-level SHA_CTX and SHA512_CTX, which OpenSSL 3
// deprecates: the key derivations hash 50,000 or 100,000 one-block messages,
// where the set-up of an EVP context per message would cost more than the
// hashing (bench/README.md), and SHA1_Transform and SHA512_Transform give the
// compression function alone.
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

std::string lastOpenSslError() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown error";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

}  // namespace

struct Aes128Ecb::State {
  EVP_CIPHER_CTX* context = nullptr;
  ~State() { EVP_CIPHER_CTX_free(context); }
};

Aes128Ecb::Aes128Ecb(std::unique_ptr<State> state) : state_(std::move(state)) {}
Aes128Ecb::Aes128Ecb(Aes128Ecb&&) noexcept = default;
Aes128Ecb& Aes128Ecb::operator=(Aes128Ecb&&) noexcept = default;
Aes128Ecb::~Aes128Ecb() = default;

Result<Aes128Ecb> Aes128Ecb::create(const AesKey& key, CipherDirection direction) {
  if (failureInjected(Primitive::AesSetUp)) return injectedFailureError(Primitive::AesSetUp);
  auto state = std::make_unique<State>();
  state->context = EVP_CIPHER_CTX_new();
  const int encrypt = direction == CipherDirection::kEncrypt ? 1 : 0;
  if (state->context == nullptr ||
      EVP_CipherInit_ex(state->context, EVP_aes_128_ecb(), nullptr, key.data(), nullptr, encrypt) != 1 ||
      EVP_CIPHER_CTX_set_padding(state->context, 0) != 1) {
    return fail("AES-128 unavailable: " + lastOpenSslError());
  }
  return Aes128Ecb(std::move(state));
}

Status Aes128Ecb::encryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) {
  if (failureInjected(Primitive::AesEncrypt)) return injectedFailureError(Primitive::AesEncrypt);
  return decryptBlocks(in, out, blocks);  // the context knows its direction
}

Status Aes128Ecb::decryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) {
  if (failureInjected(Primitive::AesEncrypt)) return injectedFailureError(Primitive::AesEncrypt);
  // EVP_CipherUpdate counts in int; ECB without padding keeps no state between
  // calls, so chunks of whole blocks give the same bytes as one call.
  constexpr std::size_t kMaxChunkBlocks = (INT_MAX / 16) & ~std::size_t{0xFFFF};
  while (blocks > 0) {
    const std::size_t chunk = std::min(blocks, kMaxChunkBlocks);
    const int bytes = static_cast<int>(chunk * 16);
    int written = 0;
    if (EVP_CipherUpdate(state_->context, out, &written, in, bytes) != 1 || written != bytes) {
      return fail("AES-128 failed: " + lastOpenSslError());
    }
    in += chunk * 16;
    out += chunk * 16;
    blocks -= chunk;
  }
  return {};
}

struct Aes256Cbc::State {
  EVP_CIPHER_CTX* context = nullptr;
  ~State() { EVP_CIPHER_CTX_free(context); }
};

Aes256Cbc::Aes256Cbc(std::unique_ptr<State> state) : state_(std::move(state)) {}
Aes256Cbc::Aes256Cbc(Aes256Cbc&&) noexcept = default;
Aes256Cbc& Aes256Cbc::operator=(Aes256Cbc&&) noexcept = default;
Aes256Cbc::~Aes256Cbc() = default;

Result<Aes256Cbc> Aes256Cbc::create(const Aes256Key& key, Direction direction) {
  if (failureInjected(Primitive::Aes256SetUp)) return injectedFailureError(Primitive::Aes256SetUp);
  auto state = std::make_unique<State>();
  state->context = EVP_CIPHER_CTX_new();
  const int encrypt = direction == Direction::kEncrypt ? 1 : 0;
  if (state->context == nullptr ||
      EVP_CipherInit_ex(state->context, EVP_aes_256_cbc(), nullptr, key.data(), nullptr, encrypt) != 1 ||
      EVP_CIPHER_CTX_set_padding(state->context, 0) != 1) {
    return fail("AES-256 unavailable: " + lastOpenSslError());
  }
  return Aes256Cbc(std::move(state));
}

Status Aes256Cbc::run(const AesIv& iv, const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) {
  if (failureInjected(Primitive::Aes256Cbc)) return injectedFailureError(Primitive::Aes256Cbc);
  // A new IV on the same key schedule; the chain then runs across the chunks.
  if (EVP_CipherInit_ex(state_->context, nullptr, nullptr, nullptr, iv.data(), -1) != 1) {
    return fail("AES-256-CBC failed: " + lastOpenSslError());
  }
  constexpr std::size_t kMaxChunkBlocks = (INT_MAX / 16) & ~std::size_t{0xFFFF};
  while (blocks > 0) {
    const std::size_t chunk = std::min(blocks, kMaxChunkBlocks);
    const int bytes = static_cast<int>(chunk * 16);
    int written = 0;
    // Without padding, CBC in either direction returns every block it is given.
    if (EVP_CipherUpdate(state_->context, out, &written, in, bytes) != 1 || written != bytes) {
      return fail("AES-256-CBC failed: " + lastOpenSslError());
    }
    in += chunk * 16;
    out += chunk * 16;
    blocks -= chunk;
  }
  return {};
}

struct Sha1::State {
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
  state->context = state->initial;
  return Sha1(std::move(state));
}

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
  state_->context = state_->initial;
  return digest;
}

Sha1Digest Sha1::digestOfBlock(const Sha1Block& block) const {
  SHA_CTX context = state_->initial;
  SHA1_Transform(&context, block.data());
  const std::uint32_t state[5] = {context.h0, context.h1, context.h2, context.h3, context.h4};
  return sha1DigestOfState(state);
}

struct Sha512::State {
  SHA512_CTX context;
  SHA512_CTX initial;  // as SHA512_Init left it: the starting point of digestOfBlock
};

Sha512::Sha512(std::unique_ptr<State> state) : state_(std::move(state)) {}
Sha512::Sha512(Sha512&&) noexcept = default;
Sha512& Sha512::operator=(Sha512&&) noexcept = default;
Sha512::~Sha512() = default;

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
  state_->context = state_->initial;
  return digest;
}

Sha512Digest Sha512::digestOfBlock(const Sha512Block& block) const {
  SHA512_CTX context = state_->initial;
  SHA512_Transform(&context, block.data());
  const std::uint64_t state[8] = {context.h[0], context.h[1], context.h[2], context.h[3],
                                  context.h[4], context.h[5], context.h[6], context.h[7]};
  return sha512DigestOfState(state);
}

struct HmacSha512::State {
  EVP_MAC* mac = nullptr;
  EVP_MAC_CTX* context = nullptr;
  ~State() {
    EVP_MAC_CTX_free(context);
    EVP_MAC_free(mac);
  }
};

HmacSha512::HmacSha512(std::unique_ptr<State> state) : state_(std::move(state)) {}
HmacSha512::HmacSha512(HmacSha512&&) noexcept = default;
HmacSha512& HmacSha512::operator=(HmacSha512&&) noexcept = default;
HmacSha512::~HmacSha512() = default;

Result<HmacSha512> HmacSha512::create(std::span<const std::uint8_t> key) {
  if (failureInjected(Primitive::HmacSha512)) return injectedFailureError(Primitive::HmacSha512);
  auto state = std::make_unique<State>();
  char digest[] = "SHA512";
  const OSSL_PARAM parameters[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                   OSSL_PARAM_construct_end()};
  state->mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (state->mac == nullptr || (state->context = EVP_MAC_CTX_new(state->mac)) == nullptr ||
      EVP_MAC_init(state->context, key.data(), key.size(), parameters) != 1) {
    return fail("HMAC-SHA-512 unavailable: " + lastOpenSslError());
  }
  return HmacSha512(std::move(state));
}

Status HmacSha512::update(std::span<const std::uint8_t> data) {
  if (failureInjected(Primitive::HmacSha512)) return injectedFailureError(Primitive::HmacSha512);
  if (EVP_MAC_update(state_->context, data.data(), data.size()) != 1) {
    return fail("HMAC-SHA-512 failed: " + lastOpenSslError());
  }
  return {};
}

Result<Sha512Digest> HmacSha512::finish() {
  if (failureInjected(Primitive::HmacSha512)) return injectedFailureError(Primitive::HmacSha512);
  Sha512Digest digest;
  std::size_t length = 0;
  if (EVP_MAC_final(state_->context, digest.data(), &length, digest.size()) != 1 || length != digest.size()) {
    return fail("HMAC-SHA-512 failed: " + lastOpenSslError());
  }
  return digest;
}

Status secureRandom(std::span<std::uint8_t> out) {
  if (failureInjected(Primitive::Random)) return injectedFailureError(Primitive::Random);
  // RAND_bytes takes an int count; callers draw a few bytes at a time.
  for (std::size_t done = 0; done < out.size();) {
    const std::size_t chunk = std::min<std::size_t>(out.size() - done, 1 << 20);
    if (RAND_bytes(out.data() + done, static_cast<int>(chunk)) != 1) {
      return fail("no secure random bytes: " + lastOpenSslError());
    }
    done += chunk;
  }
  return {};
}

}  // namespace zarvane::crypt
