// Random bytes from Windows' CNG (bcrypt.dll), which every supported Windows
// ships: the system's preferred generator, no provider to open.
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "crypt/fault_injection.h"
#include "crypt/primitives.h"

namespace zarvane::crypt {
namespace {

std::string statusText(NTSTATUS status) {
  char text[32];
  std::snprintf(text, sizeof text, "CNG status 0x%08lX", static_cast<unsigned long>(status));
  return text;
}

}  // namespace

Status secureRandom(std::span<std::uint8_t> out) {
  if (failureInjected(Primitive::Random)) return injectedFailureError(Primitive::Random);
  for (std::size_t done = 0; done < out.size();) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(out.size() - done, 1 << 20));
    const NTSTATUS status = BCryptGenRandom(nullptr, out.data() + done, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) return fail("no secure random bytes: " + statusText(status));
    done += chunk;
  }
  return {};
}

}  // namespace zarvane::crypt
