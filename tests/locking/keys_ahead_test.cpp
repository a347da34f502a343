// Keys made ahead must be what the encryption would make in place: a fresh salt
// and verifier for every output, the key of that salt and of the password it was
// taken for, and a failure never handed on from ahead.
#include "locking/keys_ahead.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "crypt/derive_key.h"
#include "crypt/fault_injection.h"
#include "crypt/password.h"

namespace zarvane::locking {
namespace {

bool isKeyOf(const crypt::FileKey& key, std::string_view password) {
  const auto derived = crypt::deriveKey(*crypt::passwordBytes(password), key.salt);
  return derived && *derived == key.key;
}

TEST(KeysAheadTest, EachKeyIsFreshAndOfThePasswordItWasTakenFor) {
  KeysAhead keys;
  std::set<crypt::Salt> salts;
  std::set<crypt::Verifier> verifiers;
  for (const std::string_view password : {"Kite847", "Kite847", "其他", "Kite847", "其他", "Kite847"}) {
    const auto key = keys.take(password);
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
    const auto key = keys.take("Kite847");
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error().message().find("Kite847"), std::string::npos);
  }
  for (int i = 0; i < 3; ++i) {
    const auto key = keys.take("Kite847");
    ASSERT_TRUE(key) << key.error().message();
    EXPECT_TRUE(isKeyOf(*key, "Kite847"));
  }
  for (int i = 0; i < 2; ++i) {
    const auto tooLong = keys.take(std::string(256, 'x'));
    ASSERT_FALSE(tooLong);
    EXPECT_EQ(tooLong.error().message(), "password length invalid");
  }
}

// More passwords than are kept ahead: the oldest are let go, every key still right.
TEST(KeysAheadTest, MorePasswordsThanAreKeptAhead) {
  KeysAhead keys;
  for (std::size_t i = 0; i <= KeysAhead::kMaxPasswords + 1; ++i) {
    const std::string password = "pw" + std::to_string(i);
    const auto key = keys.take(password);
    ASSERT_TRUE(key);
    EXPECT_TRUE(isKeyOf(*key, password));
  }
  const auto first = keys.take("pw0");
  ASSERT_TRUE(first);
  EXPECT_TRUE(isKeyOf(*first, "pw0"));
}

}  // namespace
}  // namespace zarvane::locking
