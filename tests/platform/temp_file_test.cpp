/*
 * Checks that blocks appended to a temporary file land one after another and read back from chosen
 * offsets, and that a read crossing the end fails.
 */
#include "platform/temp_file.h"

#include <gtest/gtest.h>

namespace zarvane::platform {
namespace {

TEST(TempFileTest, AppendsAndReadsBackAtOffsets) {
  auto file = TempFile::create();
  ASSERT_TRUE(file.has_value()) << file.error().message();
  const Bytes first = {1, 2, 3};
  Bytes second(100000);
  // 31 is odd, so the truncated bytes repeat only after 256 steps and a slightly shifted read
  // shows up.
  for (std::size_t i = 0; i < second.size(); ++i) second[i] = static_cast<std::uint8_t>(i * 31);
  auto at1 = file->append(first);
  auto at2 = file->append(second);
  ASSERT_TRUE(at1 && at2);
  EXPECT_EQ(*at1, 0u);
  EXPECT_EQ(*at2, 3u);
  EXPECT_EQ(file->size(), 100003u);

  Bytes back(second.size());
  ASSERT_TRUE(file->readAt(*at2, back).has_value());
  EXPECT_EQ(back, second);
  Bytes tail(2);
  ASSERT_TRUE(file->readAt(1, tail).has_value());
  EXPECT_EQ(tail, (Bytes{2, 3}));

  // Reading past the end fails instead of returning stale or short data.
  Bytes beyond(10);
  // Size minus 5 is 99998, where 5 bytes remain for a buffer of 10.
  EXPECT_FALSE(file->readAt(file->size() - 5, beyond).has_value());
}

}  // namespace
}  // namespace zarvane::platform
