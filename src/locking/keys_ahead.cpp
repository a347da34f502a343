#include "locking/keys_ahead.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace zarvane::locking {

unsigned KeysAhead::cores() { return std::max(1u, std::thread::hardware_concurrency()); }

KeysAhead::KeysAhead(unsigned workers, KeyMakers makers) : makers_(makers) {
  try {
    spares_.reserve(kMaxPasswords);  // so that adding one after letting one go cannot throw
    workers_.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
  } catch (const std::exception&) {
    // No more threads (or no memory for them): the ones started make the keys.
  }
}

// A flag under the mutex and a plain condition variable, not a stop token:
// the stop-token wait hands its wake-up between threads through an atomic
// wait, and the Windows build was seen to hang at exit now and then with it.
KeysAhead::~KeysAhead() {
  {
    std::lock_guard guard(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

Result<KeysAhead::Key> KeysAhead::makeKey(Encryption encryption, std::string_view password) const noexcept {
  try {
    if (encryption == Encryption::kAgile) {
      Result<crypt::AgileFileKey> key = makers_.agile(password);
      if (!key) return fail(std::move(key.error()));
      return Key(*key);
    }
    Result<crypt::FileKey> key = makers_.standard(password);
    if (!key) return fail(std::move(key.error()));
    return Key(*key);
  } catch (...) {
    return fail(currentExceptionError());
  }
}

Result<crypt::OutputKey> KeysAhead::take(Encryption encryption, std::string_view password) {
  if (workers_.empty()) return makeKey(encryption, password);

  std::optional<Result<Key>> ahead;
  {
    std::unique_lock lock(mutex_);
    const auto found = std::find_if(spares_.begin(), spares_.end(), [&](const std::shared_ptr<Spares>& s) {
      return s->encryption == encryption && s->password == password;
    });
    if (found == spares_.end()) {
      // One at first; one for each worker once a second key is taken, for a
      // folder of workbooks.
      const std::size_t slots = workers_.size();
      auto fresh = std::make_shared<Spares>(
          Spares{.password = std::string(password), .encryption = encryption, .slots = std::vector<Slot>(slots)});
      // The least recently used goes; a key being made for it is dropped when done.
      if (spares_.size() == kMaxPasswords) spares_.erase(spares_.begin());
      spares_.push_back(std::move(fresh));
    } else {
      const std::shared_ptr<Spares> spares = *found;
      std::rotate(found, found + 1, spares_.end());  // now the most recently used
      spares->wanted = spares->slots.size();
      const auto made = [&] {
        return std::find_if(spares->slots.begin(), spares->slots.end(),
                            [](const Slot& s) { return s.key.has_value(); });
      };
      const auto making = [&] {
        return std::any_of(spares->slots.begin(), spares->slots.end(), [](const Slot& s) { return s.making; });
      };
      // With none made nor being made (the workers are busy with other
      // passwords, or another caller took the last one) one is quicker made
      // here; the slots stay wanted.
      changed_.wait(lock, [&] { return made() != spares->slots.end() || !making(); });
      if (made() != spares->slots.end()) ahead = std::exchange(made()->key, std::nullopt);
    }
  }
  // The slot just emptied, or the new password's, is filled next.
  changed_.notify_all();
  if (ahead && *ahead) return std::move(*ahead);
  return makeKey(encryption, password);
}

void KeysAhead::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    // The most recently used password first: its next key is wanted soonest.
    std::shared_ptr<Spares> spares;
    Slot* slot = nullptr;
    changed_.wait(lock, [&] {
      if (stopping_) return true;
      for (auto s = spares_.rbegin(); s != spares_.rend(); ++s) {
        const auto end = (*s)->slots.begin() + static_cast<std::ptrdiff_t>((*s)->wanted);
        const auto empty = std::find_if((*s)->slots.begin(), end, [](const Slot& x) { return !x.key && !x.making; });
        if (empty != end) {
          spares = *s;
          slot = &*empty;
          return true;
        }
      }
      return false;
    });
    if (stopping_) return;
    slot->making = true;
    lock.unlock();
    Result<Key> key = makeKey(spares->encryption, spares->password);
    lock.lock();
    // The slot stays where it was: slots are never added or removed, and the
    // spares live while this worker holds them, even when let go meanwhile.
    slot->making = false;
    slot->key.emplace(std::move(key));
    changed_.notify_all();
  }
}

}  // namespace zarvane::locking
