// The seam between this folder's shared files (files.cpp, output_file.cpp,
// path.cpp, process.cpp) and the files of each system beneath them
// (files_posix.cpp or files_win32.cpp, process_posix.cpp or process_win32.cpp;
// CMake builds one of each pair): what a shared file asks of the system's file,
// and what both systems' file snapshots share. Only files of this folder
// include it.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/file_handle.h"

namespace zarvane::platform::native {

// path: the part of a path that cleaning keeps as it is: on Windows a drive
// ("C:") or the "\\server\share" of a UNC path; elsewhere nothing.
std::size_t pathVolumeLength(std::string_view path);

// fs: the system's text for an error code (errno, or GetLastError() on Windows).
std::string systemReason(int code);

// fs: opens a file for writing, created or emptied; `mode` as writeFile takes it.
Result<FileHandle> createOrTruncate(std::string_view path, unsigned mode);

// output_file: the code with which creating a new file fails because its name
// is taken.
extern const int kNameTaken;

// output_file: removes the temporary output file at `path` if it is abandoned
// (see removeAbandonedOutputFiles); failures are ignored.
void removeIfAbandoned(const std::string& path);

// clock: the local calendar time of `seconds` and its offset from UTC (seconds
// east); false when the system cannot tell.
bool localTime(std::time_t seconds, std::tm& local, long& offset);

// stop_request: set by requestStop (from a signal handler too); read by all.
extern std::atomic<bool> stopping;

// stop_request: waits up to `most` for the wake-up that requestStop gives, or
// a short tick where catchStopRequests made none; may return early.
void waitForWake(std::chrono::milliseconds most) noexcept;

// file_snapshot: a count of `Unit`s since 1970, clamped so that it fits the
// clock's duration.
template <class Unit>
std::chrono::system_clock::time_point sinceUnixEpoch(std::int64_t count) {
  using Clock = std::chrono::system_clock;
  constexpr auto most = std::chrono::duration_cast<Unit>(Clock::duration::max()).count() - 1;
  const Unit clamped(std::clamp<std::int64_t>(count, -most, most));
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(clamped));
}

}  // namespace zarvane::platform::native
