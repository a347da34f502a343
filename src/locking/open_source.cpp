#include "locking/open_source.h"

#include <optional>
#include <string>

#include "cfb/compound_reader.h"
#include "crypt/decrypt_package.h"
#include "crypt/package_encryption.h"
#include "locking/process_and_lock.h"
#include "platform/file_contents.h"
#include "workbook/open.h"

namespace zarvane::locking {
namespace {

std::unexpected<Error> unsupported() { return fail("unsupported workbook file format", ErrorKind::kContent); }

// The key of the first password that opens the package, nothing when none does.
Result<std::optional<crypt::PackageKey>> unlock(const crypt::PackageEncryption& encryption,
                                                std::string_view password) {
  auto key = crypt::unlockPackage(encryption, password);  // nothing at once for an empty password
  if (!key || *key || password == kModifyOnlyPassword) return key;
  return crypt::unlockPackage(encryption, kModifyOnlyPassword);
}

}  // namespace

Result<Bytes> decryptSource(ByteView file, std::string_view password) {
  const auto compound = cfb::CompoundFile::open(file);
  if (!compound) return unsupported();
  const auto infoSize = compound->rootStreamSize("EncryptionInfo");
  const auto packageSize = compound->rootStreamSize("EncryptedPackage");
  if (!infoSize || !packageSize || *infoSize > crypt::kMaxAgileDescriptorSize + 8) return unsupported();
  const auto info = compound->readRootStream("EncryptionInfo");
  const auto encryption = crypt::readPackageEncryption(*info);
  if (!encryption) return unsupported();

  const auto key = unlock(*encryption, password);
  if (!key) return fail(key.error());
  if (!*key) return fail(std::string(kOtherPasswordFailure), ErrorKind::kContent);

  Bytes package;
  package.reserve(static_cast<std::size_t>(*packageSize));  // the package is shorter than its stream
  auto decryptor = crypt::PackageDecryptor::start(**key, appendTo(package), crypt::StreamFit::kAnyWriter);
  if (!decryptor) return fail(decryptor.error());
  Status decrypted =
      compound->readRootStream("EncryptedPackage", [&](ByteView piece) { return decryptor->write(piece); });
  if (decrypted) decrypted = decryptor->finish();
  if (!decrypted && decrypted.error().kind() == ErrorKind::kContent) {
    return fail(std::string(kDamagedEncryptionFailure) + decrypted.error().message(), ErrorKind::kContent);
  }
  if (!decrypted) return fail(decrypted.error());  // a primitive's failure, of the moment
  return package;
}

Result<workbook::Workbook> openSource(std::string_view src, std::string_view password) {
  auto contents = platform::FileContents::load(src);
  if (!contents) return fail(contents.error());
  if (!cfb::hasCompoundFileSignature(contents->bytes())) return workbook::openWorkbook(std::move(*contents));
  auto package = decryptSource(contents->bytes(), password);
  if (!package) return fail(package.error());
  contents->release();
  return workbook::openWorkbookBytes(std::move(*package));
}

}  // namespace zarvane::locking
