// Error values and results. Fallible functions return Result<T> (a value or an
// Error) or Status (nothing or an Error); no exception crosses a module boundary.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace zarvane {

// An error carries the message text that reaches the user through the status line.
class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}
inline std::unexpected<Error> fail(Error error) {
  return std::unexpected<Error>(std::move(error));
}

}  // namespace zarvane
