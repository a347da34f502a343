// A growable store whose elements never move, for tables of millions of
// entries and for texts that others keep views of. It grows in chunks, so
// growing copies nothing where doubling a vector would copy every element and
// touch half as much memory again, and only the memory written is touched
// (chunks are not initialised). Each chunk can be freed on its own.
//
// Invariants:
// - Every element has a position; chunk c holds positions c * kChunk on.
//   Filled by push_back alone, positions run 0, 1, 2, ... as in a vector, and
//   size() counts the elements.
// - A pointer, reference or span into the store stays valid until its chunk is
//   released or the store goes.
// - A run (append, or room then keep) lies whole in one chunk: one that does
//   not fit the rest of the last chunk starts a new chunk, leaving that rest
//   unused, and one longer than kChunk takes a chunk of its own, sized to fit.
//   Elements are always added to the last chunk.
#pragma once

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace zarvane {

template <typename T, std::size_t kChunk>
class ChunkStore {
  static_assert(std::has_single_bit(kChunk), "chunks hold a power of two");
  static_assert(std::is_trivially_copyable_v<T>, "elements are copied as bytes and never destroyed one by one");

 public:
  ChunkStore() = default;
  ChunkStore(ChunkStore&& other) noexcept { *this = std::move(other); }
  ChunkStore& operator=(ChunkStore&& other) noexcept {
    chunks_ = std::move(other.chunks_);
    base_ = std::exchange(other.base_, 0);
    begin_ = std::exchange(other.begin_, nullptr);
    next_ = std::exchange(other.next_, nullptr);
    end_ = std::exchange(other.end_, nullptr);
    return *this;
  }

  // The position the next element goes to: the element count while the store
  // is filled by push_back alone.
  std::size_t size() const { return base_ + static_cast<std::size_t>(next_ - begin_); }
  bool empty() const { return size() == 0; }

  T& operator[](std::size_t position) { return chunkAt(position)[position % kChunk]; }
  const T& operator[](std::size_t position) const { return chunkAt(position)[position % kChunk]; }
  // The element pushed last.
  T& back() {
    assert(next_ != begin_);
    return next_[-1];
  }

  T& push_back(const T& value) {
    if (next_ == end_) [[unlikely]]
      startChunk(1);
    T& slot = *next_++;
    slot = value;
    return slot;
  }

  // Where the next run of up to `length` elements is to be written, before keep().
  T* room(std::size_t length) {
    if (static_cast<std::size_t>(end_ - next_) < length) [[unlikely]]
      startChunk(length);
    return next_;
  }
  // The first `length` elements written at room() become a run; returns its
  // position. A run of no elements stores nothing.
  std::size_t keep(std::size_t length) {
    assert(length <= static_cast<std::size_t>(end_ - next_));
    const std::size_t position = size();
    next_ += length;
    if (static_cast<std::size_t>(end_ - begin_) > kChunk) closeChunk();  // a chunk of its own: nothing follows
    return position;
  }
  std::size_t append(std::span<const T> run) {
    if (run.empty()) return size();
    std::memcpy(room(run.size()), run.data(), run.size() * sizeof(T));
    return keep(run.size());
  }
  // The run of `length` elements at `position` (as keep or append returned it).
  std::span<T> run(std::size_t position, std::size_t length) {
    return length == 0 ? std::span<T>() : std::span<T>(chunkAt(position) + position % kChunk, length);
  }
  std::span<const T> run(std::size_t position, std::size_t length) const {
    return length == 0 ? std::span<const T>() : std::span<const T>(chunkAt(position) + position % kChunk, length);
  }

  static constexpr std::size_t chunkOf(std::size_t position) { return position / kChunk; }
  std::size_t chunkCount() const { return chunks_.size(); }
  // Frees the chunk, whose elements are not read again; elements added later
  // go to a new chunk.
  void release(std::size_t chunk) {
    assert(chunk < chunks_.size());
    if (chunk + 1 == chunks_.size()) closeChunk();
    chunks_[chunk].reset();
  }

 private:
  T* chunkAt(std::size_t position) const {
    assert(position < size());
    const std::unique_ptr<T[]>& chunk = chunks_[chunkOf(position)];
    assert(chunk != nullptr);  // not released
    return &chunk[0];
  }
  // A new last chunk, of kChunk elements or of `length` if more.
  void startChunk(std::size_t length);
  // The last chunk takes no more elements.
  void closeChunk() {
    base_ = chunks_.size() * kChunk;
    begin_ = next_ = end_ = nullptr;
  }

  std::vector<std::unique_ptr<T[]>> chunks_;
  std::size_t base_ = 0;  // the position of begin_
  T* begin_ = nullptr;    // the last chunk, while it takes elements
  T* next_ = nullptr;
  T* end_ = nullptr;
};

// Apart from the class, so that the compiler keeps this rare path out of every
// push_back and room it would otherwise be inlined into.
template <typename T, std::size_t kChunk>
void ChunkStore<T, kChunk>::startChunk(std::size_t length) {
  const std::size_t capacity = std::max(length, kChunk);
  chunks_.push_back(std::make_unique_for_overwrite<T[]>(capacity));
  base_ = (chunks_.size() - 1) * kChunk;
  begin_ = next_ = &chunks_.back()[0];
  end_ = begin_ + capacity;
}

}  // namespace zarvane
