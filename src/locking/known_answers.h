// The engines every output depends on, each checked against fixed answers once
// at start-up, before the first workbook: crypt's (crypt/self_check.h), then
// zip's (zip/self_check.h). A miscompiled routine or a backend that clobbers
// what it must keep shows here, on fixed inputs, instead of in a user's output.
#pragma once

#include <optional>
#include <string_view>

namespace zarvane::locking {

// The name of the first engine that gives a wrong answer (or fails to run), or
// nothing when all answer right.
std::optional<std::string_view> wrongEngine();

}  // namespace zarvane::locking
