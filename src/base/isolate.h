// Holding a piece of work's exceptions to itself: for a loop or a sequence of
// steps that goes on whatever one of them throws (memory, above all).
#pragma once

#include <utility>

#include "base/error.h"

namespace zarvane {

// Runs `piece`; whatever it throws ends that piece alone and comes back as its
// error (currentExceptionError: "out of memory" for std::bad_alloc). Building
// the text of another exception may itself throw std::bad_alloc.
template <class Piece>
Status isolated(Piece&& piece) {
  try {
    std::forward<Piece>(piece)();
    return {};
  } catch (...) {
    return fail(currentExceptionError());
  }
}

}  // namespace zarvane
