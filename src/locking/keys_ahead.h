// Keys for outputs, made on threads of their own ahead of the outputs that take
// them. Deriving a key costs more than reading, packaging and writing a small
// workbook, and needs nothing but the password: so taking a key for a password
// starts the next one for that password, and in a folder of workbooks under one
// password each output finds its key made while the one before it was written.
//
// A key takes longer than a small workbook's own work (a Standard key about
// four times as long, an Agile key twenty), so once a second one is taken for
// a password, as many are made ahead at once as there are workers (one per
// core): a folder of small workbooks is bound by the cores' time for its keys,
// not by one core's. The one key of a lone workbook is made ahead alone.
//
// Every key is made by crypt::makeFileKey or crypt::makeAgileFileKey (fresh
// salts) and taken once. A key that failed is never handed out from ahead: it
// is made again in place, and that failure, if any, is the caller's. take may
// be called from any thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.h"
#include "crypt/output_key.h"

namespace zarvane::locking {

// What makes the keys; tests put their own in place.
struct KeyMakers {
  Result<crypt::FileKey> (*standard)(std::string_view password) = crypt::makeFileKey;
  Result<crypt::AgileFileKey> (*agile)(std::string_view password) = crypt::makeAgileFileKey;
};

class KeysAhead {
 public:
  // Keys are made ahead for this many passwords at most (a password counting
  // once for each encryption it is taken for), the most recently used; a task
  // file rarely holds more.
  static constexpr std::size_t kMaxPasswords = 16;

  // The machine's cores (std::thread::hardware_concurrency), at least 1.
  static unsigned cores();

  // Starts that many workers; with none (none could be started) every key is
  // made in place.
  explicit KeysAhead(unsigned workers = cores(), KeyMakers makers = {});
  ~KeysAhead();  // waits for the keys being made
  KeysAhead(const KeysAhead&) = delete;
  KeysAhead& operator=(const KeysAhead&) = delete;

  // A key of that encryption for password, which must not be empty: one made
  // ahead (waited for if only being made), else one made here; fails as its
  // maker does. Either way the next ones for password are then made ahead.
  Result<crypt::OutputKey> take(crypt::Encryption encryption, std::string_view password);

  // The workers that started.
  std::size_t workers() const { return workers_.size(); }

 private:
  using Key = crypt::OutputKey;
  using Encryption = crypt::Encryption;
  struct Slot {
    std::optional<Result<Key>> key;  // made, or failed
    bool making = false;
  };
  // The keys ahead for one password and one encryption. Shared with the
  // workers, which reach it without allocating: nothing may throw on them.
  struct Spares {
    const std::string password;
    const Encryption encryption;
    std::vector<Slot> slots;  // sized once: as many as may ever be made at once
    std::size_t wanted = 1;   // of the slots, the first this many are filled
  };

  Result<Key> makeKey(Encryption encryption, std::string_view password) const noexcept;
  void work();

  KeyMakers makers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;                        // under mutex_: the workers end
  std::vector<std::shared_ptr<Spares>> spares_;  // least recently used first
  std::vector<std::thread> workers_;
};

}  // namespace zarvane::locking
