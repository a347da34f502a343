// AES-128 (ECB) and AES-256 (CBC) on nettle, linked statically into the
// Windows build (a fat library: it picks the AES instructions where the
// processor has them); CNG's AES is a hundred times slower under wine, where
// this build is tested and measured. nettle's AES functions compute and cannot
// fail; the seam in crypt/fault_injection.h stands in for a failure.
#include <nettle/aes.h>
#include <nettle/cbc.h>

#include <algorithm>

#include "crypt/fault_injection.h"
#include "crypt/primitives.h"

namespace zarvane::crypt {

struct Aes128Ecb::State {
  aes128_ctx context;
};

Aes128Ecb::Aes128Ecb(std::unique_ptr<State> state) : state_(std::move(state)) {}
Aes128Ecb::Aes128Ecb(Aes128Ecb&&) noexcept = default;
Aes128Ecb& Aes128Ecb::operator=(Aes128Ecb&&) noexcept = default;
Aes128Ecb::~Aes128Ecb() = default;

Result<Aes128Ecb> Aes128Ecb::create(const AesKey& key, CipherDirection direction) {
  if (failureInjected(Primitive::AesSetUp)) return injectedFailureError(Primitive::AesSetUp);
  auto state = std::make_unique<State>();
  if (direction == CipherDirection::kEncrypt) {
    aes128_set_encrypt_key(&state->context, key.data());
  } else {
    aes128_set_decrypt_key(&state->context, key.data());
  }
  return Aes128Ecb(std::move(state));
}

Status Aes128Ecb::decryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) {
  if (failureInjected(Primitive::AesEncrypt)) return injectedFailureError(Primitive::AesEncrypt);
  aes128_decrypt(&state_->context, blocks * AES_BLOCK_SIZE, out, in);
  return {};
}

Status Aes128Ecb::encryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) {
  if (failureInjected(Primitive::AesEncrypt)) return injectedFailureError(Primitive::AesEncrypt);
  // ECB: every block on its own, so in and out may be the same buffer.
  aes128_encrypt(&state_->context, blocks * AES_BLOCK_SIZE, out, in);
  return {};
}

struct Aes256Cbc::State {
  aes256_ctx context;
  Direction direction;
};

Aes256Cbc::Aes256Cbc(std::unique_ptr<State> state) : state_(std::move(state)) {}
Aes256Cbc::Aes256Cbc(Aes256Cbc&&) noexcept = default;
Aes256Cbc& Aes256Cbc::operator=(Aes256Cbc&&) noexcept = default;
Aes256Cbc::~Aes256Cbc() = default;

Result<Aes256Cbc> Aes256Cbc::create(const Aes256Key& key, Direction direction) {
  if (failureInjected(Primitive::Aes256SetUp)) return injectedFailureError(Primitive::Aes256SetUp);
  auto state = std::make_unique<State>();
  state->direction = direction;
  if (direction == Direction::kEncrypt) {
    aes256_set_encrypt_key(&state->context, key.data());
  } else {
    aes256_set_decrypt_key(&state->context, key.data());
  }
  return Aes256Cbc(std::move(state));
}

namespace {

// cbc_decrypt's view of the block decryption.
void decryptBlocks(const void* context, std::size_t length, std::uint8_t* out, const std::uint8_t* in) {
  aes256_decrypt(static_cast<const aes256_ctx*>(context), length, out, in);
}

}  // namespace

Status Aes256Cbc::run(const AesIv& iv, const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) {
  if (failureInjected(Primitive::Aes256Cbc)) return injectedFailureError(Primitive::Aes256Cbc);
  std::uint8_t chain[AES_BLOCK_SIZE];  // nettle moves the chain along in it
  std::copy(iv.begin(), iv.end(), chain);
  if (state_->direction == Direction::kEncrypt) {
    cbc_aes256_encrypt(&state_->context, chain, blocks * AES_BLOCK_SIZE, out, in);
  } else {
    cbc_decrypt(&state_->context, &decryptBlocks, AES_BLOCK_SIZE, chain, blocks * AES_BLOCK_SIZE, out, in);
  }
  return {};
}

}  // namespace zarvane::crypt
