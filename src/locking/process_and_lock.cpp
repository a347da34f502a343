#include "locking/process_and_lock.h"

#include <filesystem>
#include <system_error>

#include "legacy/convert.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "workbook/open.h"
#include "workbook/save.h"

namespace zarvane::locking {
namespace {

constexpr std::string_view kProcessedSuffix = ".processed";
constexpr std::string_view kConversionFailurePrefix = "XLS转换失败: ";

std::string asciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// Whether the output would be written over the source itself: the same path,
// or (on a case-insensitive file system, or through a link) the same file.
bool isSameFile(std::string_view src, std::string_view destPath) {
  if (platform::cleanPath(src) == destPath) return true;
  std::error_code error;
  return std::filesystem::equivalent(platform::toPath(src), platform::toPath(destPath), error) && !error;
}

}  // namespace

std::string extensionOf(std::string_view baseName) {
  const std::size_t dot = baseName.rfind('.');
  return dot == std::string_view::npos ? std::string() : asciiLower(baseName.substr(dot));
}

std::string newFileNameFor(std::string_view src) {
  const std::string_view baseName = platform::baseName(src);
  const std::size_t dot = baseName.rfind('.');
  return std::string(baseName.substr(0, dot)).append(".xlsx");
}

Result<std::string> processAndLock(std::string_view src, std::string_view destDir, std::string_view password) {
  const std::string extension = extensionOf(platform::baseName(src));
  const std::string newFileName = newFileNameFor(src);
  const std::string destPath = platform::joinPath({destDir, newFileName});

  // Saving over the source and then renaming it would leave the user with the
  // locked copy alone.
  if (isSameFile(src, destPath)) {
    return fail("the output would replace the source file " + std::string(src) +
                "; the destination folder must differ from the source folder");
  }

  Result<workbook::Workbook> loaded = fail("not a workbook: " + std::string(src));
  if (extension == ".xls") {
    loaded = legacy::convertXlsToXlsx(src);
    if (!loaded) return fail(std::string(kConversionFailurePrefix) + loaded.error().message());
  } else {
    loaded = workbook::openWorkbook(src);
    if (!loaded) return fail(loaded.error());
  }
  workbook::Workbook& book = *loaded;

  // The parts are released as soon as the package is built, before the
  // encryption doubles the memory in use.
  Status saved = workbook::checkOutputPath(destPath);
  if (saved) {
    auto package = workbook::packageWorkbook(book);
    book.close();
    if (package) {
      saved = workbook::writePackage(std::move(*package), destPath, password);
    } else {
      saved = fail(package.error());
    }
  }
  book.close();
  if (!saved) return fail(saved.error());
  // A failed rename is not a failure: the output exists, and the source is
  // simply taken again in the next cycle.
  (void)platform::renameFile(src, std::string(src) + std::string(kProcessedSuffix));
  return newFileName;
}

}  // namespace zarvane::locking
