// Test helper: a fresh folder under the system's temporary folder, removed
// afterwards, with small conveniences for placing and reading files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "platform/fs.h"
#include "platform/path.h"

namespace zarvane::testing {

class ScratchFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    dir_ = platform::fromPath(std::filesystem::temp_directory_path()) + "/zarvane-lock-" + std::to_string(random());
    ASSERT_TRUE(platform::createDirectories(dir_).has_value());
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(platform::toPath(dir_), ec);
  }
  std::string at(std::string_view name) const { return platform::joinPath({dir_, name}); }
  static std::string fixture(std::string_view name) {
    return std::string(ZARVANE_FIXTURE_DIR "/workbook/") + std::string(name);
  }
  void put(std::string_view name, const Bytes& bytes) {
    ASSERT_TRUE(platform::writeFile(at(name), bytes, 0644).has_value());
  }
  void putText(std::string_view name, std::string_view text) { put(name, Bytes(text.begin(), text.end())); }
  void putFixture(std::string_view name, std::string_view fixtureName) {
    auto bytes = platform::readFile(fixture(fixtureName));
    ASSERT_TRUE(bytes.has_value()) << fixtureName;
    put(name, *bytes);
  }
  Bytes read(std::string_view name) const {
    auto bytes = platform::readFile(at(name));
    return bytes ? *bytes : Bytes();
  }
  bool exists(std::string_view name) const { return platform::pathState(at(name)) == platform::PathState::kExists; }

  std::string dir_;
};

}  // namespace zarvane::testing
