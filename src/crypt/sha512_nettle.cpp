// SHA-512 on nettle, linked statically into the Windows build. nettle's hash
// functions compute and cannot fail; the seam in crypt/fault_injection.h
// stands in for a failure.
#include <nettle/sha2.h>

#include <algorithm>

#include "crypt/fault_injection.h"
#include "crypt/primitives.h"

namespace zarvane::crypt {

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

}  // namespace zarvane::crypt
