// Any of the hashes, and HMAC on them, on nettle, linked statically into the
// Windows build, through nettle's descriptions of its hashes (one code path
// for the four). nettle's hash functions compute and cannot fail; the seam in
// crypt/fault_injection.h stands in for a failure.
#include <nettle/hmac.h>
#include <nettle/nettle-meta.h>
#include <nettle/sha1.h>
#include <nettle/sha2.h>

#include <algorithm>

#include "crypt/fault_injection.h"
#include "crypt/primitives.h"

namespace zarvane::crypt {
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

}  // namespace zarvane::crypt
