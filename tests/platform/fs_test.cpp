#include "platform/fs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/output_file.h"
#include "platform/path.h"

#ifdef _WIN32
#include <aclapi.h>
#include <sddl.h>
#include <windows.h>
#endif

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
  const std::string chinese = "\xE6\x8A\xA5\xE8\xA1\xA8.xlsx";  // 报表.xlsx
  const std::string emoji = "\xF0\x9F\x93\x8A data.xls";        // 📊 data.xls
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

// The target's state decides; nothing at the target is ever replaced, and a
// source that is not there is an error, not a taken name.
TEST_F(FsTest, RenameWithoutReplacing) {
  using Rename = Result<RenameResult> (*)(std::string_view, std::string_view);
  std::vector<std::pair<const char*, Rename>> ways = {
      {"renameWithoutReplacing",
       [](std::string_view from, std::string_view to) { return renameWithoutReplacing(from, to); }},
      {"renameWithoutReplacing at once", [](std::string_view from, std::string_view to) {
         return renameWithoutReplacing(from, to, RenamePatience::kNone);
       }}};
#ifndef _WIN32
  ways.push_back({"renameByLink", detail::renameByLink});
#endif
  for (const auto& [way, rename] : ways) {
    SCOPED_TRACE(way);
    write("book.xlsx", "new");
    write("taken.xlsx.processed", "old");
    ASSERT_TRUE(createDirectories(at("folder.processed")).has_value());

    struct Case {
      const char* target;
      RenameResult expected;
    };
    for (const Case& c :
         {Case{"taken.xlsx.processed", RenameResult::kTargetExists},
          Case{"folder.processed", RenameResult::kTargetExists}, Case{"free.processed", RenameResult::kRenamed}}) {
      SCOPED_TRACE(c.target);
      auto renamed = rename(at("book.xlsx"), at(c.target));
      ASSERT_TRUE(renamed.has_value()) << renamed.error().message();
      EXPECT_EQ(*renamed, c.expected);
    }
    EXPECT_EQ(pathState(at("book.xlsx")), PathState::kMissing);
    EXPECT_EQ(*readFile(at("free.processed")), Bytes({'n', 'e', 'w'}));
    EXPECT_EQ(*readFile(at("taken.xlsx.processed")), Bytes({'o', 'l', 'd'}));
    EXPECT_EQ(listDirectory(at("folder.processed")).entries.size(), 0u);

    auto missing = rename(at("book.xlsx"), at("other.processed"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().message().starts_with("rename " + at("book.xlsx") + " " + at("other.processed") + ": "))
        << missing.error().message();
    EXPECT_EQ(pathState(at("other.processed")), PathState::kMissing);
    std::error_code ec;
    std::filesystem::remove(toPath(at("free.processed")), ec);
  }
}

TEST_F(FsTest, SameFileByAnyPath) {
  ASSERT_TRUE(createDirectories(at("in/sub")).has_value());
  write("in/book.xlsx", "x");
  EXPECT_TRUE(sameFile(at("in"), at("in/sub/..")));
  EXPECT_TRUE(sameFile(at("in/book.xlsx"), dir_ + "/./in/book.xlsx"));
  EXPECT_FALSE(sameFile(at("in"), at("in/sub")));
  EXPECT_FALSE(sameFile(at("in"), at("missing")));
  EXPECT_FALSE(sameFile(at("missing"), at("missing")));
}

// What --check asks of a source folder: whether files may be renamed in it,
// and how long a name its file system takes, counted as the system counts.
TEST_F(FsTest, RenamesWithinAFolderAndTheLongestName) {
  EXPECT_TRUE(checkRenamesWithin(dir_).has_value());
  const Status missing = checkRenamesWithin(at("missing"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().message().find(at("missing") + ": "), std::string::npos) << missing.error().message();
  EXPECT_GE(longestName(dir_), 255u);  // the usual figure, or more
  EXPECT_EQ(longestName(at("missing")), 255u);
#ifdef _WIN32
  EXPECT_EQ(nameLength("\xE9\xA2\x84\xE7\xAE\x97.xlsx"), 7u);  // 预算.xlsx: UTF-16 units
#else
  EXPECT_EQ(nameLength("\xE9\xA2\x84\xE7\xAE\x97.xlsx"), 11u);  // bytes
#endif
}

TEST_F(FsTest, FoldersWithChineseAndEmojiNames) {
  const std::string source = "\xE6\x94\xB6\xE4\xBB\xB6\xE7\xAE\xB1 \xF0\x9F\x93\xA5";  // 收件箱 📥
  const std::string nested = source + "/\xE4\xBA\x8C\xE6\x9C\x88 \xE2\x9C\x93/";       // 二月 ✓/
  const std::string book = "\xE9\xA2\x84\xE7\xAE\x97 \xF0\x9F\x98\x80.xlsx";           // 预算 😀.xlsx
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

// Beyond MAX_PATH (260 units), where Windows needs the extended-length form.
TEST_F(FsTest, PathsBeyond260Characters) {
  std::string folder = dir_;
  for (int i = 0; i < 6; ++i) folder += "/" + std::string(50, static_cast<char>('a' + i)) + "\xE9\xA2\x84";  // 预
  ASSERT_GT(folder.size(), 300u);
  ASSERT_TRUE(createDirectories(folder + "/").has_value());
  ASSERT_TRUE(createDirectories(folder).has_value());
  EXPECT_EQ(pathState(folder), PathState::kExists);
  EXPECT_TRUE(sameFile(folder, folder + "/../" + std::string(baseName(folder))));

  const std::string book = joinPath({folder, "book.xlsx"});
  auto output = OutputFile::create(book, 0644);
  ASSERT_TRUE(output.has_value()) << output.error().message();
  ASSERT_TRUE(output->write(Bytes{'o', 'k'}).has_value());
  ASSERT_TRUE(output->commit().has_value());
  EXPECT_EQ(*readFile(book), (Bytes{'o', 'k'}));
  ASSERT_TRUE(writeFile(book + ".processed", Bytes{'o', 'l', 'd'}, 0644).has_value());
  EXPECT_EQ(*renameWithoutReplacing(book, book + ".processed"), RenameResult::kTargetExists);
  EXPECT_EQ(*renameWithoutReplacing(book, book + ".2.processed"), RenameResult::kRenamed);
  const DirListing listing = listDirectory(folder);
  ASSERT_EQ(listing.entries.size(), 2u);
  EXPECT_EQ(listing.entries[0].name, "book.xlsx.2.processed");
  EXPECT_EQ(pathState(book), PathState::kMissing);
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

  write("short.xlsx", "PK\x03\x04");
  auto file = InputFile::open(at("short.xlsx"));
  ASSERT_TRUE(file.has_value());
  std::uint8_t two[2];
  ASSERT_TRUE(file->readAt(2, two).has_value());
  EXPECT_EQ(two[0], 3);
  const Status beyond = file->readAt(3, two);
  ASSERT_FALSE(beyond.has_value());
  EXPECT_EQ(beyond.error().message(), "read " + at("short.xlsx") + ": the file ends early");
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

#ifdef _WIN32
// The counterpart of mode 0600: a DACL of the file's own, for SYSTEM, the
// administrators and the user who wrote it; and whom othersMayRead counts.
TEST_F(FsTest, PrivateFilesAndWhoElseMayRead) {
  const std::string secret = at("tasks.txt");
  ASSERT_TRUE(writeFile(secret, Bytes{'x'}, 0600).has_value());
  PSECURITY_DESCRIPTOR written = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoW(toPath(secret).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                  nullptr, nullptr, &written),
            static_cast<DWORD>(ERROR_SUCCESS));
  wchar_t* text = nullptr;
  ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(written, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                                   &text, nullptr));
  const std::wstring sddl(text);
  LocalFree(text);
  LocalFree(written);
  // wine keeps no DACL of a file's own: it makes the file's POSIX mode from
  // the one given and answers with a DACL made from that mode (the owner and
  // SYSTEM here). Windows answers with the DACL the file was given.
  const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  if (!wine) {
    EXPECT_TRUE(sddl.starts_with(L"D:P(")) << "inherits from its folder: " << fromPath(sddl);
    EXPECT_NE(sddl.find(L"(A;;FA;;;SY)"), std::wstring::npos) << fromPath(sddl);
    EXPECT_NE(sddl.find(L"(A;;FA;;;BA)"), std::wstring::npos) << fromPath(sddl);
    EXPECT_EQ(std::count(sddl.begin(), sddl.end(), L'('), 3) << fromPath(sddl);
  }
  EXPECT_EQ(othersMayRead(secret), false) << fromPath(sddl);
  // A file written for everyone is open to others where the folder lets them.

  struct Case {
    const wchar_t* sddl;
    bool others;
  };
  const Case cases[] = {
      {L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;CO)", false},
      {L"D:(A;;FR;;;WD)", true},         // Everyone
      {L"D:(A;;0x1200a9;;;BU)", true},   // Users: read and execute
      {L"D:(A;;GR;;;AU)", true},         // Authenticated Users
      {L"D:(A;;GA;;;BU)", true},         // Users: everything
      {L"D:(A;OICIIO;GA;;;BU)", false},  // for what the folder's children inherit alone
      {L"D:(D;;FA;;;WD)", false},        // a denial
      {L"D:(A;;FW;;;WD)", false},        // writing without reading
      {L"O:BA", true},                   // no DACL at all
      {L"D:", false},                    // an empty DACL: nobody
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fromPath(std::wstring(c.sddl)));
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(c.sddl, SDDL_REVISION_1, &descriptor, nullptr));
    EXPECT_EQ(detail::letsOthersRead(descriptor), c.others);
    LocalFree(descriptor);
  }
}
#endif

}  // namespace
}  // namespace zarvane::platform
