// Test tool: locks a package file with a password, so that independent readers
// can check the result. Usage: lock_tool <package> <password> <output>
#include <cstdio>

#include "crypt/encrypt_package.h"
#include "platform/fs.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: lock_tool <package> <password> <output>\n");
    return 2;
  }
  auto package = zarvane::platform::readFile(argv[1]);
  if (!package) {
    std::fprintf(stderr, "%s\n", package.error().message().c_str());
    return 1;
  }
  auto file = zarvane::crypt::encryptPackage(*package, argv[2]);
  if (!file) {
    std::fprintf(stderr, "%s\n", file.error().message().c_str());
    return 1;
  }
  if (auto written = zarvane::platform::writeFile(argv[3], *file, 0600); !written) {
    std::fprintf(stderr, "%s\n", written.error().message().c_str());
    return 1;
  }
  return 0;
}
