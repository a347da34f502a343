// What the file concerns of this folder share on every system, one section per
// header; files_posix.cpp and files_win32.cpp hold what differs, output_file.cpp
// the output files' shared logic.
#include <algorithm>
#include <utility>

#include "platform/append_file.h"
#include "platform/file_contents.h"
#include "platform/file_handle.h"
#include "platform/fs.h"
#include "platform/memory.h"
#include "platform/native.h"
#include "platform/temp_file.h"

namespace zarvane::platform {

// ==== Files and folders (fs.h) ===============================================

Error fileSystemError(std::string_view operation, std::string_view path, int code) {
  // The code is an errno value on POSIX and a GetLastError() value on Windows. "open", "a.txt" and
  // a code give "open a.txt: " followed by the system's reason.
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
  // The size is only a hint: when it is unknown, zero or at least 1 TiB, nothing is reserved and
  // the loop below still reads to the end.
  if (auto size = this->size(); size && *size > 0 && *size < (std::uint64_t{1} << 40)) {
    // Room for the whole file and the last, empty read, so that finding the end
    // never grows (and copies) the buffer. The buffer is about to be written in full.
    data.reserve(static_cast<std::size_t>(*size) + 65536);
    adviseFullWrite({data.data(), data.capacity()});
  }
  std::size_t used = 0;
  for (;;) {
    // Each read gets at least 65536 bytes of room. A file of 100000 bytes with a capacity of
    // 165536 leaves exactly 65536 after its first full read, so the empty read needs no resize.
    if (data.size() - used < 65536) data.resize(std::max<std::size_t>(data.capacity(), used + 65536));
    auto got = read(std::span<std::uint8_t>(data.data() + used, data.size() - used));
    if (!got) return fail(got.error());
    // A short read is not the end; only a read of zero bytes is.
    if (*got == 0) break;
    used += *got;
  }
  data.resize(used);
  return data;
}

Status InputFile::readAt(std::uint64_t offset, std::span<std::uint8_t> out) {
  const int code = file_.readAllAt(offset, out);
  // kEndsEarly is this class's own result, not a system code, so it must be handled before
  // systemReason sees it.
  if (code == FileHandle::kEndsEarly) return fail("read " + path_ + ": the file ends early");
  if (code != 0) return fail(fileSystemError("read", path_, code));
  return {};
}

Status writeFile(std::string_view path, ByteView data, unsigned mode) {
  // The old content is gone once this succeeds; a later failure leaves the file empty or partly
  // written.
  auto file = native::createOrTruncate(path, mode);
  if (!file) return fail(file.error());
  if (const int code = file->writeAll(data); code != 0) return fail(fileSystemError("write", path, code));
  // Some file systems report a failed write only at the close, so its result counts too.
  if (const int code = file->close(); code != 0) return fail(fileSystemError("close", path, code));
  return {};
}

// ==== File handles (file_handle.h) ===========================================

FileHandle::FileHandle(FileHandle&& other) noexcept : native_(std::exchange(other.native_, kNone)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  // Without this test a self-move would close the very handle it should keep.
  if (this != &other) {
    (void)close();
    native_ = std::exchange(other.native_, kNone);
  }
  return *this;
}

// ==== File contents (file_contents.h) ========================================

FileContents::FileContents(FileContents&& other) noexcept
    : read_(std::move(other.read_)),
      mapped_(std::exchange(other.mapped_, nullptr)),
      mappedSize_(std::exchange(other.mappedSize_, 0)),
      mapping_(std::exchange(other.mapping_, nullptr)),
      file_(std::move(other.file_)) {}

FileContents& FileContents::operator=(FileContents&& other) noexcept {
  if (this != &other) {
    // What this object holds must go first: on Windows, overwriting the pointers would leak the
    // view and its handles.
    release();
    read_ = std::move(other.read_);
    // Clearing the source keeps its own release from unmapping the view that now belongs here.
    mapped_ = std::exchange(other.mapped_, nullptr);
    mappedSize_ = std::exchange(other.mappedSize_, 0);
    mapping_ = std::exchange(other.mapping_, nullptr);
    file_ = std::move(other.file_);
  }
  return *this;
}

Bytes FileContents::take() {
  // Mapped bytes are copied before release() ends the view; read bytes are just moved.
  Bytes taken = mapped_ != nullptr ? Bytes(mapped_, mapped_ + mappedSize_) : std::move(read_);
  release();
  return taken;
}

// ==== Append files (append_file.h) ===========================================

Status AppendFile::append(std::string_view text) {
  if (const int code = file_.writeAll(asBytes(text)); code != 0) {
    return fail(fileSystemError("write", path_, code));
  }
  // After a failed write the size stays as it was, even if part of the text reached the file.
  size_ += text.size();
  return {};
}

// ==== Temporary files (temp_file.h) ==========================================

Status TempFile::readAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
  // An offset returned by append leads back to the bytes stored by that call.
  const int code = file_.readAllAt(offset, out);
  if (code == FileHandle::kEndsEarly) return fail("read temporary file: unexpected end of file");
  if (code != 0) return fail(fileSystemError("read", "temporary file", code));
  return {};
}

}  // namespace zarvane::platform
