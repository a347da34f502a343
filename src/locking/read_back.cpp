#include "locking/read_back.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <variant>

#include "cfb/compound_check.h"
#include "crypt/data_spaces.h"
#include "locking/process_and_lock.h"
#include "platform/fs.h"
#include "zip/crc32.h"

namespace zarvane::locking {
namespace {

// Small enough to stay in the processor's cache between the read, the CRC, the
// decryption and the checks of the package.
constexpr std::size_t kPieceBytes = std::size_t{1} << 18;

// Positioned reads of the file into one reused buffer, the CRC of each region
// kept, so that the CRC of the whole file can be put together in the file's
// order whatever order it was read in. (Reading ahead on a second thread was
// tried: the decryption then met the bytes outside its core's cache, and the
// read-back took as long.)
class Reads {
 public:
  Reads(platform::InputFile& file, std::uint64_t fileSize) : file_(file), fileSize_(fileSize) {}

  // The file's `size` bytes from offset, valid until the next call.
  Result<ByteView> read(std::uint64_t offset, std::size_t size) {
    buffer_.resize(size);
    if (auto read = file_.readAt(offset, buffer_); !read) return fail(read.error());
    const std::uint32_t crc = zip::crc32Update(0, buffer_);
    if (!regions_.empty() && regions_.back().offset + regions_.back().size == offset) {
      Region& last = regions_.back();
      last.crc = zip::crc32Combine(last.crc, crc, size);
      last.size += size;
    } else {
      regions_.push_back({offset, size, crc});
    }
    return ByteView(buffer_);
  }

  // The CRC of the whole file; what was not read yet is read now.
  Result<std::uint32_t> crcOfWhole() {
    std::sort(regions_.begin(), regions_.end(), [](const Region& a, const Region& b) { return a.offset < b.offset; });
    const std::vector<Region> regions = std::move(regions_);
    regions_.clear();
    std::uint32_t crc = 0;
    std::uint64_t at = 0;
    const auto readUpTo = [&](std::uint64_t end) -> Status {
      while (at < end) {
        buffer_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kPieceBytes, end - at)));
        if (auto read = file_.readAt(at, buffer_); !read) return read;
        crc = zip::crc32Combine(crc, zip::crc32Update(0, buffer_), buffer_.size());
        at += buffer_.size();
      }
      return {};
    };
    for (const Region& region : regions) {
      if (region.offset < at) return fail("a part of the file was read twice");
      if (auto read = readUpTo(region.offset); !read) return fail(read.error());
      crc = zip::crc32Combine(crc, region.crc, region.size);
      at += region.size;
    }
    if (auto read = readUpTo(fileSize_); !read) return fail(read.error());
    return crc;
  }

 private:
  struct Region {
    std::uint64_t offset;
    std::uint64_t size;
    std::uint32_t crc;
  };
  platform::InputFile& file_;
  const std::uint64_t fileSize_;
  Bytes buffer_;
  std::vector<Region> regions_;
};

Status checkPlain(Reads& reads, const WrittenOutput& written) {
  zip::ArchiveCheck archive(written.entries);
  for (std::uint64_t at = 0; at < written.fileSize;) {
    auto piece = reads.read(at, static_cast<std::size_t>(std::min<std::uint64_t>(kPieceBytes, written.fileSize - at)));
    if (!piece) return fail(piece.error());
    if (auto fed = archive.feed(*piece); !fed) return fed;
    at += piece->size();
  }
  return archive.finish();
}

// The entries a protected file holds, as CompoundCheck lists them, sorted:
// the two streams, and for Agile Encryption the data spaces and their storages.
std::vector<std::string> expectedEntries(bool agile) {
  std::vector<std::string> paths = {"EncryptionInfo", "EncryptedPackage"};
  if (agile) {
    for (const crypt::DataSpaceStream& stream : crypt::dataSpaceStreams()) {
      const std::string path(stream.path);
      paths.push_back(path);
      for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        paths.push_back(path.substr(0, slash + 1));
      }
    }
  }
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  return paths;
}

Status checkProtected(Reads& reads, const WrittenOutput& written) {
  auto compound = cfb::CompoundCheck::open(
      written.fileSize, [&](std::uint64_t offset, std::size_t size) { return reads.read(offset, size); });
  if (!compound) return fail(compound.error());
  const bool agile = crypt::encryptionOf(*written.key) == crypt::Encryption::kAgile;
  std::vector<std::string> paths = compound->entryPaths();
  std::sort(paths.begin(), paths.end());
  if (paths != expectedEntries(agile)) return fail("compound file: the streams are not as written");
  if (agile) {
    for (const crypt::DataSpaceStream& stream : crypt::dataSpaceStreams()) {
      Bytes bytes;
      if (auto read = compound->readStream(stream.path, appendTo(bytes), kPieceBytes); !read) return read;
      if (bytes != stream.bytes)
        return fail("compound file: the stream " + std::string(stream.path) + " is not as written");
    }
  }
  Bytes info;
  if (auto read = compound->readStream("EncryptionInfo", appendTo(info), kPieceBytes); !read) return read;

  zip::ArchiveCheck archive(written.entries);
  std::uint32_t packageCrc = 0;
  std::uint64_t packageSize = 0;
  auto decryptor = crypt::PackageDecryptor::start(info, *written.key, [&](ByteView plain) -> Status {
    packageCrc = zip::crc32Update(packageCrc, plain);
    packageSize += plain.size();
    return archive.feed(plain);
  });
  if (!decryptor) return fail(decryptor.error());
  if (auto read = compound->readStream(
          "EncryptedPackage", [&](ByteView piece) { return decryptor->write(piece); }, kPieceBytes);
      !read) {
    return read;
  }
  if (auto done = decryptor->finish(); !done) return done;
  if (packageSize != written.packageSize || packageCrc != written.packageCrc) {
    return fail("the decrypted package is not the package that was made");
  }
  return archive.finish();
}

Status check(const std::string& path, const WrittenOutput& written) {
  auto file = platform::InputFile::open(path);
  if (!file) return fail(file.error());
  const auto size = file->size();
  if (!size) return fail(size.error());
  if (*size != written.fileSize) {
    return fail("the file holds " + std::to_string(*size) + " bytes of " + std::to_string(written.fileSize));
  }
  Reads reads(*file, written.fileSize);
  if (auto checked = written.key ? checkProtected(reads, written) : checkPlain(reads, written); !checked) {
    return checked;
  }
  const auto crc = reads.crcOfWhole();
  if (!crc) return fail(crc.error());
  if (*crc != written.fileCrc) return fail("the bytes read are not the bytes written (CRC-32)");
  return {};
}

}  // namespace

Status readBack(const std::string& path, const WrittenOutput& written) {
  if (auto checked = check(path, written); !checked) {
    return fail(Error(checked.error().message(), ErrorKind::kMoment, ErrorReason::kReadBack));
  }
  return {};
}

}  // namespace zarvane::locking
