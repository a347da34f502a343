// Error values and results. Fallible functions return Result<T> (a value or an
// Error) or Status (nothing or an Error); no exception crosses a module boundary.
#pragma once

#include <cstdint>
#include <exception>
#include <expected>
#include <new>
#include <string>
#include <utility>

namespace zarvane {

// What trying again can change, for whoever decides whether to try again.
enum class ErrorKind : std::uint8_t {
  kMoment,   // may pass by itself: a file held by another program, a full disk, memory
  kContent,  // lies in a file's bytes: the same bytes fail the same way every time
  kBusy,     // another program holds the file open for writing: it is still arriving
};

// What failed, where a layer above words it in its own language: the message
// then holds what follows that wording.
enum class ErrorReason : std::uint8_t {
  kNone,
  kReadBack,  // an output did not read back as written; the message says what differed
};

// An error carries the message text that reaches the user through the status
// line, its kind (of the moment unless the failing code knows better), and its
// reason where a layer above words it.
class Error {
 public:
  Error() = default;
  explicit Error(std::string message, ErrorKind kind = ErrorKind::kMoment, ErrorReason reason = ErrorReason::kNone)
      : message_(std::move(message)), kind_(kind), reason_(reason) {}
  const std::string& message() const { return message_; }
  ErrorKind kind() const { return kind_; }
  ErrorReason reason() const { return reason_; }

 private:
  std::string message_;
  ErrorKind kind_ = ErrorKind::kMoment;
  ErrorReason reason_ = ErrorReason::kNone;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message, ErrorKind kind = ErrorKind::kMoment) {
  return std::unexpected<Error>(Error(std::move(message), kind));
}
inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

// The error of the exception being handled: call it only inside a catch block.
// Running out of memory is a failure of the moment. Building a longer message
// may itself throw std::bad_alloc.
inline Error currentExceptionError() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return Error("out of memory");  // short enough to need no allocation
  } catch (const std::exception& e) {
    return Error(std::string("unexpected error: ") + e.what());
  } catch (...) {
    return Error("unexpected error");
  }
}

}  // namespace zarvane
