#include "workbook/package.h"

#include <algorithm>
#include <string>
#include <vector>

#include "workbook/calc_chain.h"
#include "workbook/content_types.h"
#include "workbook/styles.h"
#include "workbook/xml_part_io.h"
#include "zip/archive_writer.h"
#include "zip/deflate.h"

namespace zarvane::workbook {
namespace {

constexpr std::size_t kSpillReadChunk = 1 << 20;

Result<Bytes> readSpilled(const SourcePart& part) {
  Bytes data(static_cast<std::size_t>(part.dataSize));
  if (auto read = part.spill->readAt(part.spillOffset, data); !read) return fail(read.error());
  return data;
}

// One entry of the output: either a source part's Deflate data copied as it is,
// or data compressed here.
struct PlannedEntry {
  zip::ArchiveEntry zip;
  const SourcePart* copied = nullptr;
  const zip::Deflated* ready = nullptr;  // compressed before the save, kept by its part
  zip::Deflated compressed;
};

Result<zip::Deflated> deflateGenerated(const GeneratedPart& part) {
  zip::DeflateStream stream;
  PartWriter writer([&](std::string& piece) { handOn(stream, piece); }, zip::kDeflatePieceBytes);
  part.render(writer);
  writer.finish();
  return stream.finish();
}

Result<zip::Deflated> compressSource(const SourcePart& source) {
  if (!source.spilled()) return zip::deflateBytes(source.data);
  auto data = readSpilled(source);
  if (!data) return fail(data.error());
  return zip::deflateBytes(*data);
}

Result<zip::Deflated> compressXml(const XmlPart& xml) {
  std::string text;
  renderXmlPart(xml, text);
  return zip::deflateBytes(asBytes(text));
}

template <class... Kinds>
struct Overloaded : Kinds... {
  using Kinds::operator()...;
};
// Spelt out for compilers without deduction for aggregates (clang before 17).
template <class... Kinds>
Overloaded(Kinds...) -> Overloaded<Kinds...>;

PlannedEntry copiedEntry(const std::string& name, const SourcePart& source) {
  PlannedEntry entry;
  entry.zip = {name, source.crc, source.size, source.dataSize};
  entry.copied = &source;
  return entry;
}

PlannedEntry readyEntry(const std::string& name, const zip::Deflated& ready) {
  PlannedEntry entry;
  entry.zip = {name, ready.crc, ready.inputSize, ready.size};
  entry.ready = &ready;
  return entry;
}

Result<PlannedEntry> compressedEntry(const std::string& name, Result<zip::Deflated> compressed) {
  if (!compressed) return fail(compressed.error());
  PlannedEntry entry;
  entry.zip = {name, compressed->crc, compressed->inputSize, compressed->size};
  entry.compressed = std::move(*compressed);
  return entry;
}

// A source part's Deflate data is copied, a part compressed while it was made
// is taken as it is, and everything else is compressed now.
Result<PlannedEntry> planEntry(const std::string& name, const Part& part) {
  return std::visit(
      Overloaded{
          [&](const SourcePart& source) -> Result<PlannedEntry> {
            if (source.deflated) return copiedEntry(name, source);
            return compressedEntry(name, compressSource(source));
          },
          [&](const XmlPart& xml) { return compressedEntry(name, compressXml(xml)); },
          [&](const BytesPart& bytes) { return compressedEntry(name, zip::deflateBytes(asBytes(bytes.bytes))); },
          [&](const std::unique_ptr<GeneratedPart>& generated) -> Result<PlannedEntry> {
            if (const zip::Deflated* ready = generated->precompressed()) return readyEntry(name, *ready);
            return compressedEntry(name, deflateGenerated(*generated));
          },
      },
      part);
}

Status copySourceData(const SourcePart& part, const ByteSink& sink) {
  if (!part.spilled()) return sink(part.data);
  Bytes chunk(static_cast<std::size_t>(std::min<std::uint64_t>(kSpillReadChunk, part.dataSize)));
  for (std::uint64_t done = 0; done < part.dataSize;) {
    const auto piece =
        std::span(chunk).first(static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), part.dataSize - done)));
    if (auto read = part.spill->readAt(part.spillOffset + done, piece); !read) return read;
    if (auto sent = sink(piece); !sent) return sent;
    done += piece.size();
  }
  return {};
}

bool isSpilled(const Part& part) {
  const auto* source = std::get_if<SourcePart>(&part);
  return source != nullptr && source->spilled();
}

}  // namespace

struct Package::Plan {
  std::vector<PlannedEntry> planned;
  std::vector<zip::ArchiveEntry> entries;
  std::uint64_t size = 0;
};

Package::Package(std::unique_ptr<Plan> plan) : plan_(std::move(plan)) {}
Package::Package(Package&&) noexcept = default;
Package& Package::operator=(Package&&) noexcept = default;
Package::~Package() = default;

std::uint64_t Package::size() const { return plan_->size; }

std::vector<zip::ExpectedEntry> Package::expectedEntries() const {
  std::vector<zip::ExpectedEntry> expected;
  expected.reserve(plan_->planned.size());
  for (const PlannedEntry& entry : plan_->planned) expected.push_back({entry.zip, entry.copied == nullptr});
  return expected;
}

Status Package::writeTo(const ByteSink& sink) {
  return zip::writeArchive(
      plan_->entries,
      [&](std::size_t index, const ByteSink& out) -> Status {
        PlannedEntry& entry = plan_->planned[index];
        if (entry.copied != nullptr) return copySourceData(*entry.copied, out);
        if (entry.ready != nullptr) {
          for (const Bytes& piece : entry.ready->pieces) {
            if (auto sent = out(piece); !sent) return sent;
          }
          return {};
        }
        for (Bytes& piece : entry.compressed.pieces) {
          if (auto sent = out(piece); !sent) return sent;
          Bytes().swap(piece);
        }
        return {};
      },
      sink);
}

Result<Package> planPackage(Workbook& workbook) {
  addMissingStyles(workbook);
  adjustContentTypes(workbook);
  dropEmptyCalcChain(workbook);

  // Descending byte order, spilled parts after all others (again descending).
  std::vector<std::pair<const std::string*, const Part*>> order;
  std::vector<std::pair<const std::string*, const Part*>> spilled;
  for (auto it = workbook.parts().rbegin(); it != workbook.parts().rend(); ++it) {
    (isSpilled(it->second) ? spilled : order).emplace_back(&it->first, &it->second);
  }
  order.insert(order.end(), spilled.begin(), spilled.end());

  auto plan = std::make_unique<Package::Plan>();
  plan->planned.reserve(order.size());
  for (const auto& [name, part] : order) {
    auto entry = planEntry(*name, *part);
    if (!entry) return fail(entry.error());
    plan->planned.push_back(std::move(*entry));
  }
  plan->entries.reserve(plan->planned.size());
  for (const PlannedEntry& entry : plan->planned) plan->entries.push_back(entry.zip);
  auto size = zip::archiveSize(plan->entries);
  if (!size) return fail(size.error());
  plan->size = *size;
  return Package(std::move(plan));
}

Result<Bytes> packageWorkbook(Workbook& workbook) {
  auto package = planPackage(workbook);
  if (!package) return fail(package.error());
  Bytes bytes;
  bytes.reserve(static_cast<std::size_t>(package->size()));
  if (auto written = package->writeTo(appendTo(bytes)); !written) return fail(written.error());
  return bytes;
}

}  // namespace zarvane::workbook
