// Console output. Text is UTF-8; a Windows console shows it as Unicode whatever
// its code page, and redirected output receives the UTF-8 bytes unchanged.
#pragma once

#include <string_view>

namespace zarvane::platform {

// Writes the text to standard output at once (unbuffered). Errors are ignored.
void writeStdout(std::string_view utf8);
// The same for standard error.
void writeStderr(std::string_view utf8);

// Whether standard output is a terminal (POSIX) or a console (Windows), as
// opposed to a file, a pipe, a journal or nothing at all.
bool stdoutIsConsole();

}  // namespace zarvane::platform
