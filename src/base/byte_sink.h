// Where bytes written in order go: a file, an encryption, a buffer. A sink
// takes each piece whole or fails; the pieces' sizes mean nothing.
#pragma once

#include <functional>

#include "base/bytes.h"
#include "base/error.h"

namespace zarvane {

using ByteSink = std::function<Status(ByteView piece)>;

// A sink that appends to `out`.
inline ByteSink appendTo(Bytes& out) {
  return [&out](ByteView piece) -> Status {
    out.insert(out.end(), piece.begin(), piece.end());
    return {};
  };
}

}  // namespace zarvane
