// Which encryption protects a task's outputs; the task file names it.
#pragma once

#include <cstdint>

namespace zarvane::locking {

enum class Encryption : std::uint8_t {
  kStandard,  // AES-128 in ECB mode, a SHA-1 key of 50,000 rounds; no integrity check
  kAgile,     // AES-256 in CBC mode, a SHA-512 key of 100,000 rounds, an HMAC over the package
};

}  // namespace zarvane::locking
