// A fresh folder under the system's temporary folder, removed with its content
// when the object goes away.
#pragma once

#include <filesystem>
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
    const std::string target = at(relative);
    (void)platform::createDirectories(target.substr(0, target.size() - platform::baseName(target).size()));
    (void)platform::writeFile(target, ByteView(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()),
                              0644);
    return target;
  }

  std::string read(std::string_view relative) const {
    auto data = platform::readFile(at(relative));
    return data ? std::string(data->begin(), data->end()) : std::string("<unreadable>");
  }

 private:
  std::string path_;
};

}  // namespace zarvane::testing
