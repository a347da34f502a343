#include "workbook/package.h"

#include <algorithm>
#include <string>
#include <vector>

#include "workbook/calc_chain.h"
#include "workbook/content_types.h"
#include "workbook/xml_part_io.h"
#include "zip/archive_writer.h"
#include "zip/deflate.h"

namespace zarvane::workbook {
namespace {

constexpr std::size_t kSpillReadChunk = 1 << 20;

ByteView asBytes(const std::string& text) {
  return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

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

Status copySourceData(const SourcePart& part, std::span<std::uint8_t> out) {
  if (!part.spilled()) {
    std::copy(part.data.begin(), part.data.end(), out.begin());
    return {};
  }
  for (std::size_t done = 0; done < out.size();) {
    const std::size_t piece = std::min(kSpillReadChunk, out.size() - done);
    if (auto read = part.spill->readAt(part.spillOffset + done, out.subspan(done, piece)); !read) return read;
    done += piece;
  }
  return {};
}

bool isSpilled(const Part& part) {
  const auto* source = std::get_if<SourcePart>(&part);
  return source != nullptr && source->spilled();
}

}  // namespace

Result<Bytes> packageWorkbook(Workbook& workbook) {
  adjustContentTypes(workbook);
  dropEmptyCalcChain(workbook);

  // Descending byte order, spilled parts after all others (again descending).
  std::vector<std::pair<const std::string*, const Part*>> order;
  std::vector<std::pair<const std::string*, const Part*>> spilled;
  for (auto it = workbook.parts().rbegin(); it != workbook.parts().rend(); ++it) {
    (isSpilled(it->second) ? spilled : order).emplace_back(&it->first, &it->second);
  }
  order.insert(order.end(), spilled.begin(), spilled.end());

  std::vector<PlannedEntry> planned;
  planned.reserve(order.size());
  for (const auto& [name, part] : order) {
    auto entry = planEntry(*name, *part);
    if (!entry) return fail(entry.error());
    planned.push_back(std::move(*entry));
  }
  std::vector<zip::ArchiveEntry> entries;
  entries.reserve(planned.size());
  for (const PlannedEntry& entry : planned) entries.push_back(entry.zip);

  return zip::writeArchive(entries, [&](std::size_t index, std::span<std::uint8_t> out) -> Status {
    PlannedEntry& entry = planned[index];
    if (entry.copied != nullptr) return copySourceData(*entry.copied, out);
    auto at = out.begin();
    if (entry.ready != nullptr) {
      for (const Bytes& piece : entry.ready->pieces) at = std::copy(piece.begin(), piece.end(), at);
      return {};
    }
    for (Bytes& piece : entry.compressed.pieces) {
      at = std::copy(piece.begin(), piece.end(), at);
      Bytes().swap(piece);
    }
    return {};
  });
}

}  // namespace zarvane::workbook
