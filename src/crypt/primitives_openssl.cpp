// The primitives on OpenSSL's libcrypto.
//
// SHA-1 uses the low-level SHA1_CTX, which OpenSSL 3 deprecates: the key
// derivation hashes 50,000 one-block messages, where the set-up of an EVP
// context per message would cost more than the hashing (bench/README.md), and
// SHA1_Transform gives the compression function alone.
#define OPENSSL_SUPPRESS_DEPRECATED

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

Result<Aes128Ecb> Aes128Ecb::create(const AesKey& key) {
  if (failureInjected(Primitive::AesSetUp)) return injectedFailureError(Primitive::AesSetUp);
  auto state = std::make_unique<State>();
  state->context = EVP_CIPHER_CTX_new();
  if (state->context == nullptr ||
      EVP_EncryptInit_ex(state->context, EVP_aes_128_ecb(), nullptr, key.data(), nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(state->context, 0) != 1) {
    return fail("AES-128 unavailable: " + lastOpenSslError());
  }
  return Aes128Ecb(std::move(state));
}

Status Aes128Ecb::encryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) {
  if (failureInjected(Primitive::AesEncrypt)) return injectedFailureError(Primitive::AesEncrypt);
  // EVP_EncryptUpdate counts in int; ECB without padding keeps no state between
  // calls, so chunks of whole blocks give the same bytes as one call.
  constexpr std::size_t kMaxChunkBlocks = (INT_MAX / 16) & ~std::size_t{0xFFFF};
  while (blocks > 0) {
    const std::size_t chunk = std::min(blocks, kMaxChunkBlocks);
    const int bytes = static_cast<int>(chunk * 16);
    int written = 0;
    if (EVP_EncryptUpdate(state_->context, out, &written, in, bytes) != 1 || written != bytes) {
      return fail("AES-128 encryption failed: " + lastOpenSslError());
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
