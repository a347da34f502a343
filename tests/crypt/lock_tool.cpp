// Test tool: locks a package file with a password, so that independent readers
// can check the result. Usage: lock_tool [--agile] <package> <password> <output>
// (Standard Encryption unless --agile).
#include <cstdio>
#include <string_view>

#include "crypt/encrypt_package.h"
#include "platform/fs.h"

int main(int argc, char** argv) {
  const bool agile = argc > 1 && std::string_view(argv[1]) == "--agile";
  if (argc != 4 + (agile ? 1 : 0)) {
    std::fprintf(stderr, "usage: lock_tool [--agile] <package> <password> <output>\n");
    return 2;
  }
  char** args = argv + (agile ? 2 : 1);
  auto package = zarvane::platform::readFile(args[0]);
  if (!package) {
    std::fprintf(stderr, "%s\n", package.error().message().c_str());
    return 1;
  }
  auto file = zarvane::crypt::encryptPackage(
      *package, agile ? zarvane::crypt::Encryption::kAgile : zarvane::crypt::Encryption::kStandard, args[1]);
  if (!file) {
    std::fprintf(stderr, "%s\n", file.error().message().c_str());
    return 1;
  }
  if (auto written = zarvane::platform::writeFile(args[2], *file, 0600); !written) {
    std::fprintf(stderr, "%s\n", written.error().message().c_str());
    return 1;
  }
  return 0;
}
