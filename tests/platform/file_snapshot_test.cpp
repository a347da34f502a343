#include "platform/file_snapshot.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <string>

#include "platform/fs.h"
#include "platform/path.h"
#include "support/temp_dir.h"

namespace zarvane::platform {
namespace {

using namespace std::chrono_literals;

TEST(FileSnapshotTest, SizeAndTimesAsTheSystemKeepsThem) {
  const zarvane::testing::TempDir dir("snapshot");
  const std::string path = dir.write("a.xlsx", "12345");
  const auto before = std::chrono::system_clock::now() - 10s;  // file systems round their times
  const auto first = fileSnapshot(path);
  ASSERT_TRUE(first.has_value()) << first.error().message();
  EXPECT_EQ(first->size, 5u);
  EXPECT_GT(first->modified, before);
  EXPECT_GE(first->changed, first->modified);

  dir.write("a.xlsx", "123456");
  const auto grown = fileSnapshot(path);
  ASSERT_TRUE(grown.has_value());
  EXPECT_EQ(grown->size, 6u);
  EXPECT_NE(*grown, *first);

  // A copy that keeps its original's old modification time: the time of the
  // change stays fresh (the status change, and on Windows the creation).
  const std::string copy = dir.write("copy.xlsx", "12345");
  const auto old = std::filesystem::file_time_type::clock::now() - 24h;
  std::filesystem::last_write_time(toPath(copy), old);
  const auto copied = fileSnapshot(copy);
  ASSERT_TRUE(copied.has_value());
  EXPECT_LT(copied->modified, before - 23h);
  EXPECT_GT(copied->changed, before);

  EXPECT_TRUE(first->regular);
  const auto folder = fileSnapshot(dir.path());
  ASSERT_TRUE(folder.has_value());
  EXPECT_FALSE(folder->regular);

  const auto missing = fileSnapshot(dir.at("missing.xlsx"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().message().starts_with("stat " + dir.at("missing.xlsx") + ": "));
}

// A source reached through a link is described by what the link leads to, so
// that a change to the file behind it is seen.
TEST(FileSnapshotTest, LinkIsFollowed) {
  const zarvane::testing::TempDir dir("snapshot");
  const std::string target = dir.write("target.xlsx", "1234567");
  std::error_code ec;
  std::filesystem::create_symlink(toPath(target), toPath(dir.at("link.xlsx")), ec);
  if (ec) GTEST_SKIP() << "no links here: " << ec.message();
  const auto linked = fileSnapshot(dir.at("link.xlsx"));
  ASSERT_TRUE(linked.has_value()) << linked.error().message();
  EXPECT_EQ(linked->size, 7u);
  EXPECT_TRUE(linked->regular);
  EXPECT_EQ(*linked, *fileSnapshot(target));
}

#ifndef _WIN32
// Opening a pipe that no one writes waits for ever: whoever must not wait (the
// task file's reader) asks the snapshot first, without opening it.
TEST(FileSnapshotTest, PipeIsNotRegular) {
  const zarvane::testing::TempDir dir("snapshot");
  const std::string pipe = dir.at("tasks.txt");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const auto snapshot = fileSnapshot(pipe);
  ASSERT_TRUE(snapshot.has_value()) << snapshot.error().message();
  EXPECT_FALSE(snapshot->regular);
}
#endif

}  // namespace
}  // namespace zarvane::platform
