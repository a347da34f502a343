// AES and random bytes on Windows' CNG (bcrypt.dll), which every supported
// Windows ships. SHA-1 is nettle's (sha1_nettle.cpp): the key derivation's
// 50,000 one-block messages would cost 100,000 calls into CNG.
//
// The AES provider is opened once per process and shared: opening one costs far
// more than a key, and CNG allows concurrent use of a provider.

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "crypt/fault_injection.h"
#include "crypt/primitives.h"

namespace zarvane::crypt {
namespace {

// NTSTATUS is signed: warnings and errors have the top bit set and so are negative, while
// informational codes pass as success.
bool succeeded(NTSTATUS status) { return status >= 0; }

std::string statusText(NTSTATUS status) {
  char text[32];
  // The cast shows the bits rather than a negative number: -1073741823 prints as 0xC0000001. The
  // text takes 21 characters and its terminator, so 32 are enough.
  std::snprintf(text, sizeof text, "CNG status 0x%08lX", static_cast<unsigned long>(status));
  return text;
}

// A null handle means the set-up failed, and status then says why.
struct Provider {
  BCRYPT_ALG_HANDLE handle = nullptr;
  NTSTATUS status = 0;
  ULONG objectLength = 0;
};

// Returns 0 when the size cannot be read; Aes128Ecb::create then passes no buffer and CNG
// allocates the key object itself.
ULONG objectLengthOf(BCRYPT_ALG_HANDLE handle) {
  ULONG length = 0;
  ULONG got = 0;
  if (!succeeded(BCryptGetProperty(handle, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&length), sizeof length,
                                   &got, 0))) {
    return 0;
  }
  return length;
}

const Provider& aesProvider() {
  // Runs once, on the first call; threads that arrive meanwhile wait for it. A failure is kept as
  // well, so later calls report the same status.
  static const Provider provider = [] {
    Provider p;
    p.status = BCryptOpenAlgorithmProvider(&p.handle, BCRYPT_AES_ALGORITHM, nullptr, 0);
    if (!succeeded(p.status)) {
      p.handle = nullptr;
      return p;
    }
    // Set before any key is made, because a key takes over its provider's mode. The sizeof counts
    // the string's terminator too.
    p.status = BCryptSetProperty(p.handle, BCRYPT_CHAINING_MODE,
                                 reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_ECB)),
                                 static_cast<ULONG>(sizeof(BCRYPT_CHAIN_MODE_ECB)), 0);
    if (!succeeded(p.status)) {
      BCryptCloseAlgorithmProvider(p.handle, 0);
      p.handle = nullptr;
      return p;
    }
    p.objectLength = objectLengthOf(p.handle);
    return p;
  }();
  return provider;
}

}  // namespace

// ---- AES-128 ECB --------------------------------------------------------------

struct Aes128Ecb::State {
  // CNG keeps the key inside keyObject, so the buffer must outlive the handle: the destructor's
  // body destroys the key before the members go.
  BCRYPT_KEY_HANDLE key = nullptr;
  std::vector<UCHAR> keyObject;
  ~State() {
    if (key != nullptr) BCryptDestroyKey(key);
  }
};

Aes128Ecb::Aes128Ecb(std::unique_ptr<State> state) : state_(std::move(state)) {}
Aes128Ecb::Aes128Ecb(Aes128Ecb&&) noexcept = default;
Aes128Ecb& Aes128Ecb::operator=(Aes128Ecb&&) noexcept = default;
Aes128Ecb::~Aes128Ecb() = default;

Result<Aes128Ecb> Aes128Ecb::create(const AesKey& key) {
  if (failureInjected(Primitive::AesSetUp)) return injectedFailureError(Primitive::AesSetUp);
  const Provider& provider = aesProvider();
  if (provider.handle == nullptr) return fail("AES-128 unavailable: " + statusText(provider.status));
  auto state = std::make_unique<State>();
  state->keyObject.resize(provider.objectLength);
  NTSTATUS status = BCryptGenerateSymmetricKey(
      provider.handle, &state->key, state->keyObject.empty() ? nullptr : state->keyObject.data(),
      static_cast<ULONG>(state->keyObject.size()), const_cast<PUCHAR>(key.data()), static_cast<ULONG>(key.size()), 0);
  if (!succeeded(status)) {
    // Leaves ~State no handle to destroy.
    state->key = nullptr;
    return fail("AES-128 unavailable: " + statusText(status));
  }
  return Aes128Ecb(std::move(state));
}

Status Aes128Ecb::encryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) {
  if (failureInjected(Primitive::AesEncrypt)) return injectedFailureError(Primitive::AesEncrypt);
  // BCryptEncrypt counts in ULONG; ECB keeps no state between calls, so chunks of
  // whole blocks give the same bytes as one call.
  constexpr std::size_t kMaxChunkBlocks = std::size_t{1} << 24;  // 256 MiB
  while (blocks > 0) {
    // At most 2^28 bytes a call, which fits a ULONG: 20,000,000 blocks go as 16,777,216 and then
    // 3,222,784.
    const std::size_t chunk = std::min(blocks, kMaxChunkBlocks);
    const ULONG bytes = static_cast<ULONG>(chunk * 16);
    ULONG written = 0;
    const NTSTATUS status =
        BCryptEncrypt(state_->key, const_cast<PUCHAR>(in), bytes, nullptr, nullptr, 0, out, bytes, &written, 0);
    // A short count is a failure even when the status is a success; the message then shows
    // 0x00000000.
    if (!succeeded(status) || written != bytes) return fail("AES-128 encryption failed: " + statusText(status));
    in += chunk * 16;
    out += chunk * 16;
    blocks -= chunk;
  }
  return {};
}

// ---- random ---------------------------------------------------------------------

Status secureRandom(std::span<std::uint8_t> out) {
  if (failureInjected(Primitive::Random)) return injectedFailureError(Primitive::Random);
  for (std::size_t done = 0; done < out.size();) {
    // The length is a ULONG here too, so the draw goes in pieces of at most 1 MiB: 2,500,000 bytes
    // take two full pieces and one of 402,848. An empty span succeeds without a call.
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(out.size() - done, 1 << 20));
    const NTSTATUS status = BCryptGenRandom(nullptr, out.data() + done, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!succeeded(status)) return fail("no secure random bytes: " + statusText(status));
    done += chunk;
  }
  return {};
}

}  // namespace zarvane::crypt
