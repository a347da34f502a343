// Keys for outputs, made on a thread of their own ahead of the outputs that take
// them. Deriving a key costs more than reading, packaging and writing a small
// workbook, and needs nothing but the password: so taking a key for a password
// starts the next one for that password, and in a folder of workbooks under one
// password each output finds its key made while the one before it was written.
//
// Every key is made by crypt::makeFileKey (a fresh salt and verifier) and taken
// once. A key that failed is never handed out from ahead: it is made again in
// place, and that failure, if any, is the caller's.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.h"
#include "crypt/file_key.h"

namespace zarvane::locking {

class KeysAhead {
 public:
  // Keys are made ahead for this many passwords at most, the most recently
  // used; a task file rarely holds more.
  static constexpr std::size_t kMaxPasswords = 16;

  // Without a thread (none could be started) every key is made in place.
  KeysAhead();
  ~KeysAhead();  // waits for a key being made
  KeysAhead(const KeysAhead&) = delete;
  KeysAhead& operator=(const KeysAhead&) = delete;

  // A key for password, which must not be empty: the one made ahead (waited for
  // if still being made), else one made here; fails as crypt::makeFileKey does.
  // Either way the next key for password is then made ahead.
  Result<crypt::FileKey> take(std::string_view password);

 private:
  struct Spare {
    // Shared with the worker, which copies it without allocating: nothing
    // may throw on that thread.
    std::shared_ptr<const std::string> password;
    std::optional<Result<crypt::FileKey>> key;  // made, or failed
    bool making = false;
  };

  void work(std::stop_token stop);

  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::vector<Spare> spares_;  // least recently used first
  std::jthread worker_;
};

}  // namespace zarvane::locking
