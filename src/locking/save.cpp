#include "locking/save.h"

#include <string>

#include "base/utf.h"
#include "crypt/encrypt_package.h"
#include "platform/fs.h"
#include "workbook/package.h"

namespace zarvane::locking {

Status checkOutputPath(std::string_view path) {
  if (utf16Length(path) > kMaxOutputPathLength) {
    return fail("file path length exceeds maximum limit " + std::to_string(kMaxOutputPathLength) + " characters");
  }
  return {};
}

Status writePackage(Bytes package, std::string_view path, std::string_view password) {
  if (password.empty()) return platform::writeFile(path, package, 0777);
  auto locked = crypt::encryptPackage(package, password);
  if (!locked) return fail(locked.error());
  Bytes().swap(package);
  return platform::writeFile(path, *locked, 0777);
}

Status saveWorkbook(workbook::Workbook& workbook, std::string_view path, std::string_view password) {
  if (auto checked = checkOutputPath(path); !checked) return checked;
  auto package = workbook::packageWorkbook(workbook);
  workbook.close();
  if (!package) return fail(package.error());
  return writePackage(std::move(*package), path, password);
}

}  // namespace zarvane::locking
