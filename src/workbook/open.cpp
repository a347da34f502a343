#include "workbook/open.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "cfb/compound_reader.h"
#include "platform/file_contents.h"
#include "workbook/calc_chain.h"
#include "workbook/content_types.h"
#include "workbook/protected_file.h"
#include "workbook/relationships.h"
#include "workbook/shared_strings.h"
#include "workbook/styles.h"
#include "workbook/theme.h"
#include "workbook/xml_part_io.h"
#include "zip/archive_reader.h"
#include "zip/entry_check.h"

namespace zarvane::workbook {
namespace {

constexpr std::size_t kCopyChunk = 1 << 20;

std::unexpected<Error> notZip() { return fail("zip: not a valid zip file", ErrorKind::kContent); }

// A failure found in the package's bytes, which the same bytes give every time.
std::unexpected<Error> damaged(const Error& error) { return fail(error.message(), ErrorKind::kContent); }

// Part name of an entry: "\" becomes "/", and the two names that readers look
// up in a fixed spelling take that spelling whatever their letter case.
std::string partName(std::string_view entryName) {
  std::string name(entryName);
  std::replace(name.begin(), name.end(), '\\', '/');
  if (equalsIgnoringAsciiCase(name, kContentTypesPart)) return std::string(kContentTypesPart);
  if (equalsIgnoringAsciiCase(name, kSharedStringsPart)) return std::string(kSharedStringsPart);
  return name;
}

bool mayBeSpilled(const std::string& name) {
  return name == kSharedStringsPart || asciiLower(name).starts_with("xl/worksheets/sheet");
}

// Reads an entry's stored data into memory or, for a large part, into the spill
// file, checking the latter on its way there. Only the spill file's own
// failures are of the moment.
Status takeEntry(const zip::ArchiveReader& archive, std::size_t index, const std::string& name, bool spill,
                 std::shared_ptr<platform::TempFile>& spillFile, SourcePart& part) {
  const zip::EntryInfo& info = archive.entries()[index];
  auto reader = archive.openData(index);
  if (!reader) return damaged(reader.error());
  zip::EntryCheck check(name, info.deflated, info.size, info.crc);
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
  for (std::uint64_t done = 0; done < info.dataSize;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(info.dataSize - done, kCopyChunk));
    const std::span<std::uint8_t> piece(spill ? chunk.data() : part.data.data() + done, want);
    if (auto read = reader->read(piece); !read) return damaged(read.error());
    if (spill) {
      if (auto fed = check.feed(piece); !fed) return damaged(fed.error());
      if (auto appended = spillFile->append(piece); !appended) return fail(appended.error());
    }
    done += want;
  }
  if (spill) {
    if (auto finished = check.finish(); !finished) return damaged(finished.error());
  }
  part.deflated = info.deflated;
  part.crc = info.crc;
  part.size = info.size;
  part.dataSize = info.dataSize;
  return {};
}

// The uncompressed bytes of a part that is about to be parsed.
Result<Bytes> uncompressed(const std::string& name, const SourcePart& part) {
  if (!part.spilled()) {
    auto bytes = zip::checkEntry(name, part.deflated, part.size, part.crc, part.data, true);
    if (!bytes) return damaged(bytes.error());
    return bytes;
  }
  zip::EntryCheck check(name, part.deflated, part.size, part.crc);
  Bytes out;
  Bytes chunk(kCopyChunk);
  for (std::uint64_t done = 0; done < part.dataSize;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(part.dataSize - done, kCopyChunk));
    if (auto read = part.spill->readAt(part.spillOffset + done, std::span(chunk.data(), want)); !read) {
      return fail(read.error());
    }
    if (auto fed = check.feed(ByteView(chunk.data(), want), &out); !fed) return damaged(fed.error());
    done += want;
  }
  if (auto finished = check.finish(); !finished) return damaged(finished.error());
  return out;
}

// Replaces the source form of a part by its parsed form, when the part exists.
// `budget` holds the bytes the parts parsed from here on may still inflate to;
// the part's declared size is taken from it before anything is inflated, and
// its data cannot inflate beyond that size.
Status parsePart(Workbook& workbook, const std::string& name, std::uint64_t& budget) {
  Part* part = workbook.find(name);
  const auto* source = part != nullptr ? std::get_if<SourcePart>(part) : nullptr;
  if (source == nullptr) return {};
  if (source->size > budget) {
    return fail("part " + name + " is too large to read: the parts read as XML may hold " +
                    std::to_string(kMaxParsedPartsSize) + " bytes in all",
                ErrorKind::kContent);
  }
  budget -= source->size;
  auto bytes = uncompressed(name, *source);
  if (!bytes) return fail(bytes.error());
  auto parsed = parseXmlPart(name, *bytes);
  if (!parsed) return damaged(parsed.error());
  workbook.put(name, std::move(*parsed));
  return {};
}

// Takes in every entry as a source part, checking the declared sizes first.
Status takeEntries(const zip::ArchiveReader& archive, std::uint64_t spillPartSize, Workbook& workbook) {
  std::uint64_t total = 0;
  for (const zip::EntryInfo& info : archive.entries()) {
    total += info.size;
    if (info.size > kMaxPackageSize || total > kMaxPackageSize) {
      return fail("unzip size exceeds the " + std::to_string(kMaxPackageSize) + " bytes limit", ErrorKind::kContent);
    }
  }
  std::shared_ptr<platform::TempFile> spillFile;
  for (std::size_t i = 0; i < archive.entries().size(); ++i) {
    const zip::EntryInfo& info = archive.entries()[i];
    const std::string name = partName(info.name);
    if (!info.supportedMethod) return fail("zip: unsupported compression algorithm", ErrorKind::kContent);
    if (info.encrypted) return fail("zip: unsupported encryption of part " + name, ErrorKind::kContent);
    SourcePart part;
    const bool spill = mayBeSpilled(name) && info.size > spillPartSize;
    if (auto taken = takeEntry(archive, i, name, spill, spillFile, part); !taken) return taken;
    workbook.put(name, std::move(part));
  }
  return {};
}

}  // namespace

namespace {

Result<Workbook> openContents(platform::FileContents contents, std::uint64_t spillPartSize) {
  const ByteView file = contents.bytes();
  if (file.size() < 8) return notZip();
  if (cfb::hasCompoundFileSignature(file)) return damaged(protectedFileError(file));

  Workbook workbook;
  {
    auto archive = zip::ArchiveReader::open(file);
    if (!archive) return damaged(archive.error());
    if (auto taken = takeEntries(*archive, spillPartSize, workbook); !taken) return fail(taken.error());
  }
  contents.release();  // the package now lives in the parts

  if (workbook.find(kContentTypesPart) == nullptr) return notZip();
  std::uint64_t budget = kMaxParsedPartsSize;
  for (const std::string& name : {std::string(kContentTypesPart), std::string(kPackageRelationshipsPart)}) {
    if (auto parsed = parsePart(workbook, name, budget); !parsed) return fail(parsed.error());
  }
  const std::string workbookPart = officeDocumentPart(workbook);
  std::vector<std::string> names = {std::string(kCalcChainPart), std::string(kStylesPart), std::string(kThemePart)};
  if (!workbookPart.empty()) {
    names.push_back(workbookPart);
    names.push_back(relationshipsPartOf(workbookPart));
  }
  for (const std::string& name : names) {
    if (auto parsed = parsePart(workbook, name, budget); !parsed) return fail(parsed.error());
  }
  for (const auto& [name, part] : workbook.parts()) {
    const auto* source = std::get_if<SourcePart>(&part);
    if (source == nullptr || source->spilled()) continue;
    auto checked = zip::checkEntry(name, source->deflated, source->size, source->crc, source->data, false);
    if (!checked) return damaged(checked.error());
  }
  return workbook;
}

}  // namespace

Result<Workbook> openWorkbookBytes(Bytes file, std::uint64_t spillPartSize) {
  return openContents(platform::FileContents(std::move(file)), spillPartSize);
}

Result<Workbook> openWorkbook(std::string_view path) {
  auto contents = platform::FileContents::load(path);  // closed before the open returns
  if (!contents) return fail(contents.error());
  return openWorkbook(std::move(*contents));
}

Result<Workbook> openWorkbook(platform::FileContents contents) {
  return openContents(std::move(contents), kSpillPartSize);
}

}  // namespace zarvane::workbook
