#include "locking/save.h"

#include <string>

#include "base/utf.h"
#include "crypt/encrypt_package.h"
#include "crypt/file_key.h"
#include "crypt/password.h"
#include "locking/keys_ahead.h"
#include "platform/output_file.h"
#include "workbook/package.h"

namespace zarvane::locking {

Status checkOutputPath(std::string_view path) {
  if (utf16Length(path) > kMaxOutputPathLength) {
    return fail("file path length exceeds maximum limit " + std::to_string(kMaxOutputPathLength) + " characters");
  }
  return {};
}

Status checkPassword(std::string_view password) {
  if (password.empty()) return {};
  if (auto bytes = crypt::passwordBytes(password); !bytes) return fail(bytes.error());
  return {};
}

namespace {

// The package's bytes through sink: as they are for an empty password,
// otherwise as the protected file, encrypted on their way.
Status writeThrough(workbook::Package& package, std::string_view password, KeysAhead* keys, const ByteSink& sink) {
  if (password.empty()) return package.writeTo(sink);
  const auto key = keys ? keys->take(password) : crypt::makeFileKey(password);
  if (!key) return fail(key.error());
  auto encryptor = crypt::PackageEncryptor::start(package.size(), *key, sink);
  if (!encryptor) return fail(encryptor.error());
  if (auto written = package.writeTo([&](ByteView piece) { return encryptor->write(piece); }); !written) {
    return written;
  }
  return encryptor->finish();
}

}  // namespace

Status saveWorkbook(workbook::Workbook& workbook, std::string_view path, std::string_view password,
                    KeysAhead* keys) {
  if (auto checked = checkOutputPath(path); !checked) return checked;
  auto package = workbook::planPackage(workbook);
  if (!package) return fail(package.error());
  auto output = platform::OutputFile::create(path, 0777);
  if (!output) return fail(output.error());
  if (auto written = writeThrough(*package, password, keys, [&](ByteView piece) { return output->write(piece); });
      !written) {
    return written;
  }
  return output->commit();
}

}  // namespace zarvane::locking
