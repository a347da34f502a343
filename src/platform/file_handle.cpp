#include "platform/file_handle.h"

#include <utility>

namespace zarvane::platform {

FileHandle::FileHandle(FileHandle&& other) noexcept : native_(std::exchange(other.native_, kNone)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    (void)close();
    native_ = std::exchange(other.native_, kNone);
  }
  return *this;
}

}  // namespace zarvane::platform
