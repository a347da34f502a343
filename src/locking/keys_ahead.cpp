#include "locking/keys_ahead.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace zarvane::locking {
namespace {

Result<crypt::FileKey> makeKey(std::string_view password) noexcept {
  try {
    return crypt::makeFileKey(password);
  } catch (...) {
    return fail(currentExceptionError());
  }
}

}  // namespace

KeysAhead::KeysAhead() {
  try {
    worker_ = std::jthread([this](std::stop_token stop) { work(stop); });
  } catch (const std::system_error&) {
    // No thread: keys are made in place.
  }
}

KeysAhead::~KeysAhead() {
  if (!worker_.joinable()) return;
  worker_.request_stop();
  changed_.notify_all();
  worker_.join();
}

Result<crypt::FileKey> KeysAhead::take(std::string_view password) {
  if (!worker_.joinable()) return makeKey(password);

  std::optional<Result<crypt::FileKey>> ahead;
  {
    std::unique_lock lock(mutex_);
    const auto find = [&] {
      return std::find_if(spares_.begin(), spares_.end(), [&](const Spare& s) { return *s.password == password; });
    };
    auto spare = find();
    if (spare == spares_.end()) {
      if (spares_.size() == kMaxPasswords) {
        // The least recently used one that the worker is not making.
        const auto idle = std::find_if(spares_.begin(), spares_.end(), [](const Spare& s) { return !s.making; });
        if (idle == spares_.end()) return makeKey(password);
        spares_.erase(idle);
      }
      spares_.push_back(Spare{.password = std::make_shared<const std::string>(password), .key = std::nullopt});
    } else {
      // One not yet started (the worker is busy with another password) is
      // quicker made here; it stays wanted, as the next one.
      if (spare->key || spare->making) {
        changed_.wait(lock, [&] { return find()->key.has_value(); });
        spare = find();
        ahead = std::exchange(spare->key, std::nullopt);
      }
      std::rotate(spare, spare + 1, spares_.end());  // now the most recently used
    }
  }
  // The spare for password, wanted again, is made next.
  changed_.notify_all();
  if (ahead && *ahead) return std::move(*ahead);
  return makeKey(password);
}

void KeysAhead::work(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (true) {
    auto wanted = spares_.end();
    changed_.wait(lock, stop, [&] {
      wanted = std::find_if(spares_.begin(), spares_.end(), [](const Spare& s) { return !s.key && !s.making; });
      return wanted != spares_.end();
    });
    if (stop.stop_requested()) return;
    wanted->making = true;
    const std::shared_ptr<const std::string> password = wanted->password;
    lock.unlock();
    Result<crypt::FileKey> key = makeKey(*password);
    lock.lock();
    // Found again: take() may have moved it meanwhile (it never erases one being made).
    const auto made = std::find_if(spares_.begin(), spares_.end(), [&](const Spare& s) { return s.password == password; });
    made->making = false;
    made->key.emplace(std::move(key));
    changed_.notify_all();
  }
}

}  // namespace zarvane::locking
