#include "crypt/encrypted_file_writer.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <string>
#include <vector>

#include "cfb/sector_layout.h"
#include "crypt/data_spaces.h"
#include "crypt/standard/parameters.h"

namespace zarvane::crypt {
namespace {

constexpr std::size_t kStreamSizeField = 8;
constexpr std::size_t kNamed = 2;  // EncryptionInfo and EncryptedPackage

// The file's streams in the order they are laid out: the two alone; or, as the
// spreadsheet program orders them, EncryptedPackage, the data spaces, then
// EncryptionInfo.
struct Shapes {
  std::array<cfb::StreamShape, kNamed + kDataSpaceStreams> all;
  std::size_t count;
  std::size_t info;
  std::size_t package;
  std::span<const cfb::StreamShape> shapes() const { return {all.data(), count}; }
};

Shapes streamShapes(std::size_t infoSize, std::uint64_t packageSize, DataSpaces dataSpaces) {
  const cfb::StreamShape info{"EncryptionInfo", infoSize};
  const cfb::StreamShape package{"EncryptedPackage",
                                 kStreamSizeField + EncryptedFileWriter::encryptedSize(packageSize)};
  Shapes out{};
  if (dataSpaces == DataSpaces::kWithout) {
    out.all[0] = info;
    out.all[1] = package;
    out.count = kNamed;
    out.info = 0;
    out.package = 1;
    return out;
  }
  const auto streams = dataSpaceStreams();
  out.all[0] = package;
  for (std::size_t i = 0; i < streams.size(); ++i) out.all[1 + i] = {streams[i].path, streams[i].bytes.size()};
  out.all[1 + streams.size()] = info;
  out.count = kNamed + streams.size();
  out.info = 1 + streams.size();
  out.package = 0;
  return out;
}

// How many storages the streams' paths name.
std::uint64_t storagesNamed(std::span<const cfb::StreamShape> shapes) {
  std::vector<std::string_view> storages;
  for (const cfb::StreamShape& shape : shapes) {
    for (std::size_t slash = shape.name.find('/'); slash != std::string_view::npos;
         slash = shape.name.find('/', slash + 1)) {
      const std::string_view storage = shape.name.substr(0, slash);
      if (std::find(storages.begin(), storages.end(), storage) == storages.end()) storages.push_back(storage);
    }
  }
  return storages.size();
}

cfb::DirectoryLayout directoryLayout(DataSpaces dataSpaces) {
  return dataSpaces == DataSpaces::kWith ? cfb::DirectoryLayout::kTree : cfb::DirectoryLayout::kChain;
}

}  // namespace

Status checkPackageSize(std::uint64_t packageSize) {
  if (packageSize <= kMaxPackageSize) return {};
  // The same workbook fails the same way every time: a failure of its content.
  return fail("the workbook package is " + std::to_string(packageSize) + " bytes, more than the " +
                  std::to_string(kMaxPackageSize) + " a protected file can hold",
              ErrorKind::kContent);
}

EncryptedFileWriter::EncryptedFileWriter(ByteSink sink, cfb::CompoundPlan plan, std::size_t info, std::size_t package)
    : sink_(std::move(sink)), plan_(std::move(plan)), info_(info), package_(package) {}

Result<EncryptedFileWriter> EncryptedFileWriter::start(std::size_t infoSize, std::uint64_t packageSize,
                                                       DataSpaces dataSpaces, ByteSink sink) {
  assert(cfb::storedInMiniStream(infoSize));
  if (auto fits = checkPackageSize(packageSize); !fits) return fail(fits.error());
  const Shapes shapes = streamShapes(infoSize, packageSize, dataSpaces);
  EncryptedFileWriter writer(std::move(sink), cfb::planCompoundFile(shapes.shapes(), directoryLayout(dataSpaces)),
                             shapes.info, shapes.package);
  if (dataSpaces == DataSpaces::kWith) {
    // The data spaces lie in the mini stream, sent with the tail.
    const auto streams = dataSpaceStreams();
    for (std::size_t i = 0; i < streams.size(); ++i) {
      std::copy(streams[i].bytes.begin(), streams[i].bytes.end(), writer.plan_.places[1 + i].inTail.begin());
    }
  }
  std::array<std::uint8_t, kStreamSizeField> streamSize;
  storeU64(streamSize.data(), packageSize);
  if (auto sent = writer.sink_(writer.plan_.head); !sent) return fail(sent.error());
  const std::span<std::uint8_t> small = writer.plan_.places[writer.package_].inTail;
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
    const std::uint64_t streamLength = plan_.places[package_].size;
    const auto padding =
        static_cast<std::size_t>((cfb::kSectorSize - streamLength % cfb::kSectorSize) % cfb::kSectorSize);
    const Bytes zeros(padding, 0);
    if (auto sent = sink_(zeros); !sent) return sent;
  }
  return sink_(plan_.tail);
}

std::uint64_t EncryptedFileWriter::encryptedSize(std::uint64_t packageSize) {
  return (packageSize + kAesBlockSize - 1) / kAesBlockSize * kAesBlockSize;
}

std::uint64_t EncryptedFileWriter::fileSize(std::size_t infoSize, std::uint64_t packageSize, DataSpaces dataSpaces) {
  const Shapes shapes = streamShapes(infoSize, packageSize, dataSpaces);
  std::array<std::uint64_t, kNamed + kDataSpaceStreams> lengths{};
  for (std::size_t i = 0; i < shapes.count; ++i) lengths[i] = shapes.all[i].size;
  return cfb::SectorLayout::forStreams(std::span(lengths.data(), shapes.count), storagesNamed(shapes.shapes()))
      .fileSize();
}

}  // namespace zarvane::crypt
