#include "zip/archive_reader.h"

#include <zip.h>

namespace zarvane::zip {
namespace {

std::unexpected<Error> notZip() { return fail("zip: not a valid zip file"); }

}  // namespace

struct ArchiveReader::Archive {
  zip_t* handle = nullptr;
  ~Archive() {
    if (handle != nullptr) zip_discard(handle);
  }
};

struct ArchiveReader::DataReader::File {
  zip_file_t* handle = nullptr;
  ~File() {
    if (handle != nullptr) zip_fclose(handle);
  }
};

ArchiveReader::ArchiveReader(std::unique_ptr<Archive> archive, std::vector<EntryInfo> entries)
    : archive_(std::move(archive)), entries_(std::move(entries)) {}
ArchiveReader::ArchiveReader(ArchiveReader&&) noexcept = default;
ArchiveReader& ArchiveReader::operator=(ArchiveReader&&) noexcept = default;
ArchiveReader::~ArchiveReader() = default;

ArchiveReader::DataReader::DataReader(std::unique_ptr<File> file) : file_(std::move(file)) {}
ArchiveReader::DataReader::DataReader(DataReader&&) noexcept = default;
ArchiveReader::DataReader& ArchiveReader::DataReader::operator=(DataReader&&) noexcept = default;
ArchiveReader::DataReader::~DataReader() = default;

Result<ArchiveReader> ArchiveReader::open(ByteView bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    zip_error_fini(&error);
    return notZip();
  }
  auto archive = std::make_unique<Archive>();
  archive->handle = zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (archive->handle == nullptr) {
    zip_source_free(source);
    return notZip();
  }

  const zip_int64_t count = zip_get_num_entries(archive->handle, 0);
  if (count < 0) return notZip();
  std::vector<EntryInfo> entries;
  entries.reserve(static_cast<std::size_t>(count));
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    constexpr zip_uint64_t kNeeded = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD;
    if (zip_stat_index(archive->handle, static_cast<zip_uint64_t>(i), 0, &stat) != 0 ||
        (stat.valid & kNeeded) != kNeeded) {
      return notZip();
    }
    // The data lies inside the archive; a larger claim is a lie told to make
    // the reader allocate.
    if (stat.comp_size > bytes.size()) return notZip();
    EntryInfo entry;
    entry.name = stat.name;
    entry.deflated = stat.comp_method == ZIP_CM_DEFLATE;
    entry.supportedMethod = entry.deflated || stat.comp_method == ZIP_CM_STORE;
    entry.encrypted = (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE;
    entry.crc = (stat.valid & ZIP_STAT_CRC) ? stat.crc : 0;
    entry.size = stat.size;
    entry.dataSize = stat.comp_size;
    entries.push_back(std::move(entry));
  }
  return ArchiveReader(std::move(archive), std::move(entries));
}

Result<ArchiveReader::DataReader> ArchiveReader::openData(std::size_t index) const {
  auto file = std::make_unique<DataReader::File>();
  file->handle = zip_fopen_index(archive_->handle, index, ZIP_FL_COMPRESSED);
  if (file->handle == nullptr) return notZip();
  return DataReader(std::move(file));
}

Status ArchiveReader::DataReader::read(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    const zip_int64_t got = zip_fread(file_->handle, out.data(), out.size());
    if (got <= 0) return notZip();
    out = out.subspan(static_cast<std::size_t>(got));
  }
  return {};
}

}  // namespace zarvane::zip
