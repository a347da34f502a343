#include "platform/fs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/path.h"

namespace zarvane::platform {
namespace {

class FsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    dir_ = fromPath(std::filesystem::temp_directory_path()) + "/zarvane-fs-" + std::to_string(random());
    ASSERT_TRUE(createDirectories(dir_).has_value());
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(toPath(dir_), ec);
  }
  std::string at(std::string_view name) const { return joinPath({dir_, name}); }
  void write(std::string_view name, std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    ASSERT_TRUE(writeFile(at(name), ByteView(bytes, text.size()), 0644).has_value());
  }

  std::string dir_;
};

TEST_F(FsTest, ListsSortedByUtf8BytesWithFolders) {
  const std::string chinese = "\xE6\x8A\xA5\xE8\xA1\xA8.xlsx";       // 报表.xlsx
  const std::string emoji = "\xF0\x9F\x93\x8A data.xls";             // 📊 data.xls
  for (const std::string& name : {std::string("alpha.xlsx"), std::string("Zeta.xlsx"), chinese, emoji}) {
    write(name, "x");
  }
  ASSERT_TRUE(createDirectories(at("book.xlsx")).has_value());

  const DirListing listing = listDirectory(dir_);
  EXPECT_FALSE(listing.error.has_value());
  ASSERT_EQ(listing.entries.size(), 5u);
  EXPECT_EQ(listing.entries[0].name, "Zeta.xlsx");
  EXPECT_EQ(listing.entries[1].name, "alpha.xlsx");
  EXPECT_EQ(listing.entries[2].name, "book.xlsx");
  EXPECT_TRUE(listing.entries[2].isDirectory);
  EXPECT_EQ(listing.entries[3].name, chinese);
  EXPECT_EQ(listing.entries[4].name, emoji);
}

TEST_F(FsTest, ReadWriteRenameWithUnicodeNames) {
  const std::string name = "\xE9\xA2\x84\xE7\xAE\x97.xls";  // 预算.xls
  write(name, "content");
  auto data = readFile(at(name));
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(std::string(data->begin(), data->end()), "content");

  write(name + ".processed", "old");
  ASSERT_TRUE(renameFile(at(name), at(name + ".processed")).has_value());
  EXPECT_EQ(pathState(at(name)), PathState::kMissing);
  auto renamed = readFile(at(name + ".processed"));
  ASSERT_TRUE(renamed.has_value());
  EXPECT_EQ(std::string(renamed->begin(), renamed->end()), "content");
}

TEST_F(FsTest, FoldersWithChineseAndEmojiNames) {
  const std::string source = "\xE6\x94\xB6\xE4\xBB\xB6\xE7\xAE\xB1 \xF0\x9F\x93\xA5";       // 收件箱 📥
  const std::string nested = source + "/\xE4\xBA\x8C\xE6\x9C\x88 \xE2\x9C\x93/";          // 二月 ✓/
  const std::string book = "\xE9\xA2\x84\xE7\xAE\x97 \xF0\x9F\x98\x80.xlsx";             // 预算 😀.xlsx
  // Uncleaned, with a trailing separator, as users write folders in the task file.
  const std::string typed = dir_ + "/" + nested;
  ASSERT_TRUE(createDirectories(typed).has_value());
  ASSERT_TRUE(createDirectories(typed).has_value()) << "an existing folder is no error";
  EXPECT_EQ(pathState(typed), PathState::kExists);

  const std::string file = joinPath({dir_, nested, book});
  write(joinPath({nested, book}), "book");
  const DirListing top = listDirectory(at(source));
  EXPECT_FALSE(top.error.has_value());
  ASSERT_EQ(top.entries.size(), 1u);
  EXPECT_EQ(top.entries[0].name, "\xE4\xBA\x8C\xE6\x9C\x88 \xE2\x9C\x93");
  EXPECT_TRUE(top.entries[0].isDirectory);

  const DirListing inner = listDirectory(at(nested));
  ASSERT_EQ(inner.entries.size(), 1u);
  EXPECT_EQ(inner.entries[0].name, book);
  EXPECT_EQ(baseName(file), book);

  ASSERT_TRUE(renameFile(file, file + ".processed").has_value());
  auto data = readFile(file + ".processed");
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(std::string(data->begin(), data->end()), "book");
  EXPECT_EQ(pathState(file), PathState::kMissing);

  // What std::filesystem reads back is the same UTF-8 text.
  std::error_code ec;
  std::filesystem::directory_iterator entries(toPath(at(nested)), ec);
  ASSERT_FALSE(ec);
  ASSERT_NE(entries, std::filesystem::directory_iterator());
  EXPECT_EQ(fromPath(entries->path().filename()), book + ".processed");
}

TEST_F(FsTest, ErrorsNameOperationAndPath) {
  const std::string missing = at("missing.xlsx");
  auto data = readFile(missing);
  ASSERT_FALSE(data.has_value());
  EXPECT_EQ(data.error().message().rfind("open " + missing + ": ", 0), 0u) << data.error().message();

  const DirListing listing = listDirectory(at("no-such-folder"));
  EXPECT_TRUE(listing.entries.empty());
  EXPECT_TRUE(listing.error.has_value());
  EXPECT_TRUE(listDirectory("").error.has_value());

  const std::string inMissingFolder = at("nope/out.xlsx");
  auto written = writeFile(inMissingFolder, ByteView(), 0644);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().message().rfind("open " + inMissingFolder + ": ", 0), 0u);
}

TEST_F(FsTest, PathStateTellsMissingApart) {
  write("here.txt", "");
  EXPECT_EQ(pathState(at("here.txt")), PathState::kExists);
  EXPECT_EQ(pathState(at("gone.txt")), PathState::kMissing);
}

// A source that another program still writes cannot be read on Windows, which
// tells so by the kind of the failure; elsewhere writers cannot be kept out.
TEST_F(FsTest, ReadingAFileStillBeingWritten) {
  write("arriving.xlsx", "PK");
  const std::string path = at("arriving.xlsx");
  std::ofstream writer(toPath(path), std::ios::binary | std::ios::app);
  ASSERT_TRUE(writer.good());
  writer << "more" << std::flush;
  const auto read = readFile(path);
#ifdef _WIN32
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().kind(), ErrorKind::kBusy);
#else
  EXPECT_TRUE(read.has_value());
#endif
  writer.close();
  EXPECT_TRUE(readFile(path).has_value());
}

}  // namespace
}  // namespace zarvane::platform
