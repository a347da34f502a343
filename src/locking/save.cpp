#include "locking/save.h"

#include <string>

#include "base/utf.h"
#include "crypt/encrypt_package.h"
#include "platform/output_file.h"
#include "workbook/package.h"

namespace zarvane::locking {

Status checkOutputPath(std::string_view path) {
  if (utf16Length(path) > kMaxOutputPathLength) {
    return fail("file path length exceeds maximum limit " + std::to_string(kMaxOutputPathLength) + " characters");
  }
  return {};
}

namespace {

Status writeOutput(ByteView content, std::string_view path) {
  auto output = platform::OutputFile::create(path, 0777);
  if (!output) return fail(output.error());
  if (auto written = output->write(content); !written) return written;
  return output->commit();
}

}  // namespace

Status writePackage(Bytes package, std::string_view path, std::string_view password) {
  if (password.empty()) return writeOutput(package, path);
  auto locked = crypt::encryptPackage(package, password);
  if (!locked) return fail(locked.error());
  Bytes().swap(package);
  return writeOutput(*locked, path);
}

Status saveWorkbook(workbook::Workbook& workbook, std::string_view path, std::string_view password) {
  if (auto checked = checkOutputPath(path); !checked) return checked;
  auto package = workbook::packageWorkbook(workbook);
  workbook.close();
  if (!package) return fail(package.error());
  return writePackage(std::move(*package), path, password);
}

}  // namespace zarvane::locking
