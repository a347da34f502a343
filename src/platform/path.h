// Paths. Text paths are UTF-8; they become std::filesystem::path only through
// toPath (a u8string), never from a narrow string, which Windows would read in
// its ANSI code page.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace zarvane::platform {

#ifdef _WIN32
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kSeparator = '/';
#endif

std::filesystem::path toPath(std::string_view utf8);
std::string fromPath(const std::filesystem::path& path);

// Lexical cleaning: "/" becomes the platform separator, repeated separators
// collapse, "." elements drop, ".." elements resolve against the element before
// them (or vanish at the root). An empty result is ".".
std::string cleanPath(std::string_view path);

// Joins the non-empty elements with the platform separator and cleans the
// result; all elements empty gives "".
std::string joinPath(std::initializer_list<std::string_view> elements);

// The last element of a path: the text after the last "/" or "\" (on Windows)
// separator.
std::string_view baseName(std::string_view path);

// The tail of a path from the last "." that stands after the last "/" or "\",
// ASCII lower-cased; empty when there is no such ".".
std::string lowerExtension(std::string_view path);

}  // namespace zarvane::platform
