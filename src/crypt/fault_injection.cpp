#include "crypt/fault_injection.h"

namespace zarvane::crypt {

InjectedFailure::InjectedFailure(Primitive primitive) {
  detail::injectedFailure.store(static_cast<int>(primitive), std::memory_order_relaxed);
}

InjectedFailure::~InjectedFailure() {
  detail::injectedFailure.store(detail::kNoInjectedFailure, std::memory_order_relaxed);
}

std::unexpected<Error> injectedFailureError(Primitive primitive) {
  const char* what = "";
  switch (primitive) {
    case Primitive::AesSetUp: what = "AES-128 unavailable"; break;
    case Primitive::AesEncrypt: what = "AES-128 encryption failed"; break;
    case Primitive::Sha1: what = "SHA-1 failed"; break;
    case Primitive::Random: what = "no secure random bytes"; break;
    case Primitive::Aes256SetUp: what = "AES-256 unavailable"; break;
    case Primitive::Aes256Cbc: what = "AES-256-CBC failed"; break;
    case Primitive::Sha512: what = "SHA-512 failed"; break;
    case Primitive::HmacSha512: what = "HMAC-SHA-512 failed"; break;
  }
  return fail(std::string(what) + ": injected failure");
}

}  // namespace zarvane::crypt
