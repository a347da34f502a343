// Hex text to bytes, for known-answer vectors in the tests.
#pragma once

#include <algorithm>
#include <string_view>

#include "base/bytes.h"

namespace zarvane::crypt::test {

inline Bytes fromHex(std::string_view hex) {
  const auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
  }
  return bytes;
}

// For fixed-size values: keys, salts, verifiers; hex must fill the array.
template <class Array>
Array arrayFromHex(std::string_view hex) {
  Array a{};
  const Bytes bytes = fromHex(hex);
  std::copy_n(bytes.begin(), std::min(bytes.size(), a.size()), a.begin());
  return a;
}

template <class Container>
Bytes toBytes(const Container& c) {
  return Bytes(c.begin(), c.end());
}

}  // namespace zarvane::crypt::test
