#include "platform/output_file.h"

#include <cstdio>
#include <random>
#include <utility>

#include "platform/fault_seam.h"
#include "platform/fs.h"
#include "platform/native.h"
#include "platform/path.h"

namespace zarvane::platform {
namespace {

constexpr std::string_view kTemporaryPrefix = "~zarvane-";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::size_t kTemporaryDigits = 16;
constexpr int kNameAttempts = 8;
// Pieces smaller than this are gathered before they are written.
constexpr std::size_t kGatherSize = std::size_t{1} << 18;

std::string temporaryPathFor(std::string_view path) {
  std::random_device random;
  const unsigned long long value = (static_cast<unsigned long long>(random()) << 32) | random();
  char digits[kTemporaryDigits + 1];
  std::snprintf(digits, sizeof(digits), "%016llx", value);
  std::string temporary(path.substr(0, path.size() - baseName(path).size()));
  temporary.append(kTemporaryPrefix).append(digits).append(kTemporarySuffix);
  return temporary;
}

Error closedError(const std::string& path) { return Error("write " + path + ": the file is no longer open"); }

}  // namespace

bool isOutputTemporaryName(std::string_view name) {
  if (name.size() != kTemporaryPrefix.size() + kTemporaryDigits + kTemporarySuffix.size() ||
      !name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) {
    return false;
  }
  for (const char c : name.substr(kTemporaryPrefix.size(), kTemporaryDigits)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

void removeAbandonedOutputFiles(std::string_view folder) {
  for (const DirEntry& entry : listDirectory(folder).entries) {
    if (!entry.isDirectory && isOutputTemporaryName(entry.name)) {
      native::removeIfAbandoned(joinPath({folder, entry.name}));
    }
  }
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : path_(std::move(other.path_)),
      temporary_(std::exchange(other.temporary_, {})),
      pending_(std::move(other.pending_)),
      file_(std::move(other.file_)),
      written_(other.written_),
      spoilArmed_(std::exchange(other.spoilArmed_, false)),
      spoilOffset_(other.spoilOffset_) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    discard();
    path_ = std::move(other.path_);
    temporary_ = std::exchange(other.temporary_, {});
    pending_ = std::move(other.pending_);
    file_ = std::move(other.file_);
    written_ = other.written_;
    spoilArmed_ = std::exchange(other.spoilArmed_, false);
    spoilOffset_ = other.spoilOffset_;
  }
  return *this;
}

OutputFile::~OutputFile() { discard(); }

Status OutputFile::write(ByteView piece) {
  if (temporary_.empty()) return fail(closedError(path_));
  if (pending_.size() + piece.size() > kGatherSize) {
    if (auto flushed = flush(); !flushed) return flushed;
    if (piece.size() >= kGatherSize) return writeOut(piece);
  }
  if (pending_.capacity() == 0) pending_.reserve(kGatherSize);
  pending_.insert(pending_.end(), piece.begin(), piece.end());
  return {};
}

Status OutputFile::flush() {
  if (pending_.empty()) return {};
  auto written = writeOut(pending_);
  pending_.clear();
  return written;
}

Result<OutputFile> OutputFile::create(std::string_view path, unsigned mode) {
  OutputFile file;
  file.path_ = std::string(path);
  for (int attempt = 1;; ++attempt) {
    file.temporary_ = temporaryPathFor(path);
    const int code = file.openTemporary(mode);
    if (code == 0) {
      const fault::OutputSpoil spoil = fault::takeOutputSpoil();
      file.spoilArmed_ = spoil.armed;
      file.spoilOffset_ = spoil.offset;
      return file;
    }
    file.temporary_.clear();
    if (code != native::kNameTaken || attempt == kNameAttempts) return fail(fileSystemError("open", path, code));
  }
}

Status OutputFile::writeOut(ByteView data) {
  ByteView out = data;
  Bytes spoiled;
  if (spoilArmed_ && spoilOffset_ < written_ + data.size() && spoilOffset_ + fault::kSpoiledBytes > written_) {
    spoiled.assign(data.begin(), data.end());
    if (fault::spoil(spoiled, written_, spoilOffset_)) out = spoiled;
  }
  if (const int code = file_.writeAll(out); code != 0) {
    discard();
    return fail(fileSystemError("write", path_, code));
  }
  written_ += data.size();
  return {};
}

Status OutputFile::commit(const Check& check) {
  if (temporary_.empty()) return fail(closedError(path_));
  if (spoilArmed_ && spoilOffset_ >= written_ + pending_.size()) {
    // A test's fault aimed past the end of a short file spoils its last bytes.
    const std::uint64_t end = written_ + pending_.size();
    spoilOffset_ = end > fault::kSpoiledBytes ? end - fault::kSpoiledBytes : 0;
  }
  if (auto flushed = flush(); !flushed) return flushed;
  if (const int code = file_.close(); code != 0) {
    discard();
    return fail(fileSystemError("close", path_, code));
  }
  if (check) {
    if (auto checked = check(temporary_); !checked) {
      discard();
      return checked;
    }
  }
  if (const int code = renameOverPath(); code != 0) {
    discard();
    return fail(fileSystemError("rename", path_, code));
  }
  temporary_.clear();
  Bytes().swap(pending_);
  return {};
}

void OutputFile::discard() {
  (void)file_.close();
  if (!temporary_.empty()) removeTemporary();
  temporary_.clear();
  Bytes().swap(pending_);
}

}  // namespace zarvane::platform
