/*
 * Runs tables of inputs through the path helpers: joining and cleaning, taking the last component,
 * building the wide form for Win32 calls, and going through a filesystem path and back. Portable
 * expectations pass through native(), while the Windows ones are spelled with backslashes.
 */
#include "platform/path.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <utility>

#include "platform/win32.h"
#endif

namespace zarvane::platform {
namespace {

// Expected values are written with "/" and turned into the platform separator.
std::string native(std::string text) {
  for (char& c : text) {
    if (c == '/') c = kSeparator;
  }
  return text;
}

TEST(Path, JoinCleans) {
  struct Case {
    std::string_view dir, name, expected;
  };
  const Case cases[] = {
      {"./input", "Budget.xls", "input/Budget.xls"},
      {"", "Budget.xlsx", "Budget.xlsx"},
      {"out//sub/", "a.xlsx", "out/sub/a.xlsx"},
      {"out/./x/../y", "a.xlsx", "out/y/a.xlsx"},
      {"../up", "a", "../up/a"},
      {"/root/..", "a", "/a"},
      {"/", "..", "/"},
      {"a/..", "..", ".."},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    // The inputs keep their "/" on each platform and only the expectation is converted, so
    // joinPath must turn the slashes itself.
    EXPECT_EQ(joinPath({c.dir, c.name}), native(std::string(c.expected))) << c.dir << " + " << c.name;
  }
  EXPECT_EQ(cleanPath(""), ".");
  EXPECT_EQ(cleanPath("a/b/../.."), ".");
}

TEST(Path, BaseName) {
  EXPECT_EQ(baseName(native("in/x/Budget.xls")), "Budget.xls");
  EXPECT_EQ(baseName("Budget.xls"), "Budget.xls");
  EXPECT_EQ(baseName(".xls"), ".xls");
}

#ifdef _WIN32
TEST(Path, WindowsVolumesAndSlashes) {
  EXPECT_EQ(joinPath({"C:/data/in", "a.xls"}), "C:\\data\\in\\a.xls");
  // ".." cannot climb above the drive root; in the next check server and share together act as
  // that root.
  EXPECT_EQ(cleanPath("C:\\..\\x"), "C:\\x");
  EXPECT_EQ(cleanPath("\\\\server\\share\\..\\x"), "\\\\server\\share\\x");
}

// What Win32 calls receive: absolute, cleaned, in the extended-length form.
TEST(Path, Win32PathsAreExtendedLength) {
  // A trailing separator survives cleaning, and a path already in the extended or device form
  // passes through untouched, ".." included.
  const std::pair<const char*, const wchar_t*> cases[] = {
      {"C:\\a\\..\\b", L"\\\\?\\C:\\b"},
      {"C:/a/./b/", L"\\\\?\\C:\\a\\b\\"},
      {"\\\\server\\share\\x", L"\\\\?\\UNC\\server\\share\\x"},
      {"\\\\?\\C:\\kept\\..\\as is", L"\\\\?\\C:\\kept\\..\\as is"},
      {"\\\\.\\NUL", L"\\\\.\\NUL"},
  };
  for (const auto& [utf8, expected] : cases) EXPECT_EQ(win32Path(utf8), expected) << utf8;
  // A relative path is completed from the current folder, which varies, so just the two ends are
  // compared.
  const std::wstring relative = win32Path("rel\\x");
  EXPECT_TRUE(relative.starts_with(L"\\\\?\\") && relative.ends_with(L"\\rel\\x"));
}
#endif

TEST(Path, RoundTripsUnicodeThroughFilesystemPath) {
  const std::string name = "\xE9\xA2\x84\xE7\xAE\x97 \xF0\x9F\x93\x8A.xlsx";
  EXPECT_EQ(fromPath(toPath(name)), name);
}

}  // namespace
}  // namespace zarvane::platform
