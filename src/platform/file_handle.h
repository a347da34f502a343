// The one owner of an open file's system handle (a HANDLE on Windows, a file
// descriptor elsewhere): moved, never copied, closed when it goes. The file
// types of this folder hold one each; its calls return 0 or the system's error
// code, which they turn into messages naming their own paths.
#pragma once

#include <cstdint>
#include <span>

#include "base/bytes.h"

namespace zarvane::platform {

class FileHandle {
 public:
#ifdef _WIN32
  using Native = void*;
  static constexpr Native kNone = nullptr;
#else
  using Native = int;
  static constexpr Native kNone = -1;
#endif

  FileHandle() = default;
  explicit FileHandle(Native native) : native_(native) {}
  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { (void)close(); }

  bool isOpen() const { return native_ != kNone; }
  Native native() const { return native_; }

  // Writes all of data where the file stands (its end, when opened for
  // appending); a write that makes no progress counts as a failure.
  int writeAll(ByteView data);
  // Fills all of out with the bytes from offset on; kEndsEarly when the file
  // ends first.
  int readAllAt(std::uint64_t offset, std::span<std::uint8_t> out) const;
  static constexpr int kEndsEarly = -1;  // no system's error code
  // Closes the handle and reports how that went; nothing to do gives 0.
  int close();

 private:
  Native native_ = kNone;
};

}  // namespace zarvane::platform
