#include "platform/fs.h"

#include <algorithm>

#include "platform/memory.h"
#include "platform/native.h"

namespace zarvane::platform {

Error fileSystemError(std::string_view operation, std::string_view path, int code) {
  std::string message(operation);
  message.push_back(' ');
  message.append(path);
  message.append(": ");
  message.append(native::systemReason(code));
  return Error(std::move(message));
}

Result<Bytes> readFile(std::string_view path) {
  auto file = InputFile::open(path, OtherWriters::kDenied);
  if (!file) return fail(file.error());
  return file->readAll();
}

Result<Bytes> InputFile::readAll() {
  Bytes data;
  if (auto size = this->size(); size && *size > 0 && *size < (std::uint64_t{1} << 40)) {
    // Room for the whole file and the last, empty read, so that finding the end
    // never grows (and copies) the buffer. The buffer is about to be written in full.
    data.reserve(static_cast<std::size_t>(*size) + 65536);
    adviseFullWrite({data.data(), data.capacity()});
  }
  std::size_t used = 0;
  for (;;) {
    if (data.size() - used < 65536) data.resize(std::max<std::size_t>(data.capacity(), used + 65536));
    auto got = read(std::span<std::uint8_t>(data.data() + used, data.size() - used));
    if (!got) return fail(got.error());
    if (*got == 0) break;
    used += *got;
  }
  data.resize(used);
  return data;
}

Status InputFile::readAt(std::uint64_t offset, std::span<std::uint8_t> out) {
  const int code = file_.readAllAt(offset, out);
  if (code == FileHandle::kEndsEarly) return fail("read " + path_ + ": the file ends early");
  if (code != 0) return fail(fileSystemError("read", path_, code));
  return {};
}

Status writeFile(std::string_view path, ByteView data, unsigned mode) {
  auto file = native::createOrTruncate(path, mode);
  if (!file) return fail(file.error());
  if (const int code = file->writeAll(data); code != 0) return fail(fileSystemError("write", path, code));
  if (const int code = file->close(); code != 0) return fail(fileSystemError("close", path, code));
  return {};
}

}  // namespace zarvane::platform
