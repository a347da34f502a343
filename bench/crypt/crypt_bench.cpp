// Key derivation and encryptPackage on a 100 MB package, side by side with
// their baselines in one run:
//   - the key derivation against SHA-1 loops written straight on libcrypto
//     (EVP_Digest with implicit fetch, a reused pre-fetched EVP_MD_CTX, the
//     low-level SHA1_CTX, and SHA1_Transform alone on a block padded once);
//   - encryptPackage against `openssl enc -aes-128-ecb -nopad` over the same
//     bytes (the floor), and against one in-process EVP_EncryptUpdate.
// Usage: crypt_bench [package megabytes (100)] [work folder (/tmp)]
#define OPENSSL_SUPPRESS_DEPRECATED

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "crypt/derive_key.h"
#include "crypt/encrypt_package.h"
#include "crypt/password.h"

namespace {

using namespace zarvane;
using Clock = std::chrono::steady_clock;

// Wall times of candidates measured in turn, round after round, so that a busy
// machine slows them alike; the fastest run of each is the least disturbed.
struct Timing {
  const char* name;
  std::function<void()> body;
  std::vector<double> ms;
  double fastest() const { return *std::min_element(ms.begin(), ms.end()); }
  double median() const {
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
};

void measure(std::vector<Timing>& timings, int rounds) {
  for (int round = 0; round < rounds; ++round) {
    for (Timing& t : timings) {
      const auto start = Clock::now();
      t.body();
      t.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
  }
}

void report(const std::vector<Timing>& timings, const Timing& baseline, const char* relation) {
  for (const Timing& t : timings) {
    std::printf("  %-36s %8.2f ms fastest %8.2f ms median   %5.2fx %s\n", t.name, t.fastest(), t.median(),
                t.fastest() / baseline.fastest(), relation);
  }
}

long peakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

constexpr std::uint32_t kRounds = 50000;

// The key derivation's hashing with one SHA-1 call shape; the same digests as
// deriveKey's iteration phase.
template <class HashFn>
crypt::Sha1Digest spin(const Bytes& password, const crypt::Salt& salt, HashFn hash) {
  Bytes first(salt.begin(), salt.end());
  first.insert(first.end(), password.begin(), password.end());
  crypt::Sha1Digest h = hash(first.data(), first.size());
  std::uint8_t round[24];
  for (std::uint32_t i = 0; i < kRounds; ++i) {
    storeU32(round, i);
    std::copy(h.begin(), h.end(), round + 4);
    h = hash(round, sizeof round);
  }
  return h;
}

// The same digests with the compression function alone: each 24-byte message
// sits in a block padded once, and only the counter and the digest change.
crypt::Sha1Digest spinTransform(const Bytes& password, const crypt::Salt& salt) {
  Bytes first(salt.begin(), salt.end());
  first.insert(first.end(), password.begin(), password.end());
  crypt::Sha1Digest h;
  SHA1(first.data(), first.size(), h.data());
  crypt::Sha1Block block{};
  crypt::padSha1Block(block, 24);
  SHA_CTX initial;
  SHA1_Init(&initial);
  for (std::uint32_t i = 0; i < kRounds; ++i) {
    storeU32(block.data(), i);
    std::copy(h.begin(), h.end(), block.begin() + 4);
    SHA_CTX c = initial;
    SHA1_Transform(&c, block.data());
    const std::uint32_t state[5] = {c.h0, c.h1, c.h2, c.h3, c.h4};
    h = crypt::sha1DigestOfState(state);
  }
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
  const std::string workDir = argc > 2 ? argv[2] : "/tmp";
  const std::size_t size = megabytes << 20;

  std::mt19937_64 random(42);
  Bytes package(size);
  for (std::size_t i = 0; i + 8 <= size; i += 8) storeU64(package.data() + i, random());
  const std::string password = "Kite847";

  // Memory first, while the process has touched nothing larger than the package.
  const long beforeKb = peakRssKb();
  {
    auto file = crypt::encryptPackage(package, password);
    if (!file) return std::fprintf(stderr, "%s\n", file.error().message().c_str()), 1;
  }
  const long afterKb = peakRssKb();
  std::printf("memory: package %.1f MB; encryptPackage raised the peak by %.1f MB (%.2fx the package)\n",
              size / 1048576.0, (afterKb - beforeKb) / 1024.0, (afterKb - beforeKb) * 1024.0 / size);

  // Key derivation.
  const Bytes passwordUnits = *crypt::passwordBytes(password);
  crypt::Salt salt{};
  const auto evpDigest = [](const std::uint8_t* data, std::size_t n) {
    crypt::Sha1Digest d;
    EVP_Digest(data, n, d.data(), nullptr, EVP_sha1(), nullptr);
    return d;
  };
  EVP_MD* sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  const auto reusedContext = [&](const std::uint8_t* data, std::size_t n) {
    crypt::Sha1Digest d;
    EVP_DigestInit_ex2(context, sha1, nullptr);
    EVP_DigestUpdate(context, data, n);
    EVP_DigestFinal_ex(context, d.data(), nullptr);
    return d;
  };
  const auto lowLevel = [](const std::uint8_t* data, std::size_t n) {
    crypt::Sha1Digest d;
    SHA_CTX c;
    SHA1_Init(&c);
    SHA1_Update(&c, data, n);
    SHA1_Final(d.data(), &c);
    return d;
  };
  const auto oneShot = [](const std::uint8_t* data, std::size_t n) {
    crypt::Sha1Digest d;
    SHA1(data, n, d.data());
    return d;
  };
  if (spin(passwordUnits, salt, evpDigest) != spin(passwordUnits, salt, lowLevel) ||
      spin(passwordUnits, salt, reusedContext) != spin(passwordUnits, salt, oneShot) ||
      spin(passwordUnits, salt, oneShot) != spinTransform(passwordUnits, salt)) {
    return std::fprintf(stderr, "the SHA-1 loops disagree\n"), 1;
  }
  std::vector<Timing> keyTimings = {
      {"EVP_Digest loop (implicit fetch)", [&] { spin(passwordUnits, salt, evpDigest); }, {}},
      {"SHA1() one-shot loop", [&] { spin(passwordUnits, salt, oneShot); }, {}},
      {"reused pre-fetched EVP_MD_CTX loop", [&] { spin(passwordUnits, salt, reusedContext); }, {}},
      {"low-level SHA1_CTX loop", [&] { spin(passwordUnits, salt, lowLevel); }, {}},
      {"SHA1_Transform on a padded block", [&] { spinTransform(passwordUnits, salt); }, {}},
      {"deriveKey", [&] { (void)crypt::deriveKey(passwordUnits, salt); }, {}},
  };
  measure(keyTimings, 41);
  EVP_MD_CTX_free(context);
  EVP_MD_free(sha1);
  std::printf("\nkey derivation, 50,000 SHA-1 rounds, 41 runs each (goal: deriveKey 3.5 ms or less):\n");
  report(keyTimings, keyTimings.front(), "the EVP_Digest loop");
  std::printf("  deriveKey is %.1fx faster than the EVP_Digest loop (goal: 5x or more)\n",
              keyTimings.front().fastest() / keyTimings.back().fastest());

  // encryptPackage against the floor.
  const std::string packagePath = workDir + "/crypt_bench_package.bin";
  if (FILE* f = std::fopen(packagePath.c_str(), "wb")) {
    std::fwrite(package.data(), 1, package.size(), f);
    std::fclose(f);
  } else {
    return std::fprintf(stderr, "cannot write %s\n", packagePath.c_str()), 1;
  }
  const std::string command = "openssl enc -aes-128-ecb -nopad -K 000102030405060708090a0b0c0d0e0f -in " +
                              packagePath + " -out /dev/null";
  const crypt::AesKey key{};
  EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(cipher, EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
  EVP_CIPHER_CTX_set_padding(cipher, 0);
  Bytes out(size);
  std::vector<Timing> packageTimings = {
      {"openssl enc -aes-128-ecb -nopad", [&] {
         if (std::system(command.c_str()) != 0) std::fprintf(stderr, "openssl enc failed\n");
       }, {}},
      {"EVP_EncryptUpdate in process", [&] {
         int written = 0;
         EVP_EncryptUpdate(cipher, out.data(), &written, package.data(), static_cast<int>(size));
       }, {}},
      {"encryptPackage", [&] { (void)crypt::encryptPackage(package, password); }, {}},
  };
  measure(packageTimings, 9);
  EVP_CIPHER_CTX_free(cipher);
  std::remove(packagePath.c_str());
  std::printf("\n%zu MB package, 9 runs each (goal: encryptPackage within 1.3x the floor):\n", megabytes);
  report(packageTimings, packageTimings.front(), "the floor (openssl enc)");
  return 0;
}
