#include "platform/temp_file.h"

#include "platform/fs.h"

namespace zarvane::platform {

Status TempFile::readAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
  const int code = file_.readAllAt(offset, out);
  if (code == FileHandle::kEndsEarly) return fail("read temporary file: unexpected end of file");
  if (code != 0) return fail(fileSystemError("read", "temporary file", code));
  return {};
}

}  // namespace zarvane::platform
