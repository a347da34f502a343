// zip vouches for its engines: each checked against fixed answers, CRC-32,
// the inflaters on a fixed stream, and the Deflate engine (compress, then
// inflate with each inflater and compare). The program runs it once at
// start-up, before the first workbook (locking/known_answers.h).
#pragma once

#include <optional>
#include <string_view>

namespace zarvane::zip {

// The name of the first engine that gives a wrong answer (or fails to run), or
// nothing when all answer right. Throws nothing: out of memory, no engine is
// proven, and that is the answer.
std::optional<std::string_view> selfCheck();

}  // namespace zarvane::zip
