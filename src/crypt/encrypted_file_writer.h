// The compound file around an encrypted package, for both kinds of encryption:
// the "EncryptionInfo" stream, and the "EncryptedPackage" stream (the package's
// size in 8 bytes, then its encrypted bytes, padded to whole AES blocks). The
// layout follows from the two sizes alone, so the file is written in order as
// the encrypted bytes arrive, none of them held longer than a piece.
// EncryptionInfo, always under 4,096 bytes, lies in the mini stream at the end
// of the file: it may be filled in until finish(), after the whole package.
//
// Two layouts. Standard Encryption's file holds the two streams alone, chained
// beneath the root: what the program has always written (and what LibreOffice
// writes too). Agile Encryption's holds the "\x06DataSpaces" storage beside
// them (data_spaces.h), its entries laid out as the spreadsheet program lays
// out the Agile files it saves (cfb::DirectoryLayout::kTree).
#pragma once

#include <cstdint>
#include <span>

#include "base/byte_sink.h"
#include "base/bytes.h"
#include "base/error.h"
#include "cfb/compound_writer.h"

namespace zarvane::crypt {

// What the file holds beside the two streams.
enum class DataSpaces : std::uint8_t {
  kWithout,  // Standard Encryption
  kWith,     // Agile Encryption
};

// The largest package a protected file holds: its EncryptedPackage stream
// (8 bytes, then the package padded to 16) must stay within the 2 GiB a
// version-3 compound file allows a stream.
inline constexpr std::uint64_t kMaxPackageSize = (cfb::kMaxStreamSize - 8) / 16 * 16;

// Fails for a package larger than kMaxPackageSize, saying so (ErrorKind::kContent).
Status checkPackageSize(std::uint64_t packageSize);

class EncryptedFileWriter {
 public:
  // Lays out the file and writes its first bytes (up to and including the size
  // field, unless the package lies in the mini stream too) through sink. Fails
  // as checkPackageSize does before anything is written.
  static Result<EncryptedFileWriter> start(std::size_t infoSize, std::uint64_t packageSize, DataSpaces dataSpaces,
                                           ByteSink sink);

  // Where EncryptionInfo's infoSize bytes go; the caller fills them before finish().
  std::span<std::uint8_t> encryptionInfo() { return plan_.places[info_].inTail; }
  // The encrypted package's next bytes, in any pieces: encryptedSize(packageSize) in all.
  Status write(ByteView encrypted);
  // Writes the rest of the file, once all of the encrypted package is written.
  Status finish();

  // The package's size padded to whole AES blocks.
  static std::uint64_t encryptedSize(std::uint64_t packageSize);
  static std::uint64_t fileSize(std::size_t infoSize, std::uint64_t packageSize, DataSpaces dataSpaces);

 private:
  EncryptedFileWriter(ByteSink sink, cfb::CompoundPlan plan, std::size_t info, std::size_t package);

  ByteSink sink_;
  cfb::CompoundPlan plan_;
  std::size_t info_;  // the streams' places in plan_
  std::size_t package_;
  // Where the encrypted package goes when it is small enough for the mini
  // stream; its bytes then leave with the tail.
  bool inMiniStream_ = false;
  std::span<std::uint8_t> inTail_;
  std::size_t inTailUsed_ = 0;
};

}  // namespace zarvane::crypt
