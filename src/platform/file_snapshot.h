// What a file looks like from outside at one moment: its size and its times.
// Comparing two looks tells a file that is still arriving from one at rest.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "base/error.h"

namespace zarvane::platform {

struct FileSnapshot {
  std::uint64_t size = 0;
  std::chrono::system_clock::time_point modified;  // the last write, as the file states it
  // The latest time the system itself set on a change: the last write, the
  // status change, and on Windows the creation. A copy that keeps its
  // original's old modification time still gets a fresh time here.
  std::chrono::system_clock::time_point changed;
  // False for a folder, a pipe or a device: nothing to read as a workbook.
  bool regular = true;

  bool operator==(const FileSnapshot&) const = default;
};

// The file's size and times, without opening it. Times beyond what the clock
// can hold are clamped to its range.
Result<FileSnapshot> fileSnapshot(std::string_view path);

}  // namespace zarvane::platform
