#include "crypt/self_check.h"

#include <algorithm>
#include <string>

#include "base/bytes.h"
#include "crypt/agile/derive_key.h"
#include "crypt/primitives.h"
#include "crypt/standard/derive_key.h"
#include "platform/fault_seam.h"

namespace zarvane::crypt {
namespace {

constexpr std::string_view kSha1 = "SHA-1";
constexpr std::string_view kSha512 = "SHA-512";
constexpr std::string_view kHmac = "HMAC-SHA-512";
constexpr std::string_view kAes128 = "AES-128";
constexpr std::string_view kAes256 = "AES-256-CBC";
constexpr std::string_view kStandardKey = "key derivation (SHA-1)";
constexpr std::string_view kAgileKey = "key derivation (SHA-512)";

// Rounds of the key derivations here: the rounds are the engine, and all of
// them (50,000 and 100,000) would cost several times the rest of the checks.
constexpr std::uint32_t kStandardRounds = 5000;
constexpr std::uint32_t kAgileRounds = 1000;

bool right(std::string_view engine, ByteView answer, ByteView known) {
  return platform::fault::answerIs(engine, answer, known);
}

template <class T>
bool right(std::string_view engine, const Result<T>& answer, ByteView known) {
  return answer && right(engine, ByteView(*answer), known);
}

// FIPS 180 "abc", through the hash and through its compression function.
bool sha1Right() {
  const Bytes known = hexBytes("a9993e364706816aba3e25717850c26c9cd0d89d");
  auto sha1 = Sha1::create();
  if (!sha1 || !sha1->update(asBytes("abc"))) return false;
  Sha1Block block{'a', 'b', 'c'};
  padSha1Block(block, 3);
  return right(kSha1, sha1->finish(), known) && right(kSha1, sha1->digestOfBlock(block), known);
}

bool sha512Right() {
  const Bytes known = hexBytes(
      "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e"
      "2a9ac94fa54ca49f");
  auto sha512 = Sha512::create();
  if (!sha512 || !sha512->update(asBytes("abc"))) return false;
  Sha512Block block{'a', 'b', 'c'};
  padSha512Block(block, 3);
  return right(kSha512, sha512->finish(), known) && right(kSha512, sha512->digestOfBlock(block), known);
}

// RFC 4231, test case 2.
bool hmacRight() {
  auto hmac = Hmac::create(HashAlgorithm::kSha512, asBytes("Jefe"));
  if (!hmac || !hmac->update(asBytes("what do ya want for nothing?"))) return false;
  const auto mac = hmac->finish();
  return mac &&
         right(kHmac, mac->view(),
               hexBytes("164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0"
                        "e6fdcaeab1a34d4a6b4b636e070a38bce737"));
}

// FIPS 197, appendix C.1, both ways.
bool aes128Right() {
  AesKey key;
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
  const Bytes plain = hexBytes("00112233445566778899aabbccddeeff");
  const Bytes known = hexBytes("69c4e0d86a7b0430d8cdb78070b4c55a");
  auto encrypt = AesEcb::create(key);
  auto decrypt = AesEcb::create(key, CipherDirection::kDecrypt);
  Bytes out(16), back(16);
  return encrypt && decrypt && encrypt->encryptBlocks(plain.data(), out.data(), 1) &&
         decrypt->decryptBlocks(known.data(), back.data(), 1) && right(kAes128, out, known) &&
         right(kAes128, back, plain);
}

// NIST SP 800-38A, F.2.5 and F.2.6.
bool aes256Right() {
  Aes256Key key;
  std::ranges::copy(hexBytes("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4"), key.begin());
  AesIv iv;
  for (std::size_t i = 0; i < iv.size(); ++i) iv[i] = static_cast<std::uint8_t>(i);
  // Four blocks each.
  const Bytes plain = hexBytes(
      "6bc1bee22e409f96e93d7e117393172a"
      "ae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52ef"
      "f69f2445df4f9b17ad2b417be66c3710");
  const Bytes known = hexBytes(
      "f58c4c04d6e5f1ba779eabfb5f7bfbd6"
      "9cfc4e967edb808d679f777bc6702c7d"
      "39f23369a9d9bacfa530e26304231461"
      "b2eb05e2c39be9fcda6c19078c6a9d1b");
  auto encrypt = AesCbc::create(key);
  auto decrypt = AesCbc::create(key, CipherDirection::kDecrypt);
  Bytes out(plain.size()), back(plain.size());
  return encrypt && decrypt && encrypt->run(iv, plain.data(), out.data(), 4) &&
         decrypt->run(iv, known.data(), back.data(), 4) && right(kAes256, out, known) && right(kAes256, back, plain);
}

// The password "Kite847" (UTF-16LE); answers computed with an independent SHA-1
// and SHA-512.
const Bytes& password() {
  static const Bytes units = [] {
    Bytes out;
    for (const char c : std::string_view("Kite847")) out.insert(out.end(), {static_cast<std::uint8_t>(c), 0});
    return out;
  }();
  return units;
}

bool standardKeyRight() {
  Salt salt;
  for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<std::uint8_t>(0x10 + i);
  return right(kStandardKey, deriveKey(password(), salt, kStandardRounds),
               hexBytes("3ddb3a94c4facd7852c34a448c8b7811"));
}

bool agileKeyRight() {
  Salt salt;
  for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<std::uint8_t>(0xa0 + i);
  const auto hash = agilePasswordHash(password(), salt, kAgileRounds);
  auto sha512 = Sha512::create();
  if (!hash || !sha512) return false;
  return right(kAgileKey, *hash,
               hexBytes("f8660ad7fd67e81e178b3e0b80f4055669717387da7c75d0edbfb2206cf48d08"
                        "e14946300cf7f2273b70a227d66fd793aab0c45e000976ff787137bca8a599ef")) &&
         right(kAgileKey, agileKey(*sha512, *hash, kKeyValueBlockKey),
               hexBytes("6e9b96e9a14fe328664ff7df20bbb42787c037015a9a8495302a3ac9161e837f"));
}

}  // namespace

std::optional<std::string_view> selfCheck() {
  try {
    const std::pair<std::string_view, bool (*)()> checks[] = {
        {kSha1, sha1Right},     {kSha512, sha512Right},           {kHmac, hmacRight},         {kAes128, aes128Right},
        {kAes256, aes256Right}, {kStandardKey, standardKeyRight}, {kAgileKey, agileKeyRight},
    };
    for (const auto& [engine, check] : checks) {
      if (!check()) return engine;
    }
    return std::nullopt;
  } catch (...) {
    return "the checks themselves (out of memory)";
  }
}

}  // namespace zarvane::crypt
