#include "workbook/open.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "workbook/entry_check.h"
#include "workbook/package_names.h"
#include "workbook/protected_file.h"
#include "workbook/xml_part_io.h"

namespace zarvane::workbook {
namespace {

constexpr std::size_t kCopyChunk = 1 << 20;

std::unexpected<Error> notZip() { return fail("zip: not a valid zip file"); }

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using EntryReader = std::unique_ptr<zip_file_t, EntryCloser>;

std::string asciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// Part name of an entry: "\" becomes "/", and the two names that readers look
// up in a fixed spelling take that spelling whatever their letter case.
std::string partName(std::string_view entryName) {
  std::string name(entryName);
  std::replace(name.begin(), name.end(), '\\', '/');
  const std::string lower = asciiLower(name);
  if (lower == asciiLower(kContentTypesPart)) return std::string(kContentTypesPart);
  if (lower == asciiLower(kSharedStringsPart)) return std::string(kSharedStringsPart);
  return name;
}

bool mayBeSpilled(const std::string& name) {
  return name == kSharedStringsPart || asciiLower(name).starts_with("xl/worksheets/sheet");
}

struct EntryInfo {
  std::string name;
  bool deflated = false;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  std::uint64_t dataSize = 0;
  bool supportedMethod = false;
  bool encrypted = false;
};

Result<std::vector<EntryInfo>> listEntries(zip_t* archive, std::uint64_t fileSize) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count < 0) return notZip();
  std::vector<EntryInfo> entries;
  entries.reserve(static_cast<std::size_t>(count));
  std::uint64_t total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    constexpr zip_uint64_t kNeeded = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD;
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0 || (stat.valid & kNeeded) != kNeeded) {
      return notZip();
    }
    total += stat.size;
    if (stat.size > kMaxPackageSize || total > kMaxPackageSize) {
      return fail("unzip size exceeds the " + std::to_string(kMaxPackageSize) + " bytes limit");
    }
    // The data lies inside the file; a larger claim is a lie told to make us
    // allocate.
    if (stat.comp_size > fileSize) return notZip();
    EntryInfo entry;
    entry.name = partName(stat.name);
    entry.deflated = stat.comp_method == ZIP_CM_DEFLATE;
    entry.supportedMethod = entry.deflated || stat.comp_method == ZIP_CM_STORE;
    entry.encrypted = (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE;
    entry.crc = (stat.valid & ZIP_STAT_CRC) ? stat.crc : 0;
    entry.size = stat.size;
    entry.dataSize = stat.comp_size;
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Reads an entry's stored data into memory or, for a large part, into the spill
// file, checking the latter on its way there.
Status takeEntry(zip_t* archive, zip_uint64_t index, const EntryInfo& info, const std::string& name, bool spill,
                 std::shared_ptr<platform::TempFile>& spillFile, SourcePart& part) {
  EntryReader reader(zip_fopen_index(archive, index, ZIP_FL_COMPRESSED));
  if (!reader) return notZip();
  EntryCheck check(name, info.deflated, info.size, info.crc);
  Bytes chunk;
  if (spill) {
    if (!spillFile) {
      auto created = platform::TempFile::create();
      if (!created) return fail(created.error());
      spillFile = std::make_shared<platform::TempFile>(std::move(*created));
    }
    part.spill = spillFile;
    part.spillOffset = spillFile->size();
    chunk.resize(kCopyChunk);
  } else {
    part.data.resize(static_cast<std::size_t>(info.dataSize));
  }
  // Entries held in memory are checked later, in one pass with their parsing
  // where they are parsed; spilled ones are checked on their way to the file.
  std::uint64_t done = 0;
  while (done < info.dataSize) {
    const std::uint64_t want = std::min<std::uint64_t>(info.dataSize - done, kCopyChunk);
    std::uint8_t* target = spill ? chunk.data() : part.data.data() + done;
    const zip_int64_t got = zip_fread(reader.get(), target, want);
    if (got <= 0) return notZip();
    const ByteView piece(target, static_cast<std::size_t>(got));
    if (spill) {
      if (auto fed = check.feed(piece); !fed) return fed;
      if (auto appended = spillFile->append(piece); !appended) return fail(appended.error());
    }
    done += static_cast<std::uint64_t>(got);
  }
  if (spill) {
    if (auto finished = check.finish(); !finished) return finished;
  }
  part.deflated = info.deflated;
  part.crc = info.crc;
  part.size = info.size;
  part.dataSize = info.dataSize;
  return {};
}

// The uncompressed bytes of a part that is about to be parsed.
Result<Bytes> uncompressed(const std::string& name, const SourcePart& part) {
  if (!part.spilled()) return checkEntry(name, part.deflated, part.size, part.crc, part.data, true);
  EntryCheck check(name, part.deflated, part.size, part.crc);
  Bytes out;
  Bytes chunk(kCopyChunk);
  for (std::uint64_t done = 0; done < part.dataSize;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(part.dataSize - done, kCopyChunk));
    if (auto read = part.spill->readAt(part.spillOffset + done, std::span(chunk.data(), want)); !read) {
      return fail(read.error());
    }
    if (auto fed = check.feed(ByteView(chunk.data(), want), &out); !fed) return fail(fed.error());
    done += want;
  }
  if (auto finished = check.finish(); !finished) return fail(finished.error());
  return out;
}

// Replaces the source form of a part by its parsed form, when the part exists.
Status parsePart(Workbook& workbook, const std::string& name) {
  auto* source = dynamic_cast<SourcePart*>(workbook.find(name));
  if (source == nullptr) return {};
  auto bytes = uncompressed(name, *source);
  if (!bytes) return fail(bytes.error());
  auto parsed = parseXmlPart(name, *bytes);
  if (!parsed) return fail(parsed.error());
  workbook.put(name, std::move(*parsed));
  return {};
}

}  // namespace

Result<Workbook> openWorkbookBytes(Bytes file, std::uint64_t spillPartSize) {
  if (file.size() < 8) return notZip();
  if (std::memcmp(file.data(), kCompoundFileSignature, 8) == 0) return fail(protectedFileError(file));

  Workbook workbook;
  {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(file.data(), file.size(), 0, &error);
    if (source == nullptr) return notZip();
    Archive archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    zip_error_fini(&error);
    if (!archive) {
      zip_source_free(source);
      return notZip();
    }
    auto entries = listEntries(archive.get(), file.size());
    if (!entries) return fail(entries.error());

    std::shared_ptr<platform::TempFile> spillFile;
    for (std::size_t i = 0; i < entries->size(); ++i) {
      const EntryInfo& info = (*entries)[i];
      if (!info.supportedMethod) return fail("zip: unsupported compression algorithm");
      if (info.encrypted) return fail("zip: unsupported encryption of part " + info.name);
      const std::string& name = info.name;
      auto part = std::make_unique<SourcePart>();
      const bool spill = mayBeSpilled(name) && info.size > spillPartSize;
      if (auto taken = takeEntry(archive.get(), i, info, name, spill, spillFile, *part); !taken) {
        return fail(taken.error());
      }
      workbook.put(name, std::move(part));
    }
  }
  file = Bytes();  // the package now lives in the parts

  if (workbook.find(kContentTypesPart) == nullptr) return notZip();
  for (const std::string& name : {std::string(kContentTypesPart), std::string(kPackageRelationshipsPart)}) {
    if (auto parsed = parsePart(workbook, name); !parsed) return fail(parsed.error());
  }
  const std::string workbookPart = officeDocumentPart(workbook);
  std::vector<std::string> names = {std::string(kCalcChainPart), std::string(kStylesPart), std::string(kThemePart)};
  if (!workbookPart.empty()) {
    names.push_back(workbookPart);
    names.push_back(relationshipsPartOf(workbookPart));
  }
  for (const std::string& name : names) {
    if (auto parsed = parsePart(workbook, name); !parsed) return fail(parsed.error());
  }
  for (const auto& [name, part] : workbook.parts()) {
    const auto* source = dynamic_cast<const SourcePart*>(part.get());
    if (source == nullptr || source->spilled()) continue;
    auto checked = checkEntry(name, source->deflated, source->size, source->crc, source->data, false);
    if (!checked) return fail(checked.error());
  }
  return workbook;
}

Result<Workbook> openWorkbook(std::string_view path) {
  auto file = platform::readFile(path);  // closes the file before returning
  if (!file) return fail(file.error());
  return openWorkbookBytes(std::move(*file));
}

}  // namespace zarvane::workbook
