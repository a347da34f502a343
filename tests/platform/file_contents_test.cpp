#include "platform/file_contents.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/fs.h"
#include "support/temp_dir.h"

namespace zarvane::platform {
namespace {

Bytes pattern(std::size_t size) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i * 31 + i / 4093);
  return out;
}

// Small files are read and large ones mapped on Windows; either way the bytes
// are the file's, a mapped file cannot be changed while it is held, and once the
// bytes are released or taken nothing of the file is held any more.
TEST(FileContentsTest, HoldsTheFilesBytesUntilReleased) {
  testing::TempDir dir("contents");
  for (const std::size_t size : {std::size_t{0}, std::size_t{5000}, std::size_t{FileContents::kMapFromSize + 12345}}) {
    const std::string path = dir.at("book" + std::to_string(size) + ".xlsx");
    const Bytes bytes = pattern(size);
    ASSERT_TRUE(writeFile(path, bytes, 0644).has_value());

    auto contents = FileContents::load(path);
    ASSERT_TRUE(contents.has_value()) << contents.error().message();
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), contents->bytes().begin(), contents->bytes().end())) << size;
#ifdef _WIN32
    EXPECT_EQ(contents->isMapped(), size >= FileContents::kMapFromSize) << size;
    // Mapped, the file keeps other writers out: no one can shorten it meanwhile.
    if (contents->isMapped()) {
      EXPECT_FALSE(std::ofstream(toPath(path), std::ios::binary | std::ios::trunc).is_open());
    }
#else
    EXPECT_FALSE(contents->isMapped());
#endif
    FileContents moved = std::move(*contents);
    EXPECT_EQ(moved.bytes().size(), size);
    moved.release();
    EXPECT_TRUE(moved.bytes().empty());
    // Taken into a buffer of the caller's (a mapping's copied), and let go as well.
    auto again = FileContents::load(path);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->take(), bytes) << size;
    EXPECT_TRUE(again->bytes().empty());
    // Released, the file is free again: it can be renamed and rewritten.
    EXPECT_EQ(*renameWithoutReplacing(path, path + ".processed"), RenameResult::kRenamed) << size;
    EXPECT_TRUE(std::ofstream(toPath(path + ".processed"), std::ios::binary | std::ios::trunc).is_open()) << size;
  }
}

TEST(FileContentsTest, FailsAsReadingWould) {
  testing::TempDir dir("contents");
  const auto missing = FileContents::load(dir.at("missing.xlsx"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message().rfind("open " + dir.at("missing.xlsx") + ": ", 0), 0u);
}

}  // namespace
}  // namespace zarvane::platform
