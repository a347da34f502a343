// The program's exit codes, one list for every request.
#pragma once

namespace zarvane::runner {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;  // the request could not be carried out
inline constexpr int kExitMisuse = 2;  // an argument not understood
inline constexpr int kExitNoTask = 2;  // --once: no task could be used (none given, or no source folder listed)

}  // namespace zarvane::runner
