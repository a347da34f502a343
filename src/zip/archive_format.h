// The fixed layout of a ZIP archive as this program writes it: record
// signatures, the sizes of the fixed parts of the records, and the values that
// say a field is saturated and given in a ZIP64 extra field instead.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zarvane::zip::format {

inline constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
inline constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
inline constexpr std::uint32_t kEndSignature = 0x06054b50;
inline constexpr std::uint32_t kEnd64Signature = 0x06064b50;
inline constexpr std::uint32_t kEnd64LocatorSignature = 0x07064b50;
inline constexpr std::uint16_t kZip64ExtraId = 0x0001;
inline constexpr std::uint32_t kMax32 = 0xFFFFFFFF;
inline constexpr std::uint16_t kMax16 = 0xFFFF;
inline constexpr std::uint16_t kDeflate = 8;

// Sizes of the fixed parts, before the name and the extra field.
inline constexpr std::size_t kLocalHeaderSize = 30;
inline constexpr std::size_t kCentralHeaderSize = 46;
// The end records after their 4-byte signatures, and the ZIP64 locator whole.
inline constexpr std::size_t kEndSize = 18;
inline constexpr std::size_t kEnd64Size = 52;
inline constexpr std::size_t kEnd64LocatorSize = 20;

}  // namespace zarvane::zip::format
