// The encrypted-source path under libFuzzer: the compound file, EncryptionInfo
// of either kind (the Agile descriptor's XML among it), the passwords tried,
// and the decryption of a hostile EncryptedPackage. A key derivation costs
// 50,000 rounds or more, so the input's last byte picks: odd, the whole path
// as the program takes it (decryptSource with a task's password and the
// modify-only one); even, the streams and the decryption alone, under a key
// taken from the input instead of derived, so that the parsers get most runs,
// the stream fed in pieces of a size the last byte picks too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <variant>

#include "cfb/compound_reader.h"
#include "crypt/decrypt_package.h"
#include "crypt/package_encryption.h"
#include "locking/open_source.h"

using namespace zarvane;

namespace {

// A key for what the descriptor names, its bytes from the input.
crypt::PackageKey keyFrom(const crypt::PackageEncryption& encryption, ByteView input) {
  crypt::PackageKey key;
  std::size_t keyBytes = 16;
  if (const auto* agile = std::get_if<crypt::AgileDescriptor>(&encryption)) {
    key.agile = true;
    keyBytes = agile->keyData.keyBytes;
    key.hash = agile->keyData.hash;
    key.keyDataSalt = agile->keyData.salt;
    if (agile->integrity) {
      crypt::PackageKey::Integrity integrity;
      integrity.hmacKey.size = integrity.storedHmac.size = crypt::digestSize(key.hash);
      key.integrity = integrity;
    }
  } else {
    keyBytes = std::get<crypt::StandardDescriptor>(encryption).keyBytes;
  }
  key.key.assign(keyBytes, 0);
  for (std::size_t i = 0; i < keyBytes && i < input.size(); ++i) key.key[i] = input[input.size() - 1 - i];
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView file(data, size);
  const std::uint8_t last = size > 0 ? data[size - 1] : 0;
  if ((last & 1) != 0) {
    const auto package = locking::decryptSource(Bytes(file.begin(), file.end()), "Kite847");
    if (package && package->size() > size) std::abort();  // never more than the file holds
    return 0;
  }
  auto compound = cfb::CompoundFile::open(file);
  if (!compound) return 0;
  const auto info = compound->readRootStream("EncryptionInfo");
  if (!info) return 0;
  const auto encryption = crypt::readPackageEncryption(*info);
  if (!encryption) return 0;
  const auto stream = std::move(*compound).takeRootStream("EncryptedPackage");
  if (!stream) return 0;
  Bytes package;
  auto decryptor =
      crypt::PackageDecryptor::start(keyFrom(*encryption, file), appendTo(package), crypt::StreamFit::kAnyWriter);
  if (!decryptor) std::abort();  // the descriptor named a key this program reads
  const std::size_t step = 1 + static_cast<std::size_t>(last >> 1) * 129;
  Status written;
  for (ByteView rest = stream->bytes(); written && !rest.empty(); rest = rest.subspan(std::min(step, rest.size()))) {
    written = decryptor->write(rest.first(std::min(step, rest.size())));
  }
  if (written && decryptor->finish() && package.size() > size) std::abort();  // never more than the file holds
  return 0;
}
