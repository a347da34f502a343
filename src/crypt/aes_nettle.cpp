// AES-128 on nettle, linked statically into the Windows build (a fat library:
// it picks the AES instructions where the processor has them); CNG's ECB is a
// hundred times slower under wine, where this build is tested and measured.
// nettle's AES functions compute and cannot fail; the seam in
// crypt/fault_injection.h stands in for a failure.
#include <nettle/aes.h>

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

Result<Aes128Ecb> Aes128Ecb::create(const AesKey& key) {
  if (failureInjected(Primitive::AesSetUp)) return injectedFailureError(Primitive::AesSetUp);
  auto state = std::make_unique<State>();
  aes128_set_encrypt_key(&state->context, key.data());
  return Aes128Ecb(std::move(state));
}

Status Aes128Ecb::encryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) {
  if (failureInjected(Primitive::AesEncrypt)) return injectedFailureError(Primitive::AesEncrypt);
  // ECB: every block on its own, so in and out may be the same buffer.
  aes128_encrypt(&state_->context, blocks * AES_BLOCK_SIZE, out, in);
  return {};
}

}  // namespace zarvane::crypt
