#include "locking/open_source.h"

#include <cstring>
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
Result<std::optional<crypt::PackageKey>> unlock(const crypt::PackageEncryption& encryption, std::string_view password) {
  auto key = crypt::unlockPackage(encryption, password);  // nothing at once for an empty password
  if (!key || *key || password == kModifyOnlyPassword) return key;
  return crypt::unlockPackage(encryption, kModifyOnlyPassword);
}

}  // namespace

Result<Bytes> decryptSource(Bytes file, std::string_view password) {
  auto compound = cfb::CompoundFile::open(std::move(file));
  if (!compound) return unsupported();
  const auto infoSize = compound->rootStreamSize("EncryptionInfo");
  if (!infoSize || *infoSize > crypt::kMaxAgileDescriptorSize + 8 || !compound->rootStreamSize("EncryptedPackage")) {
    return unsupported();
  }
  const auto encryption = crypt::readPackageEncryption(*compound->readRootStream("EncryptionInfo"));
  if (!encryption) return unsupported();

  const auto key = unlock(*encryption, password);
  if (!key) return fail(key.error());
  if (!*key) return fail(std::string(kOtherPasswordFailure), ErrorKind::kContent);

  // The stream, gathered where it lies in the file's buffer, and the package
  // written over the start of that buffer as it is decrypted.
  std::optional<cfb::TakenStream> stream = std::move(*compound).takeRootStream("EncryptedPackage");
  Bytes& buffer = stream->buffer;
  std::size_t written = 0;
  auto decryptor = crypt::PackageDecryptor::start(
      **key,
      [&](ByteView plain) -> Status {
        std::memmove(buffer.data() + written, plain.data(), plain.size());
        written += plain.size();
        return {};
      },
      crypt::StreamFit::kAnyWriter);
  if (!decryptor) return fail(decryptor.error());
  Status decrypted = decryptor->write(stream->bytes());
  if (decrypted) decrypted = decryptor->finish();
  if (!decrypted && decrypted.error().kind() == ErrorKind::kContent) {
    return fail(std::string(kDamagedEncryptionFailure) + decrypted.error().message(), ErrorKind::kContent);
  }
  if (!decrypted) return fail(decrypted.error());  // a primitive's failure, of the moment
  buffer.resize(written);
  return std::move(buffer);
}

Result<workbook::Workbook> openSource(std::string_view src, std::string_view password) {
  auto contents = platform::FileContents::load(src);
  if (!contents) return fail(contents.error());
  if (!cfb::hasCompoundFileSignature(contents->bytes())) return workbook::openWorkbook(std::move(*contents));
  auto package = decryptSource(contents->take(), password);
  if (!package) return fail(package.error());
  return workbook::openWorkbookBytes(std::move(*package));
}

}  // namespace zarvane::locking
