// A source's bytes outside Windows: always read.
#include "platform/file_contents.h"

#include <utility>

#include "platform/fs.h"

namespace zarvane::platform {

Result<FileContents> FileContents::load(std::string_view path) {
  auto read = readFile(path);
  if (!read) return fail(read.error());
  return FileContents(std::move(*read));
}

void FileContents::release() { read_ = Bytes(); }

}  // namespace zarvane::platform
