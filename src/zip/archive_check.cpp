#include "zip/archive_check.h"

#include <algorithm>
#include <string>

#include "zip/archive_format.h"

namespace zarvane::zip {
namespace {

namespace f = format;

std::unexpected<Error> differs(const std::string& what) { return fail("zip: " + what); }

// The ZIP64 extended information fields of an extra field, in their order, for
// the values that are saturated in the fixed fields.
struct Zip64Values {
  std::uint64_t size, compressedSize, offset;
};
bool readZip64(ByteView extra, bool hasSize, bool hasCompressed, bool hasOffset, Zip64Values& values) {
  while (extra.size() >= 4) {
    const std::uint16_t id = loadU16(extra.data());
    const std::uint16_t length = loadU16(extra.data() + 2);
    if (extra.size() < 4u + length) return false;
    if (id == f::kZip64ExtraId) {
      ByteView data = extra.subspan(4, length);
      const auto take = [&](bool present, std::uint64_t& value) {
        if (!present) return true;
        if (data.size() < 8) return false;
        value = loadU64(data.data());
        data = data.subspan(8);
        return true;
      };
      return take(hasSize, values.size) && take(hasCompressed, values.compressedSize) && take(hasOffset, values.offset);
    }
    extra = extra.subspan(4u + length);
  }
  return !hasSize && !hasCompressed && !hasOffset;
}

bool sameName(ByteView stored, const std::string& name) {
  return stored.size() == name.size() && std::equal(stored.begin(), stored.end(), name.begin());
}

}  // namespace

ArchiveCheck::ArchiveCheck(std::vector<ExpectedEntry> expected) : expected_(std::move(expected)) {
  localOffsets_.reserve(expected_.size());
  (void)startEntry();
}

Status ArchiveCheck::want(Stage stage, std::size_t bytes) {
  stage_ = stage;
  wanted_ = bytes;
  fields_.clear();
  return {};
}

Status ArchiveCheck::more(Stage stage, std::size_t total) {
  stage_ = stage;
  wanted_ = total;
  return fields_.size() == wanted_ ? stageComplete() : Status();
}

Status ArchiveCheck::startEntry() {
  if (index_ < expected_.size()) {
    localOffsets_.push_back(position_);
    return want(Stage::kLocal, f::kLocalHeaderSize);
  }
  centralStart_ = position_;
  index_ = 0;
  if (expected_.empty()) return want(Stage::kEndSignature, 4);
  return want(Stage::kCentral, f::kCentralHeaderSize);
}

Status ArchiveCheck::feed(ByteView piece) {
  while (!piece.empty()) {
    if (stage_ == Stage::kDone) return differs("bytes after the end record");
    if (stage_ == Stage::kData) {
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), dataLeft_));
      if (check_) {
        if (auto fed = check_->feed(piece.first(take)); !fed) return fed;
      }
      piece = piece.subspan(take);
      position_ += take;
      dataLeft_ -= take;
      if (dataLeft_ == 0) {
        if (auto ended = endData(); !ended) return ended;
      }
      continue;
    }
    const std::size_t take = std::min(piece.size(), wanted_ - fields_.size());
    fields_.insert(fields_.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(take));
    piece = piece.subspan(take);
    position_ += take;
    if (fields_.size() == wanted_) {
      if (auto done = stageComplete(); !done) return done;
    }
  }
  return {};
}

Status ArchiveCheck::endData() {
  if (check_) {
    if (auto done = check_->finish(); !done) return done;
    check_.reset();
  }
  ++index_;
  return startEntry();
}

Status ArchiveCheck::stageComplete() {
  const std::uint8_t* p = fields_.data();
  const auto at = " at byte " + std::to_string(position_ - fields_.size());
  switch (stage_) {
    case Stage::kLocal: {
      if (loadU32(p) != f::kLocalHeaderSignature) return differs("no local header" + at);
      return more(Stage::kLocalNames, f::kLocalHeaderSize + loadU16(p + 26) + loadU16(p + 28));
    }
    case Stage::kLocalNames: {
      const ArchiveEntry& entry = expected_[index_].entry;
      const std::size_t nameLength = loadU16(p + 26);
      const ByteView name(p + f::kLocalHeaderSize, nameLength);
      Zip64Values values{loadU32(p + 22), loadU32(p + 18), 0};
      const bool ok = sameName(name, entry.name) && loadU16(p + 8) == f::kDeflate && loadU32(p + 14) == entry.crc &&
                      readZip64(ByteView(p + f::kLocalHeaderSize + nameLength, loadU16(p + 28)),
                                values.size == f::kMax32, values.compressedSize == f::kMax32, false, values) &&
                      values.size == entry.size && values.compressedSize == entry.compressedSize;
      if (!ok) return differs("the local header of " + entry.name + at);
      stage_ = Stage::kData;
      dataLeft_ = entry.compressedSize;
      if (expected_[index_].inflate) check_.emplace(entry.name, true, entry.size, entry.crc);
      return dataLeft_ == 0 ? endData() : Status();
    }
    case Stage::kCentral: {
      if (loadU32(p) != f::kCentralHeaderSignature) return differs("no directory record" + at);
      return more(Stage::kCentralNames, f::kCentralHeaderSize + loadU16(p + 28) + loadU16(p + 30) + loadU16(p + 32));
    }
    case Stage::kCentralNames: {
      const ArchiveEntry& entry = expected_[index_].entry;
      const std::size_t nameLength = loadU16(p + 28);
      const ByteView name(p + f::kCentralHeaderSize, nameLength);
      Zip64Values values{loadU32(p + 24), loadU32(p + 20), loadU32(p + 42)};
      const bool ok =
          sameName(name, entry.name) && loadU16(p + 10) == f::kDeflate && loadU32(p + 16) == entry.crc &&
          readZip64(ByteView(p + f::kCentralHeaderSize + nameLength, loadU16(p + 30)), values.size == f::kMax32,
                    values.compressedSize == f::kMax32, values.offset == f::kMax32, values) &&
          values.size == entry.size && values.compressedSize == entry.compressedSize &&
          values.offset == localOffsets_[index_];
      if (!ok) return differs("the directory record of " + entry.name + at);
      if (++index_ < expected_.size()) return want(Stage::kCentral, f::kCentralHeaderSize);
      centralEnd_ = position_;
      return want(Stage::kEndSignature, 4);
    }
    case Stage::kEndSignature: {
      const std::uint32_t signature = loadU32(p);
      if (signature == f::kEnd64Signature && !sawEnd64_)
        return want(Stage::kEnd64, f::kEnd64Size + f::kEnd64LocatorSize);
      if (signature != f::kEndSignature) return differs("no end record" + at);
      return want(Stage::kEnd, f::kEndSize);
    }
    case Stage::kEnd64: {
      // The record (its signature read already) and its locator.
      const std::uint64_t recordOffset = position_ - fields_.size() - 4;
      const std::uint8_t* locator = p + f::kEnd64Size;
      const bool ok = loadU64(p + 20) == expected_.size() && loadU64(p + 28) == expected_.size() &&
                      loadU64(p + 36) == centralEnd_ - centralStart_ && loadU64(p + 44) == centralStart_ &&
                      loadU32(locator) == f::kEnd64LocatorSignature && loadU64(locator + 8) == recordOffset;
      if (!ok) return differs("the ZIP64 end record" + at);
      sawEnd64_ = true;
      return want(Stage::kEndSignature, 4);
    }
    case Stage::kEnd: {
      // From after the signature: disk numbers, counts, the directory's size and place, the comment's length.
      const auto saturated16 = [](std::uint64_t v) {
        return v >= f::kMax16 ? f::kMax16 : static_cast<std::uint16_t>(v);
      };
      const auto saturated32 = [](std::uint64_t v) {
        return v >= f::kMax32 ? f::kMax32 : static_cast<std::uint32_t>(v);
      };
      const bool ok = loadU16(p) == 0 && loadU16(p + 2) == 0 && loadU16(p + 4) == saturated16(expected_.size()) &&
                      loadU16(p + 6) == saturated16(expected_.size()) &&
                      loadU32(p + 8) == saturated32(centralEnd_ - centralStart_) &&
                      loadU32(p + 12) == saturated32(centralStart_) && loadU16(p + 16) == 0;
      if (!ok) return differs("the end record" + at);
      stage_ = Stage::kDone;
      return {};
    }
    case Stage::kData:
    case Stage::kDone: break;
  }
  return {};
}

Status ArchiveCheck::finish() {
  if (stage_ != Stage::kDone) return differs("the archive ends early, at byte " + std::to_string(position_));
  return {};
}

}  // namespace zarvane::zip
