// The text of a HLINK record: for a URL moniker the display name followed by the
// URL in parentheses, for a file moniker its Unicode path, otherwise empty.
#pragma once

#include <cstdint>
#include <string>

#include "base/bytes.h"

namespace zarvane::legacy {

struct Hyperlink {
  std::uint16_t firstRow = 0, lastRow = 0, firstColumn = 0, lastColumn = 0;
  std::string text;
};

// False when the body is too short to hold the range; a cut or malformed link
// object past the range gives an empty text.
bool readHyperlink(ByteView body, Hyperlink& out);

}  // namespace zarvane::legacy
