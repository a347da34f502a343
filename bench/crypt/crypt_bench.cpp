// Key derivation and package encryption, side by side with their baselines in
// one run:
//   - both key derivations (Standard: 50,000 rounds of SHA-1; Agile: 100,000
//     of SHA-512) against their floors, the backend's bare compression function
//     in a loop (compression_floor_*.cpp); this part alone, `crypt_bench keys`,
//     is what the Windows build runs (under wine: bench/crypt/run.sh);
//   - on libcrypto, the Standard derivation against SHA-1 loops written
//     straight on libcrypto (EVP_Digest with implicit fetch, a reused
//     pre-fetched EVP_MD_CTX, the low-level SHA1_CTX);
//   - encryptPackage against `openssl enc -aes-128-ecb -nopad` over the same
//     bytes (the floor), and against one in-process EVP_EncryptUpdate;
//     encryptPackage (Agile) against one in-process pass of AES-256-CBC and one of
//     HMAC-SHA-512 over the same bytes.
// Usage: crypt_bench [package megabytes (100)] [work folder (/tmp)]
//        crypt_bench keys [runs (41)]
#ifndef _WIN32
#define OPENSSL_SUPPRESS_DEPRECATED

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <sys/resource.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <string_view>

#include "base/bytes.h"
#include "compression_floor.h"
#include "crypt/agile/derive_key.h"
#include "crypt/agile/file_key.h"
#include "crypt/encrypt_package.h"
#include "crypt/password.h"
#include "crypt/standard/derive_key.h"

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

// The median of the ratios of a to b within each round: a pair measured side
// by side, so the machine's drift between rounds cancels.
double medianRatio(const Timing& a, const Timing& b) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < a.ms.size(); ++i) ratios.push_back(a.ms[i] / b.ms[i]);
  std::sort(ratios.begin(), ratios.end());
  return ratios[ratios.size() / 2];
}

const std::string kPassword = "Kite847";

// Both key derivations against their floors, alternating, `runs` rounds.
int keys(int runs) {
  const Bytes password = *crypt::passwordBytes(kPassword);
  crypt::Salt salt{};
  for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<std::uint8_t>(i);
  // The floors start from the derivations' first digests, hash(salt + password).
  auto sha1 = crypt::Sha1::create();
  auto sha512 = crypt::Sha512::create();
  if (!sha1 || !sha512 || !sha1->update(salt) || !sha1->update(password) || !sha512->update(salt) ||
      !sha512->update(password)) {
    return std::fprintf(stderr, "hash set-up failed\n"), 1;
  }
  const crypt::Sha1Digest sha1Start = *sha1->finish();
  const crypt::Sha512Digest sha512Start = *sha512->finish();
  if (bench::sha512Floor(sha512Start, crypt::kAgileSpinCount) != *crypt::agilePasswordHash(password, salt)) {
    return std::fprintf(stderr, "the SHA-512 floor and agilePasswordHash disagree\n"), 1;
  }

  std::vector<Timing> timings = {
      {"SHA-1 floor (50,000 blocks)", [&] { (void)bench::sha1Floor(sha1Start, crypt::kSpinCount); }, {}},
      {"deriveKey (Standard)", [&] { (void)crypt::deriveKey(password, salt); }, {}},
      {"SHA-512 floor (100,000 blocks)", [&] { (void)bench::sha512Floor(sha512Start, crypt::kAgileSpinCount); }, {}},
      {"agilePasswordHash", [&] { (void)crypt::agilePasswordHash(password, salt); }, {}},
      {"makeAgileFileKey (all of the key)", [&] { (void)crypt::makeAgileFileKey(kPassword); }, {}},
  };
  measure(timings, runs);
  std::printf("key derivations against their floors (%s), %d rounds, alternating:\n", bench::kFloorName, runs);
  for (const Timing& t : timings)
    std::printf("  %-36s %8.2f ms fastest %8.2f ms median\n", t.name, t.fastest(), t.median());
  std::printf("  deriveKey / SHA-1 floor:                median of paired ratios %.3f (fastest %.3f)\n",
              medianRatio(timings[1], timings[0]), timings[1].fastest() / timings[0].fastest());
  std::printf("  agilePasswordHash / SHA-512 floor:      median of paired ratios %.3f (fastest %.3f; goal 1.15)\n",
              medianRatio(timings[3], timings[2]), timings[3].fastest() / timings[2].fastest());
  std::printf("  makeAgileFileKey / SHA-512 floor:       median of paired ratios %.3f (fastest %.3f)\n",
              medianRatio(timings[4], timings[2]), timings[4].fastest() / timings[2].fastest());
  std::printf("  makeAgileFileKey / deriveKey:           median of paired ratios %.3f\n",
              medianRatio(timings[4], timings[1]));
  return 0;
}

#ifndef _WIN32
// The encryption alone, its output dropped: what encryptPackage costs beyond
// the fresh memory of the file it returns.
Status throughNullSink(const Bytes& package, crypt::Encryption encryption) {
  const auto key = crypt::makeOutputKey(encryption, kPassword);
  if (!key) return std::unexpected(key.error());
  auto encryptor = crypt::PackageEncryptor::start(package.size(), *key, [](ByteView) { return Status{}; });
  if (!encryptor) return std::unexpected(encryptor.error());
  if (auto written = encryptor->write(package); !written) return written;
  return encryptor->finish();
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

#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "keys") return keys(argc > 2 ? std::atoi(argv[2]) : 41);
#ifdef _WIN32
  std::fprintf(stderr, "usage: crypt_bench keys [runs]\n");
  return 2;
#else
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
  const std::string workDir = argc > 2 ? argv[2] : "/tmp";
  const std::size_t size = megabytes << 20;

  std::mt19937_64 random(42);
  Bytes package(size);
  for (std::size_t i = 0; i + 8 <= size; i += 8) storeU64(package.data() + i, random());
  const std::string& password = kPassword;

  // Memory first, while the process has touched nothing larger than the package.
  const long beforeKb = peakRssKb();
  {
    auto file = crypt::encryptPackage(package, crypt::Encryption::kStandard, password);
    if (!file) return std::fprintf(stderr, "%s\n", file.error().message().c_str()), 1;
  }
  const long afterKb = peakRssKb();
  std::printf("memory: package %.1f MB; encryptPackage raised the peak by %.1f MB (%.2fx the package)\n",
              static_cast<double>(size) / 1048576.0, static_cast<double>(afterKb - beforeKb) / 1024.0,
              static_cast<double>(afterKb - beforeKb) * 1024.0 / static_cast<double>(size));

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
  Bytes first(salt.begin(), salt.end());
  first.insert(first.end(), passwordUnits.begin(), passwordUnits.end());
  const crypt::Sha1Digest start = oneShot(first.data(), first.size());
  if (spin(passwordUnits, salt, evpDigest) != spin(passwordUnits, salt, lowLevel) ||
      spin(passwordUnits, salt, reusedContext) != spin(passwordUnits, salt, oneShot) ||
      spin(passwordUnits, salt, oneShot) != bench::sha1Floor(start, kRounds)) {
    return std::fprintf(stderr, "the SHA-1 loops disagree\n"), 1;
  }
  std::vector<Timing> keyTimings = {
      {"EVP_Digest loop (implicit fetch)", [&] { spin(passwordUnits, salt, evpDigest); }, {}},
      {"SHA1() one-shot loop", [&] { spin(passwordUnits, salt, oneShot); }, {}},
      {"reused pre-fetched EVP_MD_CTX loop", [&] { spin(passwordUnits, salt, reusedContext); }, {}},
      {"low-level SHA1_CTX loop", [&] { spin(passwordUnits, salt, lowLevel); }, {}},
      {"SHA1_Transform on a padded block", [&] { (void)bench::sha1Floor(start, kRounds); }, {}},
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
  const std::string command =
      "openssl enc -aes-128-ecb -nopad -K 000102030405060708090a0b0c0d0e0f -in " + packagePath + " -out /dev/null";
  const crypt::AesKey key{};
  EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(cipher, EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
  EVP_CIPHER_CTX_set_padding(cipher, 0);
  Bytes out(size);
  std::vector<Timing> packageTimings = {
      {"openssl enc -aes-128-ecb -nopad",
       [&] {
         if (std::system(command.c_str()) != 0) std::fprintf(stderr, "openssl enc failed\n");
       },
       {}},
      {"EVP_EncryptUpdate in process",
       [&] {
         int written = 0;
         EVP_EncryptUpdate(cipher, out.data(), &written, package.data(), static_cast<int>(size));
       },
       {}},
      {"encryptPackage", [&] { (void)crypt::encryptPackage(package, crypt::Encryption::kStandard, password); }, {}},
      {"PackageEncryptor into a null sink", [&] { (void)throughNullSink(package, crypt::Encryption::kStandard); }, {}},
  };
  measure(packageTimings, 9);
  EVP_CIPHER_CTX_free(cipher);
  std::remove(packagePath.c_str());
  std::printf("\n%zu MB package, 9 runs each (goal: encryptPackage within 1.3x the floor):\n", megabytes);
  report(packageTimings, packageTimings.front(), "the floor (openssl enc)");

  // encryptPackage (Agile) against its floor: the package once through AES-256-CBC
  // and its cipher text once through HMAC-SHA-512, in process. The Agile call
  // includes its key (makeAgileFileKey, tens of ms).
  const crypt::Aes256Key key256{};
  const crypt::AesIv iv{};
  EVP_CIPHER_CTX* cbc = EVP_CIPHER_CTX_new();
  std::vector<Timing> agileTimings = {
      {"EVP AES-256-CBC + HMAC-SHA-512",
       [&] {
         int written = 0;
         EVP_EncryptInit_ex(cbc, EVP_aes_256_cbc(), nullptr, key256.data(), iv.data());
         EVP_CIPHER_CTX_set_padding(cbc, 0);
         EVP_EncryptUpdate(cbc, out.data(), &written, package.data(), static_cast<int>(size));
         unsigned char mac[64];
         unsigned int macLength = 0;
         HMAC(EVP_sha512(), key256.data(), static_cast<int>(key256.size()), out.data(), size, mac, &macLength);
       },
       {}},
      {"encryptPackage (Agile)",
       [&] { (void)crypt::encryptPackage(package, crypt::Encryption::kAgile, password); },
       {}},
      {"PackageEncryptor (Agile) into a null sink",
       [&] { (void)throughNullSink(package, crypt::Encryption::kAgile); },
       {}},
  };
  measure(agileTimings, 9);
  EVP_CIPHER_CTX_free(cbc);
  std::printf("\n%zu MB package, Agile, 9 runs each:\n", megabytes);
  report(agileTimings, agileTimings.front(), "the floor (AES-256-CBC + HMAC)");
  std::printf("  median of paired ratios: encryptPackage (Agile) %.3f, into a null sink %.3f\n",
              medianRatio(agileTimings[1], agileTimings[0]), medianRatio(agileTimings[2], agileTimings[0]));

  std::printf("\n");
  return keys(41);
#endif
}
