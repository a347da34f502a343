#include "platform/path.h"

#include <vector>

#include "base/ascii.h"
#include "platform/native.h"

namespace zarvane::platform {
namespace {

// "/", and on Windows "\" too.
bool isSeparator(char c) { return c == '/' || c == kSeparator; }

}  // namespace

std::filesystem::path toPath(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string fromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string cleanPath(std::string_view path) {
  const std::size_t volume = native::pathVolumeLength(path);
  std::string result(path.substr(0, volume));
  for (char& c : result) {
    if (isSeparator(c)) c = kSeparator;
  }
  std::string_view rest = path.substr(volume);
  const bool rooted = !rest.empty() && isSeparator(rest.front());

  std::vector<std::string_view> elements;
  std::size_t leadingDotDots = 0;  // ".." that a relative path cannot resolve
  std::size_t pos = 0;
  while (pos < rest.size()) {
    while (pos < rest.size() && isSeparator(rest[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < rest.size() && !isSeparator(rest[pos])) ++pos;
    const std::string_view element = rest.substr(start, pos - start);
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      if (elements.size() > leadingDotDots) {
        elements.pop_back();
      } else if (!rooted) {
        elements.push_back(element);
        ++leadingDotDots;
      }
      continue;
    }
    elements.push_back(element);
  }

  if (rooted) result.push_back(kSeparator);
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) result.push_back(kSeparator);
    result.append(elements[i]);
  }
  if (result.empty()) result = ".";
  return result;
}

std::string joinPath(std::initializer_list<std::string_view> elements) {
  std::string joined;
  bool any = false;
  for (std::string_view element : elements) {
    if (element.empty()) continue;
    if (any) joined.push_back(kSeparator);
    joined.append(element);
    any = true;
  }
  return any ? cleanPath(joined) : std::string();
}

std::string_view baseName(std::string_view path) {
  std::size_t pos = path.size();
  while (pos > 0 && !isSeparator(path[pos - 1])) --pos;
  return path.substr(pos);
}

std::string lowerExtension(std::string_view path) {
  const std::size_t dot = path.find_last_of('.');
  const std::size_t separator = path.find_last_of("/\\");
  if (dot == std::string_view::npos || (separator != std::string_view::npos && dot < separator)) return {};
  return asciiLower(path.substr(dot));
}

}  // namespace zarvane::platform
