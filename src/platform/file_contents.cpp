#include "platform/file_contents.h"

#include <utility>

namespace zarvane::platform {

FileContents::FileContents(FileContents&& other) noexcept
    : read_(std::move(other.read_)),
      mapped_(std::exchange(other.mapped_, nullptr)),
      mappedSize_(std::exchange(other.mappedSize_, 0)),
      mapping_(std::exchange(other.mapping_, nullptr)),
      file_(std::move(other.file_)) {}

FileContents& FileContents::operator=(FileContents&& other) noexcept {
  if (this != &other) {
    release();
    read_ = std::move(other.read_);
    mapped_ = std::exchange(other.mapped_, nullptr);
    mappedSize_ = std::exchange(other.mappedSize_, 0);
    mapping_ = std::exchange(other.mapping_, nullptr);
    file_ = std::move(other.file_);
  }
  return *this;
}

Bytes FileContents::take() {
  Bytes taken = mapped_ != nullptr ? Bytes(mapped_, mapped_ + mappedSize_) : std::move(read_);
  release();
  return taken;
}

}  // namespace zarvane::platform
