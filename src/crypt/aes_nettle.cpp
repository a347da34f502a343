// AES under 128-, 192- and 256-bit keys, in ECB and CBC mode, on nettle, linked
// statically into the Windows build (a fat library: it picks the AES
// instructions where the processor has them); CNG's AES is a hundred times
// slower under wine, where this build is tested and measured. nettle's AES
// functions compute and cannot fail; the seam in crypt/fault_injection.h
// stands in for a failure.
#include <nettle/aes.h>
#include <nettle/cbc.h>

#include <algorithm>
#include <string>

#include "crypt/fault_injection.h"
#include "crypt/primitives.h"

namespace zarvane::crypt {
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

}  // namespace zarvane::crypt
