#include "base/chunk_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace zarvane {
namespace {

using Texts = ChunkStore<char, 16>;

std::string_view textAt(const Texts& texts, std::size_t position, std::size_t length) {
  const auto run = texts.run(position, length);
  return {run.data(), run.size()};
}

TEST(ChunkStore, PushedElementsAreIndexedAsInAVectorAndNeverMove) {
  ChunkStore<int, 8> store;
  EXPECT_TRUE(store.empty());
  const int* first = &store.push_back(0);
  for (int i = 1; i < 100; ++i) {
    store.push_back(i);
    EXPECT_EQ(store.back(), i);
  }
  EXPECT_EQ(store.size(), 100u);
  EXPECT_EQ(store.chunkCount(), 13u);
  EXPECT_EQ(&store[0], first);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(store[static_cast<std::size_t>(i)], i);

  ChunkStore<int, 8> moved = std::move(store);
  EXPECT_EQ(&moved[0], first);
  moved.push_back(100);
  EXPECT_EQ(moved.size(), 101u);
  EXPECT_EQ(moved[100], 100);
}

TEST(ChunkStore, ARunLiesWholeInOneChunk) {
  Texts texts;
  const struct {
    std::string text;
    std::size_t position;  // where the run must lie
  } cases[] = {
      {"0123456789", 0},           // the first chunk
      {"abcd", 10},                // fits the rest
      {"efghij", 16},              // does not: the next chunk, leaving 2 unused
      {"", 22},                    // stores nothing
      {std::string(40, 'L'), 32},  // longer than a chunk: a chunk of its own...
      {"x", 48},                   // ...which takes nothing after it
      {std::string(16, 'F'), 64},  // exactly a chunk, in a fresh one
  };
  for (const auto& c : cases) {
    EXPECT_EQ(texts.append(c.text), c.position) << c.text;
  }
  for (const auto& c : cases) EXPECT_EQ(textAt(texts, c.position, c.text.size()), c.text) << c.text;
  EXPECT_EQ(texts.chunkCount(), 5u);
  EXPECT_EQ(Texts::chunkOf(48), 3u);

  // Written in place: room() gives the place, keep() the length used.
  char* at = texts.room(8);
  std::copy_n("abc", 3, at);
  const std::size_t position = texts.keep(3);
  EXPECT_EQ(position, 80u);
  EXPECT_EQ(textAt(texts, position, 3), "abc");
  EXPECT_EQ(texts.size(), 83u);
}

TEST(ChunkStore, ReleasedChunksLeaveTheOthersAndNewElementsGoToAFreshChunk) {
  Texts texts;
  const std::size_t a = texts.append(std::string_view("first chunk"));
  const std::size_t b = texts.append(std::string_view("second chunk"));
  texts.release(Texts::chunkOf(a));
  EXPECT_EQ(textAt(texts, b, 12), "second chunk");
  texts.release(Texts::chunkOf(b));  // the chunk being filled
  EXPECT_EQ(texts.append(std::string_view("c")), 32u);
  EXPECT_EQ(textAt(texts, 32, 1), "c");
}

}  // namespace
}  // namespace zarvane
