#include "locking/process_and_lock.h"

#include "legacy/convert.h"
#include "locking/mark_processed.h"
#include "locking/save.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "workbook/open.h"

namespace zarvane::locking {
namespace {

constexpr std::string_view kConversionFailurePrefix = "XLS转换失败: ";

// Outputs written into the source's own folder would be taken again as sources
// (an .xlsx would even be overwritten by its own output and then renamed away),
// so that destination is refused, also when it is the same folder by another
// path or through a link.
Status checkDestination(std::string_view src, std::string_view destDir) {
  const std::string_view name = platform::baseName(src);
  std::string srcDir(src.substr(0, src.size() - name.size()));
  if (!srcDir.empty()) srcDir = platform::cleanPath(srcDir);
  if (!platform::sameFile(srcDir.empty() ? "." : srcDir, platform::cleanPath(destDir))) return {};
  return fail("the destination folder is the source folder " + srcDir);
}

}  // namespace

std::string newFileNameFor(std::string_view src) {
  const std::string_view baseName = platform::baseName(src);
  const std::size_t dot = baseName.rfind('.');
  return std::string(baseName.substr(0, dot)).append(".xlsx");
}

namespace {

Result<LockedWorkbook> lockWorkbook(std::string_view src, std::string_view destDir, std::string_view password,
                                    KeysAhead* keys) {
  const std::string newFileName = newFileNameFor(src);
  const std::string destPath = platform::joinPath({destDir, newFileName});
  if (auto checked = checkDestination(src, destDir); !checked) return fail(checked.error());

  Result<workbook::Workbook> loaded = fail("not a workbook: " + std::string(src));
  if (platform::lowerExtension(src) == ".xls") {
    loaded = legacy::convertXlsToXlsx(src);
    if (!loaded) return fail(std::string(kConversionFailurePrefix) + loaded.error().message(), loaded.error().kind());
  } else {
    loaded = workbook::openWorkbook(src);
    if (!loaded) return fail(loaded.error());
  }
  Status saved = saveWorkbook(*loaded, destPath, password, keys);
  loaded->close();
  if (!saved) return fail(saved.error());
  // A failed rename is not a failure: the output exists, and the source is
  // simply taken again in the next cycle.
  Result<std::string> renamedTo = markProcessed(src);
  return LockedWorkbook{.output = newFileName, .renamedTo = renamedTo ? std::move(*renamedTo) : std::string()};
}

}  // namespace

Result<LockedWorkbook> processAndLock(std::string_view src, std::string_view destDir, std::string_view password,
                                      KeysAhead* keys) {
  try {
    return lockWorkbook(src, destDir, password, keys);
  } catch (...) {
    return fail(currentExceptionError());
  }
}

}  // namespace zarvane::locking
