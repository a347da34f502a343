// The compound file around an encrypted package, for both kinds of encryption:
// the "EncryptionInfo" stream, and the "EncryptedPackage" stream (the package's
// size in 8 bytes, then its encrypted bytes, padded to whole AES blocks). The
// layout follows from the two sizes alone, so the file is written in order as
// the encrypted bytes arrive, none of them held longer than a piece.
// EncryptionInfo, always under 4,096 bytes, lies in the mini stream at the end
// of the file: it may be filled in until finish(), after the whole package.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/byte_sink.h"
#include "base/bytes.h"
#include "base/error.h"
#include "cfb/compound_writer.h"

namespace zarvane::crypt {

class EncryptedFileWriter {
 public:
  // Lays out the file and writes its first bytes (up to and including the size
  // field, unless the package lies in the mini stream too) through sink.
  static Result<EncryptedFileWriter> start(std::size_t infoSize, std::uint64_t packageSize, ByteSink sink);

  // Where EncryptionInfo's infoSize bytes go; the caller fills them before finish().
  std::span<std::uint8_t> encryptionInfo() { return plan_.places[kInfo].inTail; }
  // The encrypted package's next bytes, in any pieces: encryptedSize(packageSize) in all.
  Status write(ByteView encrypted);
  // Writes the rest of the file, once all of the encrypted package is written.
  Status finish();

  // The package's size padded to whole AES blocks.
  static std::uint64_t encryptedSize(std::uint64_t packageSize);
  static std::uint64_t fileSize(std::size_t infoSize, std::uint64_t packageSize);

 private:
  static constexpr std::size_t kInfo = 0;
  static constexpr std::size_t kPackage = 1;
  EncryptedFileWriter(ByteSink sink, cfb::CompoundPlan plan);

  ByteSink sink_;
  cfb::CompoundPlan plan_;
  // Where the encrypted package goes when it is small enough for the mini
  // stream; its bytes then leave with the tail.
  bool inMiniStream_ = false;
  std::span<std::uint8_t> inTail_;
  std::size_t inTailUsed_ = 0;
};

// The complete protected file in memory, through an encryptor (PackageEncryptor
// or AgilePackageEncryptor) that writes with this class; no bytes at all on a
// failure.
template <class Encryptor>
Result<Bytes> encryptInMemory(ByteView package, std::string_view password) {
  Bytes file;
  file.reserve(static_cast<std::size_t>(Encryptor::fileSize(package.size())));
  auto encryptor = Encryptor::start(package.size(), password, appendTo(file));
  if (!encryptor) return fail(encryptor.error());
  if (auto written = encryptor->write(package); !written) return fail(written.error());
  if (auto finished = encryptor->finish(); !finished) return fail(finished.error());
  return file;
}

}  // namespace zarvane::crypt
