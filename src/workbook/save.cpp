#include "workbook/save.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/utf.h"
#include "crypt/encrypt_package.h"
#include "platform/fs.h"
#include "workbook/deflate.h"
#include "workbook/package_names.h"
#include "workbook/xml_part_io.h"
#include "workbook/zip_writer.h"

namespace zarvane::workbook {
namespace {

constexpr std::string_view kContentTypesNamespace = "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr std::string_view kWorkbookOverride = "/xl/workbook.xml";
constexpr std::string_view kWorkbookContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
constexpr std::string_view kVbaContentType = "application/vnd.ms-office.vbaProject";
constexpr std::size_t kSpillReadChunk = 1 << 20;

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

void adjustContentTypes(Workbook& workbook) {
  XmlPart* types = workbook.xml(kContentTypesPart);
  if (types == nullptr) {
    auto created = std::make_unique<XmlPart>();
    created->document.append_child("Types").append_attribute("xmlns") = std::string(kContentTypesNamespace).c_str();
    types = created.get();
    workbook.put(std::string(kContentTypesPart), std::move(created));
  }
  pugi::xml_node root = types->document.document_element();
  for (pugi::xml_node override : root.children("Override")) {
    if (std::string_view(override.attribute("PartName").value()) == kWorkbookOverride) {
      pugi::xml_attribute type = override.attribute("ContentType");
      if (!type) type = override.append_attribute("ContentType");
      type = std::string(kWorkbookContentType).c_str();
    }
  }
  pugi::xml_node lastDefault;
  for (pugi::xml_node entry : root.children("Default")) {
    // Extensions compare without regard to ASCII case in a package.
    if (equalsIgnoringAsciiCase(entry.attribute("Extension").value(), "bin")) return;
    lastDefault = entry;
  }
  pugi::xml_node bin = lastDefault ? root.insert_child_after("Default", lastDefault) : root.prepend_child("Default");
  bin.append_attribute("Extension") = "bin";
  bin.append_attribute("ContentType") = std::string(kVbaContentType).c_str();
}

// A calculation chain must hold at least one cell; an empty one is dropped along
// with everything that points at it, so that no reference dangles.
void dropEmptyCalcChain(Workbook& workbook) {
  const XmlPart* chain = workbook.xml(kCalcChainPart);
  if (chain == nullptr) return;
  for (pugi::xml_node cell : chain->document.document_element().children()) {
    const std::string_view name = cell.name();
    if (cell.type() == pugi::node_element && (name == "c" || name.ends_with(":c"))) return;
  }
  workbook.remove(kCalcChainPart);
  if (XmlPart* types = workbook.xml(kContentTypesPart)) {
    pugi::xml_node root = types->document.document_element();
    for (pugi::xml_node override = root.child("Override"); override;) {
      const pugi::xml_node next = override.next_sibling("Override");
      if (std::string_view(override.attribute("PartName").value()) == "/" + std::string(kCalcChainPart)) {
        root.remove_child(override);
      }
      override = next;
    }
  }
  const std::string workbookPart = officeDocumentPart(workbook);
  if (workbookPart.empty()) return;
  if (XmlPart* rels = workbook.xml(relationshipsPartOf(workbookPart))) {
    pugi::xml_node root = rels->document.document_element();
    for (pugi::xml_node relationship = root.child("Relationship"); relationship;) {
      const pugi::xml_node next = relationship.next_sibling("Relationship");
      if (std::string_view(relationship.attribute("TargetMode").value()) != "External" &&
          resolveTarget(workbookPart, relationship.attribute("Target").value()) == kCalcChainPart) {
        root.remove_child(relationship);
      }
      relationship = next;
    }
  }
}

Result<Bytes> readSpilled(const SourcePart& part) {
  Bytes data(static_cast<std::size_t>(part.dataSize));
  if (auto read = part.spill->readAt(part.spillOffset, data); !read) return fail(read.error());
  return data;
}

// One entry of the output: either a source part's Deflate data copied as it is,
// or data compressed here.
struct PlannedEntry {
  ZipEntry zip;
  const SourcePart* copied = nullptr;
  const Deflated* ready = nullptr;  // compressed before the save, kept by its part
  Deflated compressed;
};

Result<Deflated> deflateGenerated(const GeneratedPart& part) {
  DeflateStream stream;
  PartWriter writer([&](std::string& piece) { handOn(stream, piece); }, kDeflatePieceBytes);
  part.render(writer);
  writer.finish();
  return stream.finish();
}

Result<PlannedEntry> planEntry(const std::string& name, const Part& part) {
  PlannedEntry entry;
  entry.zip.name = name;
  auto take = [&](Result<Deflated> deflated) -> Status {
    if (!deflated) return fail(deflated.error());
    entry.zip.crc = deflated->crc;
    entry.zip.size = deflated->inputSize;
    entry.zip.compressedSize = deflated->size;
    entry.compressed = std::move(*deflated);
    return {};
  };
  auto asBytes = [](const std::string& text) {
    return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  };
  Status done;
  if (const auto* source = dynamic_cast<const SourcePart*>(&part)) {
    if (source->deflated) {
      entry.copied = source;
      entry.zip.crc = source->crc;
      entry.zip.size = source->size;
      entry.zip.compressedSize = source->dataSize;
    } else if (source->spilled()) {
      auto data = readSpilled(*source);
      if (!data) return fail(data.error());
      done = take(deflateBytes(*data));
    } else {
      done = take(deflateBytes(source->data));
    }
  } else if (const auto* xml = dynamic_cast<const XmlPart*>(&part)) {
    std::string text;
    renderXmlPart(*xml, text);
    done = take(deflateBytes(asBytes(text)));
  } else if (const auto* bytes = dynamic_cast<const BytesPart*>(&part)) {
    done = take(deflateBytes(asBytes(bytes->bytes)));
  } else if (const auto* generated = dynamic_cast<const GeneratedPart*>(&part)) {
    if (const Deflated* ready = generated->precompressed()) {
      entry.ready = ready;
      entry.zip.crc = ready->crc;
      entry.zip.size = ready->inputSize;
      entry.zip.compressedSize = ready->size;
    } else {
      done = take(deflateGenerated(*generated));
    }
  } else {
    return fail("save: part of unknown kind: " + name);
  }
  if (!done) return fail(done.error());
  return entry;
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

}  // namespace

Status checkOutputPath(std::string_view path) {
  if (utf16Length(path) > kMaxOutputPathLength) {
    return fail("file path length exceeds maximum limit " + std::to_string(kMaxOutputPathLength) + " characters");
  }
  return {};
}

Result<Bytes> packageWorkbook(Workbook& workbook) {
  adjustContentTypes(workbook);
  dropEmptyCalcChain(workbook);

  // Descending byte order, spilled parts after all others (again descending).
  std::vector<std::pair<const std::string*, const Part*>> order;
  std::vector<std::pair<const std::string*, const Part*>> spilled;
  for (auto it = workbook.parts().rbegin(); it != workbook.parts().rend(); ++it) {
    const auto* source = dynamic_cast<const SourcePart*>(it->second.get());
    (source != nullptr && source->spilled() ? spilled : order).emplace_back(&it->first, it->second.get());
  }
  order.insert(order.end(), spilled.begin(), spilled.end());

  std::vector<PlannedEntry> planned;
  planned.reserve(order.size());
  for (const auto& [name, part] : order) {
    auto entry = planEntry(*name, *part);
    if (!entry) return fail(entry.error());
    planned.push_back(std::move(*entry));
  }
  std::vector<ZipEntry> entries;
  entries.reserve(planned.size());
  for (const PlannedEntry& entry : planned) entries.push_back(entry.zip);

  return writeZip(entries, [&](std::size_t index, std::span<std::uint8_t> out) -> Status {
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

Status writePackage(Bytes package, std::string_view path, std::string_view password) {
  if (password.empty()) return platform::writeFile(path, package, 0777);
  auto locked = crypt::encryptPackage(package, password);
  if (!locked) return fail(locked.error());
  Bytes().swap(package);
  return platform::writeFile(path, *locked, 0777);
}

Status saveWorkbook(Workbook& workbook, std::string_view path, std::string_view password) {
  if (auto checked = checkOutputPath(path); !checked) return checked;
  auto package = packageWorkbook(workbook);
  if (!package) return fail(package.error());
  return writePackage(std::move(*package), path, password);
}

}  // namespace zarvane::workbook
