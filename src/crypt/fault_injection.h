// Test seam: makes one crypto primitive fail on demand, so that a test can show
// that a failing primitive fails the file (no output, a message) rather than
// writing a wrongly encrypted one. The program itself never injects a failure.
//
// The backends look at the seam once per call that can fail: per set-up, per
// encryptBlocks or CBC run, per hash or HMAC update or finish, per random draw;
// never per block hashed by digestOfBlock, so the key derivations' loops do not
// pay.
#pragma once

#include <atomic>
#include <string>

#include "base/error.h"
#include "crypt/primitives.h"

namespace zarvane::crypt {

// AesSetUp and AesEncrypt stand for AES in ECB mode, Aes256SetUp and Aes256Cbc
// for AES in CBC mode, whatever the key's size; Sha512 for all of SHA-2, and
// HmacSha512 for HMAC on any hash.
enum class Primitive { AesSetUp, AesEncrypt, Sha1, Random, Aes256SetUp, Aes256Cbc, Sha512, HmacSha512 };

// While one lives, every call of its primitive fails, in any thread. One at a
// time per process; tests only.
class InjectedFailure {
 public:
  explicit InjectedFailure(Primitive primitive);
  ~InjectedFailure();
  InjectedFailure(const InjectedFailure&) = delete;
  InjectedFailure& operator=(const InjectedFailure&) = delete;
};

namespace detail {
inline constexpr int kNoInjectedFailure = -1;
inline std::atomic<int> injectedFailure{kNoInjectedFailure};
}  // namespace detail

// For the backends.
inline bool failureInjected(Primitive primitive) {
  return detail::injectedFailure.load(std::memory_order_relaxed) == static_cast<int>(primitive);
}

// The failure that stands for a hash of that algorithm.
inline Primitive hashPrimitive(HashAlgorithm algorithm) {
  return algorithm == HashAlgorithm::kSha1 ? Primitive::Sha1 : Primitive::Sha512;
}

// The error the backend returns instead of calling the primitive.
std::unexpected<Error> injectedFailureError(Primitive primitive);

}  // namespace zarvane::crypt
