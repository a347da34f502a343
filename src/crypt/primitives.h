// The cryptographic primitives the encryption and the decryption of encrypted
// sources need, behind one interface with a backend per platform:
//   - Linux: OpenSSL's libcrypto for all of them (primitives_openssl.cpp);
//   - Windows: AES, SHA-1, SHA-2 and HMAC from nettle, linked statically
//     (aes_nettle.cpp, sha1_nettle.cpp, sha512_nettle.cpp, hash_nettle.cpp),
//     and random bytes from the system's CNG (random_cng.cpp): the key
//     derivations hash 50,002 or 100,003 short messages, where a library's
//     compression function costs a fraction of a call into CNG, and CNG's AES
//     is a hundred times slower than nettle's under wine, where this build is
//     tested and measured.
// Every call that can fail returns its result: a failing primitive fails the
// file with a message (which never holds key material). crypt/fault_injection.h
// lets tests make each of them fail.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "base/error.h"

namespace zarvane::crypt {

using Sha1Digest = std::array<std::uint8_t, 20>;
using Sha1Block = std::array<std::uint8_t, 64>;
using AesKey = std::array<std::uint8_t, 16>;
using Sha512Digest = std::array<std::uint8_t, 64>;
using Sha512Block = std::array<std::uint8_t, 128>;
using Aes256Key = std::array<std::uint8_t, 32>;
using AesIv = std::array<std::uint8_t, 16>;

// Which way a cipher object runs; one direction per object.
enum class CipherDirection : std::uint8_t { kEncrypt, kDecrypt };

// AES of independent 16-byte blocks (ECB: no IV, no chaining) under a key of
// 16, 24 or 32 bytes (AES-128, -192, -256), one direction per object:
// encryptBlocks for kEncrypt, decryptBlocks for kDecrypt.
class AesEcb {
 public:
  // Fails for a key of another length.
  static Result<AesEcb> create(std::span<const std::uint8_t> key,
                               CipherDirection direction = CipherDirection::kEncrypt);
  AesEcb(AesEcb&&) noexcept;
  AesEcb& operator=(AesEcb&&) noexcept;
  ~AesEcb();

  // in and out hold blocks * 16 bytes; they may be the same buffer, but must not
  // overlap otherwise. One call over a large buffer lets the backend pipeline.
  // On failure out holds no usable bytes.
  [[nodiscard]] Status encryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks);
  // The same, backwards, on an object made for kDecrypt.
  [[nodiscard]] Status decryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks);

 private:
  struct State;
  explicit AesEcb(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// AES in CBC mode under a key of 16, 24 or 32 bytes, one direction per object.
// Every run starts its chain afresh from the IV it is given, so that
// independent pieces (the package's segments, each with its own IV) share one
// key schedule.
class AesCbc {
 public:
  using Direction = CipherDirection;
  // Fails for a key of another length.
  static Result<AesCbc> create(std::span<const std::uint8_t> key, Direction direction = Direction::kEncrypt);
  AesCbc(AesCbc&&) noexcept;
  AesCbc& operator=(AesCbc&&) noexcept;
  ~AesCbc();

  // in and out hold blocks * 16 bytes; they may be the same buffer, but must not
  // overlap otherwise. On failure out holds no usable bytes.
  [[nodiscard]] Status run(const AesIv& iv, const std::uint8_t* in, std::uint8_t* out, std::size_t blocks);

 private:
  struct State;
  explicit AesCbc(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Whether a key of this many bytes makes an AES key.
constexpr bool isAesKeyLength(std::size_t bytes) { return bytes == 16 || bytes == 24 || bytes == 32; }

// SHA-1 with a reusable context.
class Sha1 {
 public:
  static Result<Sha1> create();
  Sha1(Sha1&&) noexcept;
  Sha1& operator=(Sha1&&) noexcept;
  ~Sha1();

  [[nodiscard]] Status update(std::span<const std::uint8_t> data);
  // The digest of everything since creation or the last finish; starts afresh.
  // After a failed update or finish the message is lost: start again with a new
  // object.
  [[nodiscard]] Result<Sha1Digest> finish();

  // The digest of a message of at most 55 bytes laid out in one block with its
  // padding (padSha1Block): the compression function alone, without a
  // per-message set-up, for the key derivation's 50,000 short messages. Pure
  // computation, so it cannot fail; the message of update and finish is untouched.
  Sha1Digest digestOfBlock(const Sha1Block& block) const;

 private:
  struct State;
  explicit Sha1(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// SHA-512 with a reusable context; the same contract as Sha1.
class Sha512 {
 public:
  static Result<Sha512> create();
  Sha512(Sha512&&) noexcept;
  Sha512& operator=(Sha512&&) noexcept;
  ~Sha512();

  [[nodiscard]] Status update(std::span<const std::uint8_t> data);
  [[nodiscard]] Result<Sha512Digest> finish();

  // The digest of a message of at most 111 bytes laid out in one block with its
  // padding (padSha512Block): the compression function alone, for the Agile key
  // derivation's 100,000 short messages. Pure computation, so it cannot fail.
  Sha512Digest digestOfBlock(const Sha512Block& block) const;

 private:
  struct State;
  explicit Sha512(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The hashes Agile Encryption may name; Standard Encryption's is SHA-1.
enum class HashAlgorithm : std::uint8_t { kSha1, kSha256, kSha384, kSha512 };

constexpr std::size_t digestSize(HashAlgorithm algorithm) {
  switch (algorithm) {
    case HashAlgorithm::kSha1: return 20;
    case HashAlgorithm::kSha256: return 32;
    case HashAlgorithm::kSha384: return 48;
    case HashAlgorithm::kSha512: return 64;
  }
  return 0;
}

// A digest of any of them: its first `size` bytes.
struct Digest {
  std::array<std::uint8_t, 64> bytes{};
  std::size_t size = 0;
  std::span<const std::uint8_t> view() const { return std::span(bytes.data(), size); }
};

// Any of the hashes above, for messages of any length and number; the same
// contract as Sha1's update and finish. Sha1 and Sha512 add the compression
// function alone for the key derivations' many short messages.
class Hash {
 public:
  static Result<Hash> create(HashAlgorithm algorithm);
  Hash(Hash&&) noexcept;
  Hash& operator=(Hash&&) noexcept;
  ~Hash();

  HashAlgorithm algorithm() const;
  [[nodiscard]] Status update(std::span<const std::uint8_t> data);
  [[nodiscard]] Result<Digest> finish();

 private:
  struct State;
  explicit Hash(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// HMAC (RFC 2104) on any of the hashes above, of one message given in pieces.
class Hmac {
 public:
  static Result<Hmac> create(HashAlgorithm algorithm, std::span<const std::uint8_t> key);
  Hmac(Hmac&&) noexcept;
  Hmac& operator=(Hmac&&) noexcept;
  ~Hmac();

  [[nodiscard]] Status update(std::span<const std::uint8_t> data);
  // Once, after the last update; after a failure the object is spent.
  [[nodiscard]] Result<Digest> finish();

 private:
  struct State;
  explicit Hmac(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// SHA-1's padding of a message of `length` <= 55 bytes that fills block from the
// start: 0x80, zeros, the length in bits as a 64-bit big-endian number.
constexpr void padSha1Block(Sha1Block& block, std::size_t length) {
  block[length] = 0x80;
  for (std::size_t i = length + 1; i < block.size(); ++i) block[i] = 0;
  const std::uint64_t bits = std::uint64_t{length} * 8;
  for (std::size_t i = 0; i < 8; ++i) block[block.size() - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// For the backends: the digest from the five state words the compression
// function leaves, which SHA-1 writes big-endian.
constexpr Sha1Digest sha1DigestOfState(const std::uint32_t (&state)[5]) {
  Sha1Digest digest{};
  for (std::size_t i = 0; i < 5; ++i) {
    for (std::size_t b = 0; b < 4; ++b) digest[4 * i + b] = static_cast<std::uint8_t>(state[i] >> (24 - 8 * b));
  }
  return digest;
}

// SHA-512's padding of a message of `length` <= 111 bytes that fills block from
// the start: 0x80, zeros, the length in bits as a 128-bit big-endian number.
constexpr void padSha512Block(Sha512Block& block, std::size_t length) {
  block[length] = 0x80;
  for (std::size_t i = length + 1; i < block.size(); ++i) block[i] = 0;
  const std::uint64_t bits = std::uint64_t{length} * 8;
  for (std::size_t i = 0; i < 8; ++i) block[block.size() - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// For the backends: the digest from the eight state words SHA-512's compression
// function leaves, written big-endian.
constexpr Sha512Digest sha512DigestOfState(const std::uint64_t (&state)[8]) {
  Sha512Digest digest{};
  for (std::size_t i = 0; i < 8; ++i) {
    for (std::size_t b = 0; b < 8; ++b) digest[8 * i + b] = static_cast<std::uint8_t>(state[i] >> (56 - 8 * b));
  }
  return digest;
}

// Fills out from the system's cryptographically secure random source.
[[nodiscard]] Status secureRandom(std::span<std::uint8_t> out);

}  // namespace zarvane::crypt
