// The double-byte characters of Windows code page 936 (GBK).
#pragma once

#include <cstddef>

namespace zarvane::legacy {

inline constexpr unsigned kCp936FirstLead = 0x81;   // lead bytes 0x81..0xFE
inline constexpr unsigned kCp936FirstTrail = 0x40;  // trail bytes 0x40..0xFE
inline constexpr std::size_t kCp936LeadCount = 126;
inline constexpr std::size_t kCp936TrailCount = 191;

// [lead - 0x81][trail - 0x40]; U+FFFD where the page defines no character.
extern const char16_t kCp936DoubleByte[kCp936LeadCount][kCp936TrailCount + 1];

}  // namespace zarvane::legacy
