#include "platform/append_file.h"

#include "platform/fs.h"

namespace zarvane::platform {

Status AppendFile::append(std::string_view text) {
  if (const int code = file_.writeAll(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
      code != 0) {
    return fail(fileSystemError("write", path_, code));
  }
  size_ += text.size();
  return {};
}

}  // namespace zarvane::platform
