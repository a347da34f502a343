// The cryptographic primitives the encryption needs, behind one interface:
// OpenSSL's libcrypto on Linux, the system's CNG (bcrypt) on Windows. Setting up
// a backend object can fail (a missing provider); once created, it cannot.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "base/error.h"

namespace zarvane::crypt {

using Sha1Digest = std::array<std::uint8_t, 20>;
using AesKey = std::array<std::uint8_t, 16>;

// AES-128 encryption of independent 16-byte blocks (ECB: no IV, no chaining).
class Aes128Ecb {
 public:
  static Result<Aes128Ecb> create(const AesKey& key);
  Aes128Ecb(Aes128Ecb&&) noexcept;
  Aes128Ecb& operator=(Aes128Ecb&&) noexcept;
  ~Aes128Ecb();

  // in and out hold blocks * 16 bytes; they may be the same buffer, but must not
  // overlap otherwise. One call over a large buffer lets the backend pipeline.
  void encryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks);

 private:
  struct State;
  explicit Aes128Ecb(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// SHA-1 with a reusable context: the key derivation hashes 50,000 short messages,
// where a per-call set-up would cost more than the hashing.
class Sha1 {
 public:
  static Result<Sha1> create();
  Sha1(Sha1&&) noexcept;
  Sha1& operator=(Sha1&&) noexcept;
  ~Sha1();

  void update(std::span<const std::uint8_t> data);
  // Returns the digest of everything since creation or the last finish, and
  // starts afresh.
  Sha1Digest finish();

 private:
  struct State;
  explicit Sha1(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Fills out from the system's cryptographically secure random source.
Status secureRandom(std::span<std::uint8_t> out);

}  // namespace zarvane::crypt
