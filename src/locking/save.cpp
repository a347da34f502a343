#include "locking/save.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "base/utf.h"
#include "crypt/encrypt_package.h"
#include "crypt/encrypted_file_writer.h"
#include "crypt/output_key.h"
#include "crypt/password.h"
#include "locking/keys_ahead.h"
#include "locking/read_back.h"
#include "platform/output_file.h"
#include "workbook/package.h"
#include "zip/crc32.h"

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

constexpr std::size_t kSliceBytes = std::size_t{1} << 18;

// The package's bytes through sink: as they are for an empty password,
// otherwise as the protected file, encrypted on their way by `encryption`
// under the key left in `key`; the package's CRC is kept in `written` as it
// is made.
Status writeThrough(workbook::Package& package, std::string_view password, Encryption encryption, KeysAhead* keys,
                    const ByteSink& sink, std::optional<crypt::OutputKey>& key, WrittenOutput& written) {
  if (password.empty()) return package.writeTo(sink);
  auto made = keys ? keys->take(encryption, password) : crypt::makeOutputKey(encryption, password);
  if (!made) return fail(made.error());
  key = *made;
  auto encryptor = crypt::PackageEncryptor::start(package.size(), *key, sink);
  if (!encryptor) return fail(encryptor.error());
  // A large piece (a source part's data) goes in slices that stay in the
  // processor's cache between its CRC and its encryption.
  if (auto sent = package.writeTo([&](ByteView piece) -> Status {
        for (std::size_t at = 0; at < piece.size(); at += kSliceBytes) {
          const ByteView slice = piece.subspan(at, std::min(kSliceBytes, piece.size() - at));
          written.packageCrc = zip::crc32Update(written.packageCrc, slice);
          if (auto encrypted = encryptor->write(slice); !encrypted) return encrypted;
        }
        return {};
      });
      !sent) {
    return sent;
  }
  return encryptor->finish();
}

}  // namespace

Status saveWorkbook(workbook::Workbook& workbook, std::string_view path, std::string_view password,
                    Encryption encryption, KeysAhead* keys) {
  if (auto checked = checkOutputPath(path); !checked) return checked;
  auto package = workbook::planPackage(workbook);
  if (!package) return fail(package.error());
  // A package too large for a protected file fails before the output is begun.
  if (!password.empty()) {
    if (auto fits = crypt::checkPackageSize(package->size()); !fits) return fits;
  }
  auto output = platform::OutputFile::create(path, 0777);
  if (!output) return fail(output.error());
  WrittenOutput written{.packageSize = package->size(), .entries = package->expectedEntries()};
  std::optional<crypt::OutputKey> key;
  const ByteSink toFile = [&](ByteView piece) {
    written.fileCrc = zip::crc32Update(written.fileCrc, piece);
    written.fileSize += piece.size();
    return output->write(piece);
  };
  if (auto sent = writeThrough(*package, password, encryption, keys, toFile, key, written); !sent) return sent;
  written.key = key ? &*key : nullptr;
  return output->commit([&](const std::string& temporary) { return readBack(temporary, written); });
}

}  // namespace zarvane::locking
