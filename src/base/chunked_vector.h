// A sequence that grows in fixed chunks. Elements never move, so growing
// copies nothing, a reference stays valid, and only the memory in use is touched:
// for tables of millions of entries, where doubling a vector would copy them
// and touch half as much memory again as they need.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace zarvane {

template <typename T, std::size_t kChunkElements = 65536>
class ChunkedVector {
  static_assert((kChunkElements & (kChunkElements - 1)) == 0, "chunks hold a power of two");

 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  T& operator[](std::size_t i) { return chunks_[i / kChunkElements][i % kChunkElements]; }
  const T& operator[](std::size_t i) const { return chunks_[i / kChunkElements][i % kChunkElements]; }
  T& back() { return (*this)[size_ - 1]; }
  const T& back() const { return (*this)[size_ - 1]; }

  T& push_back(const T& value) {
    if (size_ == chunks_.size() * kChunkElements) chunks_.push_back(std::make_unique_for_overwrite<T[]>(kChunkElements));
    T& slot = (*this)[size_];
    slot = value;
    ++size_;
    return slot;
  }

  void clear() {
    chunks_.clear();
    size_ = 0;
  }

 private:
  std::vector<std::unique_ptr<T[]>> chunks_;
  std::size_t size_ = 0;
};

}  // namespace zarvane
