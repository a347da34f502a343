// A fresh folder under the system's temporary folder, removed with its content
// when the object goes away.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/fs.h"
#include "platform/path.h"

namespace zarvane::testing {

class TempDir {
 public:
  explicit TempDir(std::string_view label = "test") {
    std::random_device random;
    path_ = platform::joinPath({platform::fromPath(std::filesystem::temp_directory_path()),
                                "zarvane-" + std::string(label) + "-" + std::to_string(random())});
    (void)platform::createDirectories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(platform::toPath(path_), ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string at(std::string_view relative) const { return platform::joinPath({path_, relative}); }

  // Writes a file (creating its folder) and returns its path.
  std::string write(std::string_view relative, std::string_view content) const {
    std::string target = at(relative);
    (void)platform::createDirectories(target.substr(0, target.size() - platform::baseName(target).size()));
    (void)platform::writeFile(target, ByteView(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()),
                              0644);
    return target;
  }

  // Also a file that another handle has open for writing, such as a log:
  // platform::readFile denies other writers on Windows.
  std::string read(std::string_view relative) const {
    std::ifstream in(platform::toPath(at(relative)), std::ios::binary);
    if (!in) return "<unreadable>";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string path_;
};

}  // namespace zarvane::testing
