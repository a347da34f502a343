#include "crypt/data_spaces.h"

#include <array>
#include <string_view>

namespace zarvane::crypt {
namespace {

// The structures' fields, appended in order.
class Fields {
 public:
  Fields& u16(std::uint16_t value) {
    const std::size_t at = bytes_.size();
    bytes_.resize(at + 2);
    storeU16(bytes_.data() + at, value);
    return *this;
  }
  Fields& u32(std::uint32_t value) {
    const std::size_t at = bytes_.size();
    bytes_.resize(at + 4);
    storeU32(bytes_.data() + at, value);
    return *this;
  }
  // UNICODE-LP-P4 (2.1.2): the length in bytes, the UTF-16LE characters (no
  // terminator), zeros to a multiple of 4 bytes.
  Fields& text(std::u16string_view text) {
    u32(static_cast<std::uint32_t>(2 * text.size()));
    for (const char16_t c : text) u16(c);
    bytes_.resize((bytes_.size() + 3) / 4 * 4, 0);
    return *this;
  }
  // Version (2.1.4), for reading, updating and writing alike.
  Fields& versions(std::uint16_t major, std::uint16_t minor) {
    for (int i = 0; i < 3; ++i) u16(major).u16(minor);
    return *this;
  }
  Fields& append(const Bytes& more) {
    bytes_.insert(bytes_.end(), more.begin(), more.end());
    return *this;
  }
  std::size_t size() const { return bytes_.size(); }
  Bytes take() { return std::move(bytes_); }

 private:
  Bytes bytes_;
};

constexpr std::u16string_view kPackageStream = u"EncryptedPackage";
constexpr std::u16string_view kDataSpaceName = u"StrongEncryptionDataSpace";
constexpr std::u16string_view kTransformName = u"StrongEncryptionTransform";
constexpr std::uint32_t kStreamComponent = 0;  // a reference component that is a stream, not a storage

// DataSpaceVersionInfo (2.1.5).
Bytes version() { return Fields().text(u"Microsoft.Container.DataSpaces").versions(1, 0).take(); }

// DataSpaceMap (2.1.6) of one DataSpaceMapEntry (2.1.6.1): EncryptedPackage,
// a stream, belongs to the data space.
Bytes dataSpaceMap() {
  Fields entry;
  entry.u32(1).u32(kStreamComponent).text(kPackageStream).text(kDataSpaceName);
  Fields map;
  map.u32(8).u32(1);                                      // the header's length, one entry
  map.u32(static_cast<std::uint32_t>(4 + entry.size()));  // the entry's length, this field included
  return map.append(entry.take()).take();
}

// DataSpaceDefinition (2.1.7): the data space is the one transform.
Bytes dataSpaceDefinition() { return Fields().u32(8).u32(1).text(kTransformName).take(); }

// TransformInfoHeader (2.1.8) of the encryption transform, then its
// EncryptionTransformInfo (2.1.9): an empty name (UTF-8-LP-P4 of no bytes),
// block size and cipher mode 0, and the reserved 4.
Bytes primary() {
  Fields id;
  id.u32(1).text(u"{FF9A3F03-56EF-4613-BDD5-5A41C1D07246}");  // transform type 1, the transform's id
  Fields header;
  header.u32(static_cast<std::uint32_t>(4 + id.size()));  // the length up to the transform's name
  header.append(id.take()).text(u"Microsoft.Container.EncryptionTransform").versions(1, 0);
  return header.u32(0).u32(0).u32(0).u32(4).take();
}

}  // namespace

std::span<const DataSpaceStream, kDataSpaceStreams> dataSpaceStreams() {
  static const std::array<DataSpaceStream, kDataSpaceStreams> streams = {{
      {"\x06"
       "DataSpaces/Version",
       version()},
      {"\x06"
       "DataSpaces/DataSpaceMap",
       dataSpaceMap()},
      {"\x06"
       "DataSpaces/DataSpaceInfo/StrongEncryptionDataSpace",
       dataSpaceDefinition()},
      {"\x06"
       "DataSpaces/TransformInfo/StrongEncryptionTransform/\x06"
       "Primary",
       primary()},
  }};
  return streams;
}

}  // namespace zarvane::crypt
