#include "platform/output_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32.h"
#else
#include <sys/resource.h>
#include <csignal>
#endif

namespace zarvane::platform {
namespace {

using zarvane::testing::TempDir;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

class OutputFileTest : public ::testing::Test {
 protected:
  // The folder's entries, by name.
  std::vector<std::string> names() const {
    std::vector<std::string> result;
    for (const DirEntry& entry : listDirectory(dir_.path()).entries) result.push_back(entry.name);
    return result;
  }
  std::vector<std::string> temporaryNames() const {
    std::vector<std::string> result;
    for (const std::string& name : names()) {
      if (isOutputTemporaryName(name)) result.push_back(name);
    }
    return result;
  }
  // Sets the last write an hour back, also of a folder and of a file being written.
  void age(const std::string& name) {
#ifdef _WIN32
    HANDLE handle = CreateFileW(win32Path(dir_.at(name)).c_str(), FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << name << ": error " << GetLastError();
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER time{{ now.dwLowDateTime, now.dwHighDateTime }};
    time.QuadPart -= 36000000000ULL;  // an hour in 100 ns units
    const FILETIME earlier{time.LowPart, time.HighPart};
    const bool set = SetFileTime(handle, nullptr, nullptr, &earlier) != 0;
    CloseHandle(handle);
    ASSERT_TRUE(set) << name;
#else
    std::error_code ec;
    std::filesystem::last_write_time(toPath(dir_.at(name)),
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1), ec);
    ASSERT_FALSE(ec) << name << ": " << ec.message();
#endif
  }

  TempDir dir_{"output"};
};

TEST_F(OutputFileTest, PiecesInOrderAppearOnlyAtCommit) {
  dir_.write("book.xlsx", "earlier");
  auto file = OutputFile::create(dir_.at("book.xlsx"), 0644);
  ASSERT_TRUE(file.has_value()) << file.error().message();
  // Small pieces gathered, a large one written through, then small ones again.
  Bytes expected;
  Bytes large(600000);
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 7);
  for (int i = 0; i < 1000; ++i) {
    const Bytes piece = bytesOf("piece " + std::to_string(i) + ";");
    ASSERT_TRUE(file->write(piece).has_value());
    expected.insert(expected.end(), piece.begin(), piece.end());
    if (i == 500) {
      ASSERT_TRUE(file->write(large).has_value());
      expected.insert(expected.end(), large.begin(), large.end());
    }
  }
  EXPECT_EQ(dir_.read("book.xlsx"), "earlier");
  EXPECT_EQ(temporaryNames().size(), 1u);

  ASSERT_TRUE(file->commit().has_value());
  EXPECT_EQ(*readFile(dir_.at("book.xlsx")), expected);
  EXPECT_EQ(names(), std::vector<std::string>{"book.xlsx"});
  EXPECT_FALSE(file->write(bytesOf("late")).has_value());
}

// Every way to fail leaves the earlier file as it was and no temporary file.
TEST_F(OutputFileTest, FailuresRemoveTheTemporaryFile) {
  dir_.write("book.xlsx", "earlier");
  {
    auto dropped = OutputFile::create(dir_.at("book.xlsx"), 0644);
    ASSERT_TRUE(dropped.has_value());
    ASSERT_TRUE(dropped->write(Bytes(300000, 'y')).has_value());
    EXPECT_EQ(temporaryNames().size(), 1u);
  }
  EXPECT_EQ(names(), std::vector<std::string>{"book.xlsx"});
  EXPECT_EQ(dir_.read("book.xlsx"), "earlier");

  // The rename cannot replace a folder that holds a file.
  dir_.write("folder.xlsx/inside", "x");
  auto blocked = OutputFile::create(dir_.at("folder.xlsx"), 0644);
  ASSERT_TRUE(blocked.has_value());
  ASSERT_TRUE(blocked->write(bytesOf("content")).has_value());
  auto committed = blocked->commit();
  ASSERT_FALSE(committed.has_value());
  EXPECT_TRUE(committed.error().message().starts_with("rename " + dir_.at("folder.xlsx") + ": "))
      << committed.error().message();
  EXPECT_TRUE(temporaryNames().empty());
  EXPECT_EQ(dir_.read("folder.xlsx/inside"), "x");

  auto missing = OutputFile::create(dir_.at("gone/book.xlsx"), 0644);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().message().starts_with("open " + dir_.at("gone/book.xlsx") + ": "));

#ifndef _WIN32
  // A full disk, played by a file-size limit: the write fails part way.
  auto full = OutputFile::create(dir_.at("book.xlsx"), 0644);
  ASSERT_TRUE(full.has_value());
  rlimit before;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit small = before;
  small.rlim_cur = 4096;
  auto* const previous = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto written = full->write(Bytes(1 << 20, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previous);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().message(), "write " + dir_.at("book.xlsx") + ": File too large");
  EXPECT_TRUE(temporaryNames().empty());
  EXPECT_FALSE(full->commit().has_value());
  EXPECT_EQ(dir_.read("book.xlsx"), "earlier");
#endif
}

// Only abandoned files of our own pattern go: not one being written, not one
// just written, not another program's.
TEST_F(OutputFileTest, AbandonedTemporaryFilesAreRemoved) {
  const std::vector<std::string> others = {"~zarvane-0123456789ABCDEF.tmp", "~zarvane-0123456789abcdef.tmp.xlsx",
                                           "~zarvane-0123456789abcde.tmp", "book.xlsx", "notes.tmp"};
  for (const std::string& name : others) {
    dir_.write(name, "theirs");
    age(name);
  }
  dir_.write("~zarvane-00000000000000aa.tmp", "left by a kill");
  age("~zarvane-00000000000000aa.tmp");
  dir_.write("~zarvane-00000000000000bb.tmp", "just written");
  ASSERT_TRUE(createDirectories(dir_.at("~zarvane-00000000000000cc.tmp")).has_value());
  age("~zarvane-00000000000000cc.tmp");

  auto open = OutputFile::create(dir_.at("open.xlsx"), 0644);
  ASSERT_TRUE(open.has_value());
  ASSERT_TRUE(open->write(bytesOf("being written")).has_value());
  std::string beingWritten;
  for (const std::string& name : temporaryNames()) {
    if (name.find("00000000000000") == std::string::npos) beingWritten = name;
  }
  ASSERT_FALSE(beingWritten.empty());
  age(beingWritten);

  removeAbandonedOutputFiles(dir_.path());
  for (const std::string& name : others) EXPECT_EQ(dir_.read(name), "theirs") << name;
  EXPECT_EQ(pathState(dir_.at("~zarvane-00000000000000aa.tmp")), PathState::kMissing);
  EXPECT_EQ(pathState(dir_.at("~zarvane-00000000000000bb.tmp")), PathState::kExists);
  EXPECT_EQ(pathState(dir_.at("~zarvane-00000000000000cc.tmp")), PathState::kExists);
  EXPECT_EQ(pathState(dir_.at(beingWritten)), PathState::kExists);

  ASSERT_TRUE(open->commit().has_value());
  EXPECT_EQ(dir_.read("open.xlsx"), "being written");
}

}  // namespace
}  // namespace zarvane::platform
