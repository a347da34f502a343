// The engines every output depends on, each checked against fixed answers once
// at start-up, before the first workbook: SHA-1, SHA-512, HMAC-SHA-512, AES-128
// (ECB) and AES-256 (CBC) both ways, both key derivations, CRC-32, the Deflate
// engine (compress, then inflate with each inflater and compare) and the
// inflaters on a fixed stream. A miscompiled routine or a backend that clobbers
// what it must keep shows here, on fixed inputs, instead of in a user's output.
#pragma once

#include <optional>
#include <string_view>

namespace zarvane::locking {

// The name of the first engine that gives a wrong answer (or fails to run), or
// nothing when all answer right. The key derivations are checked with fewer
// rounds than a file gets (5,000 and 1,000): the rounds are the engine.
std::optional<std::string_view> wrongEngine();

}  // namespace zarvane::locking
