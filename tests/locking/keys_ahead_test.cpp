// Keys made ahead must be what the encryption would make in place: a fresh salt
// and verifier for every output, the key of that salt and of the password it was
// taken for, and a failure never handed on from ahead.
#include "locking/keys_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "crypt/agile/derive_key.h"
#include "crypt/fault_injection.h"
#include "crypt/password.h"
#include "crypt/standard/derive_key.h"
#include "locking/save.h"

namespace zarvane::locking {
namespace {

bool isKeyOf(const crypt::FileKey& key, std::string_view password) {
  const auto derived = crypt::deriveKey(*crypt::passwordBytes(password), key.salt);
  return derived && *derived == key.key;
}

bool isAgileKeyOf(const crypt::AgileFileKey& key, std::string_view password) {
  const auto hash = crypt::agilePasswordHash(*crypt::passwordBytes(password), key.passwordSalt);
  auto sha512 = crypt::Sha512::create();
  if (!hash || !sha512) return false;
  return key.verifierInputKey == crypt::agileKey(*sha512, *hash, crypt::kVerifierInputBlockKey) &&
         key.verifierHashKey == crypt::agileKey(*sha512, *hash, crypt::kVerifierHashBlockKey) &&
         key.keyValueKey == crypt::agileKey(*sha512, *hash, crypt::kKeyValueBlockKey);
}

// The key of one encryption, taken from keys.
Result<crypt::FileKey> takeStandard(KeysAhead& keys, std::string_view password) {
  auto key = keys.take(Encryption::kStandard, password);
  if (!key) return fail(key.error());
  return std::get<crypt::FileKey>(*key);
}

Result<crypt::AgileFileKey> takeAgile(KeysAhead& keys, std::string_view password) {
  auto key = keys.take(Encryption::kAgile, password);
  if (!key) return fail(key.error());
  return std::get<crypt::AgileFileKey>(*key);
}

TEST(KeysAheadTest, EachKeyIsFreshAndOfThePasswordItWasTakenFor) {
  KeysAhead keys;
  std::set<crypt::Salt> salts;
  std::set<crypt::Verifier> verifiers;
  for (const std::string_view password : {"Kite847", "Kite847", "其他", "Kite847", "其他", "Kite847"}) {
    const auto key = takeStandard(keys, password);
    ASSERT_TRUE(key) << key.error().message();
    EXPECT_TRUE(isKeyOf(*key, password)) << password;
    EXPECT_TRUE(salts.insert(key->salt).second);
    EXPECT_TRUE(verifiers.insert(key->verifier).second);
  }
}

TEST(KeysAheadTest, AFailedKeyIsNeverHandedOnFromAhead) {
  KeysAhead keys;
  {
    // The key made here fails, and so does the one made ahead meanwhile.
    const crypt::InjectedFailure injected(crypt::Primitive::Random);
    const auto key = takeStandard(keys, "Kite847");
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error().message().find("Kite847"), std::string::npos);
  }
  for (int i = 0; i < 3; ++i) {
    const auto key = takeStandard(keys, "Kite847");
    ASSERT_TRUE(key) << key.error().message();
    EXPECT_TRUE(isKeyOf(*key, "Kite847"));
  }
  for (int i = 0; i < 2; ++i) {
    const auto tooLong = takeStandard(keys, std::string(256, 'x'));
    ASSERT_FALSE(tooLong);
    EXPECT_EQ(tooLong.error().message(), "password length invalid");
  }
}

// More passwords than are kept ahead: the oldest are let go, every key still right.
TEST(KeysAheadTest, MorePasswordsThanAreKeptAhead) {
  KeysAhead keys;
  for (std::size_t i = 0; i <= KeysAhead::kMaxPasswords + 1; ++i) {
    const std::string password = "pw" + std::to_string(i);
    const auto key = takeStandard(keys, password);
    ASSERT_TRUE(key);
    EXPECT_TRUE(isKeyOf(*key, password));
  }
  const auto first = takeStandard(keys, "pw0");
  ASSERT_TRUE(first);
  EXPECT_TRUE(isKeyOf(*first, "pw0"));
}

// Agile and Standard keys for one password are kept apart, each of its kind,
// each fresh, whatever the number of workers (none: made in place).
TEST(KeysAheadTest, AgileKeysAreFreshAndOfThePasswordItWasTakenFor) {
  for (const unsigned workers : {0u, 1u, 3u}) {
    SCOPED_TRACE(workers);
    KeysAhead keys(workers);
    EXPECT_EQ(keys.workers(), workers);
    std::set<crypt::Salt> salts;
    std::set<crypt::Aes256Key> packageKeys;
    for (const std::string_view password : {"Kite847", "Kite847", "其他", "Kite847", "Kite847"}) {
      const auto agile = takeAgile(keys, password);
      ASSERT_TRUE(agile) << agile.error().message();
      EXPECT_TRUE(isAgileKeyOf(*agile, password)) << password;
      EXPECT_TRUE(salts.insert(agile->passwordSalt).second);
      EXPECT_TRUE(salts.insert(agile->keyDataSalt).second);
      EXPECT_TRUE(packageKeys.insert(agile->packageKey).second);
      const auto standard = takeStandard(keys, password);
      ASSERT_TRUE(standard) << standard.error().message();
      EXPECT_TRUE(isKeyOf(*standard, password)) << password;
    }
    const auto tooLong = takeAgile(keys, std::string(256, 'x'));
    ASSERT_FALSE(tooLong);
    EXPECT_EQ(tooLong.error().message(), "password length invalid");
  }
}

// Fake makers that count how many keys are being made at once; each key's
// verifierInput carries the order it was made in, to tell keys apart. A key
// is held until `together` are being made (or a while has passed), so that
// the count does not hang on the threads' timing.
struct CountingMakers {
  static inline std::atomic<int> now{0}, most{0}, made{0}, together{0};
  static void reset(int wanted) {
    now = most = made = 0;
    together = wanted;
  }
  // Counts the key being made, waits for the others, then makes a blank key
  // numbered in the order it was made.
  template <class Key>
  static Result<Key> make(std::string_view) {
    const int at = ++now;
    int seen = most.load();
    while (seen < at && !most.compare_exchange_weak(seen, at)) {
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (most < together && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Key key{};
    const int number = ++made;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&number);
    if constexpr (requires { key.verifierInput; }) {
      std::copy_n(bytes, sizeof number, key.verifierInput.begin());
    } else {
      std::copy_n(bytes, sizeof number, key.verifier.begin());
    }
    --now;
    return key;
  }
  static Result<crypt::AgileFileKey> agile(std::string_view password) { return make<crypt::AgileFileKey>(password); }
  static Result<crypt::FileKey> standard(std::string_view password) { return make<crypt::FileKey>(password); }
};

// Once a second key of either kind is taken for a password, every worker
// makes one: a folder of workbooks waits for the cores' keys, not one core's.
TEST(KeysAheadTest, KeysAreMadeOnEveryWorkerAtOnce) {
  constexpr unsigned kWorkers = 4;
  for (const Encryption encryption : {Encryption::kStandard, Encryption::kAgile}) {
    SCOPED_TRACE(encryption == Encryption::kAgile ? "Agile" : "Standard");
    CountingMakers::reset(kWorkers);
    KeysAhead keys(kWorkers, {.standard = CountingMakers::standard, .agile = CountingMakers::agile});
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(keys.take(encryption, "Kite847"));
    // The one caller makes at most one in place at a time.
    EXPECT_GE(CountingMakers::most.load(), static_cast<int>(kWorkers));
  }
}

// Callers on several threads each get keys of their own.
TEST(KeysAheadTest, CallersOnSeveralThreadsGetKeysOfTheirOwn) {
  CountingMakers::reset(0);
  KeysAhead keys(3, {.agile = CountingMakers::agile});
  std::vector<crypt::Verifier> taken;
  std::mutex takenMutex;
  {
    std::vector<std::jthread> callers;
    callers.reserve(3);
    for (int c = 0; c < 3; ++c) {
      callers.emplace_back([&] {
        for (int i = 0; i < 8; ++i) {
          const auto key = takeAgile(keys, i % 2 ? "Kite847" : "其他");
          EXPECT_TRUE(key);
          if (!key) return;
          const std::lock_guard lock(takenMutex);
          taken.push_back(key->verifierInput);
        }
      });
    }
  }
  EXPECT_EQ(taken.size(), 24u);
  std::ranges::sort(taken);
  EXPECT_EQ(std::ranges::adjacent_find(taken), taken.end()) << "a key handed out twice";
}

}  // namespace
}  // namespace zarvane::locking
