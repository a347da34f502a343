// SHA-1 on nettle, linked statically into the Windows build (a fat library:
// it picks the SHA instructions where the processor has them). nettle's SHA-1
// functions compute and cannot fail; the seam in crypt/fault_injection.h
// stands in for a failure.
#include <nettle/sha1.h>

#include <algorithm>

#include "crypt/fault_injection.h"
#include "crypt/primitives.h"

namespace zarvane::crypt {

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

}  // namespace zarvane::crypt
