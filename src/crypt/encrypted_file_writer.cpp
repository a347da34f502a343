#include "crypt/encrypted_file_writer.h"

#include <array>
#include <cassert>
#include <cstring>

#include "cfb/sector_layout.h"
#include "crypt/parameters.h"

namespace zarvane::crypt {
namespace {

constexpr std::size_t kStreamSizeField = 8;

std::array<cfb::StreamShape, 2> streamShapes(std::size_t infoSize, std::uint64_t packageSize) {
  return {{
      {"EncryptionInfo", infoSize},
      {"EncryptedPackage", kStreamSizeField + EncryptedFileWriter::encryptedSize(packageSize)},
  }};
}

}  // namespace

EncryptedFileWriter::EncryptedFileWriter(ByteSink sink, cfb::CompoundPlan plan)
    : sink_(std::move(sink)), plan_(std::move(plan)) {}

Result<EncryptedFileWriter> EncryptedFileWriter::start(std::size_t infoSize, std::uint64_t packageSize,
                                                       ByteSink sink) {
  assert(cfb::storedInMiniStream(infoSize));
  EncryptedFileWriter writer(std::move(sink), cfb::planCompoundFile(streamShapes(infoSize, packageSize)));
  std::array<std::uint8_t, kStreamSizeField> streamSize;
  storeU64(streamSize.data(), packageSize);
  if (auto sent = writer.sink_(writer.plan_.head); !sent) return fail(sent.error());
  const std::span<std::uint8_t> small = writer.plan_.places[kPackage].inTail;
  if (!small.empty()) {
    std::copy(streamSize.begin(), streamSize.end(), small.begin());
    writer.inMiniStream_ = true;
    writer.inTail_ = small.subspan(kStreamSizeField);
  } else if (auto sent = writer.sink_(streamSize); !sent) {
    return fail(sent.error());
  }
  return writer;
}

Status EncryptedFileWriter::write(ByteView encrypted) {
  if (!inMiniStream_) return sink_(encrypted);
  if (encrypted.empty()) return {};
  assert(encrypted.size() <= inTail_.size() - inTailUsed_);
  std::memcpy(inTail_.data() + inTailUsed_, encrypted.data(), encrypted.size());
  inTailUsed_ += encrypted.size();
  return {};
}

Status EncryptedFileWriter::finish() {
  if (!inMiniStream_) {
    // The stream ends with its last sector.
    const std::uint64_t streamLength = plan_.places[kPackage].size;
    const auto padding = static_cast<std::size_t>((cfb::kSectorSize - streamLength % cfb::kSectorSize) % cfb::kSectorSize);
    const Bytes zeros(padding, 0);
    if (auto sent = sink_(zeros); !sent) return sent;
  }
  return sink_(plan_.tail);
}

std::uint64_t EncryptedFileWriter::encryptedSize(std::uint64_t packageSize) {
  return (packageSize + kAesBlockSize - 1) / kAesBlockSize * kAesBlockSize;
}

std::uint64_t EncryptedFileWriter::fileSize(std::size_t infoSize, std::uint64_t packageSize) {
  const auto shapes = streamShapes(infoSize, packageSize);
  const std::uint64_t lengths[] = {shapes[0].size, shapes[1].size};
  return cfb::SectorLayout::forStreams(lengths).fileSize();
}

}  // namespace zarvane::crypt
