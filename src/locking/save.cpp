#include "locking/save.h"

#include <string>

#include "base/utf.h"
#include "crypt/agile_encrypt_package.h"
#include "crypt/agile_file_key.h"
#include "crypt/encrypt_package.h"
#include "crypt/file_key.h"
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

namespace {

// The package through Encryptor (PackageEncryptor with a FileKey,
// AgilePackageEncryptor with an AgileFileKey) into sink.
template <class Encryptor, class Key>
Status encryptThrough(workbook::Package& package, const Result<Key>& key, const ByteSink& sink) {
  if (!key) return fail(key.error());
  auto encryptor = Encryptor::start(package.size(), *key, sink);
  if (!encryptor) return fail(encryptor.error());
  if (auto written = package.writeTo([&](ByteView piece) { return encryptor->write(piece); }); !written) {
    return written;
  }
  return encryptor->finish();
}

// The package's bytes through sink: as they are for an empty password,
// otherwise as the protected file, encrypted on their way.
Status writeThrough(workbook::Package& package, std::string_view password, Encryption encryption, KeysAhead* keys,
                    const ByteSink& sink) {
  if (password.empty()) return package.writeTo(sink);
  if (encryption == Encryption::kAgile) {
    return encryptThrough<crypt::AgilePackageEncryptor>(
        package, keys ? keys->takeAgile(password) : crypt::makeAgileFileKey(password), sink);
  }
  return encryptThrough<crypt::PackageEncryptor>(package, keys ? keys->take(password) : crypt::makeFileKey(password),
                                                 sink);
}

}  // namespace

Status saveWorkbook(workbook::Workbook& workbook, std::string_view path, std::string_view password,
                    Encryption encryption, KeysAhead* keys) {
  if (auto checked = checkOutputPath(path); !checked) return checked;
  auto package = workbook::planPackage(workbook);
  if (!package) return fail(package.error());
  auto output = platform::OutputFile::create(path, 0777);
  if (!output) return fail(output.error());
  if (auto written = writeThrough(*package, password, encryption, keys,
                                  [&](ByteView piece) { return output->write(piece); });
      !written) {
    return written;
  }
  return output->commit();
}

}  // namespace zarvane::locking
