// crypt vouches for its engines: each checked against fixed answers, SHA-1,
// SHA-512, HMAC-SHA-512, AES-128 (ECB) and AES-256 (CBC) both ways, and both
// key derivations. A miscompiled routine or a backend that clobbers what it
// must keep shows here, on fixed inputs, instead of in a user's output. The
// program runs it once at start-up, before the first workbook
// (locking/known_answers.h).
#pragma once

#include <optional>
#include <string_view>

namespace zarvane::crypt {

// The name of the first engine that gives a wrong answer (or fails to run), or
// nothing when all answer right. The key derivations are checked with fewer
// rounds than a file gets (5,000 and 1,000): the rounds are the engine. Throws
// nothing: out of memory, no engine is proven, and that is the answer.
std::optional<std::string_view> selfCheck();

}  // namespace zarvane::crypt
