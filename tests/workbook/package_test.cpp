// Opening .xlsx packages and saving them again: what is parsed, what is copied
// byte for byte, the order and form of the entries, the content-type changes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>

#include "platform/fs.h"
#include "support/peak_memory.h"
#include "support/zip_inspect.h"
#include "workbook/new_workbook_probe.h"
#include "workbook/open.h"
#include "workbook/package.h"
#include "workbook/styles.h"
#include "workbook/xml_part_io.h"
#include "zip/archive_writer.h"

namespace zarvane::workbook {
namespace {

using zarvane::testing::inspectZip;
using zarvane::testing::ZipView;

std::string fixture(std::string_view name) { return std::string(ZARVANE_FIXTURE_DIR "/workbook/") + std::string(name); }

Bytes readFixture(std::string_view name) {
  auto bytes = platform::readFile(fixture(name));
  EXPECT_TRUE(bytes.has_value()) << name;
  return bytes ? *bytes : Bytes();
}

Result<XmlPart> parseText(std::string_view name, const std::string& text) {
  return parseXmlPart(name, ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

ZipView saveAndInspect(Workbook& workbook) {
  auto package = packageWorkbook(workbook);
  EXPECT_TRUE(package.has_value()) << package.error().message();
  if (!package) return {};
  ZipView view = inspectZip(*package);
  EXPECT_TRUE(view.ok);
  return view;
}

bool isParsedPart(const std::string& name) {
  return name == "[Content_Types].xml" || name == "_rels/.rels" || name == "xl/workbook.xml" ||
         name == "xl/_rels/workbook.xml.rels" || name == "xl/styles.xml" || name == "xl/theme/theme1.xml" ||
         name == "xl/calcChain.xml";
}

TEST(PackageTest, CopiesUnparsedPartsByteForByteAndRewritesParsedOnes) {
  const Bytes source = readFixture("basic.xlsx");
  const ZipView original = inspectZip(source);
  ASSERT_TRUE(original.ok);
  auto workbook = openWorkbookBytes(source);
  ASSERT_TRUE(workbook.has_value()) << workbook.error().message();
  const ZipView saved = saveAndInspect(*workbook);

  ASSERT_EQ(saved.entries.size(), original.entries.size());
  for (const auto& entry : original.entries) {
    SCOPED_TRACE(entry.name);
    const auto* out = saved.find(entry.name);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->method, ZIP_CM_DEFLATE);
    if (isParsedPart(entry.name)) {
      EXPECT_TRUE(out->data.starts_with(kXmlDeclaration)) << out->data.substr(0, 80);
    } else {
      EXPECT_EQ(out->data, entry.data);
      // Deflate data is carried over as the source compressed it.
      EXPECT_EQ(out->compressed, entry.compressed);
    }
  }
}

TEST(PackageTest, EntriesInDescendingNameOrder) {
  auto workbook = openWorkbookBytes(readFixture("basic.xlsx"));
  ASSERT_TRUE(workbook.has_value());
  const ZipView saved = saveAndInspect(*workbook);
  ASSERT_GT(saved.entries.size(), 5u);
  std::vector<std::string> names;
  names.reserve(saved.entries.size());
  for (const auto& entry : saved.entries) names.push_back(entry.name);
  EXPECT_TRUE(std::is_sorted(names.rbegin(), names.rend())) << ::testing::PrintToString(names);
  EXPECT_TRUE(names.front().starts_with("xl/"));
  EXPECT_EQ(names.back(), "[Content_Types].xml");
}

TEST(PackageTest, SpilledPartsComeLastAndSurviveIntact) {
  const Bytes source = readFixture("basic.xlsx");
  const ZipView original = inspectZip(source);
  // Every worksheet is larger than 100 bytes, so both go to the temporary file.
  auto workbook = openWorkbookBytes(source, 100);
  ASSERT_TRUE(workbook.has_value()) << workbook.error().message();
  const ZipView saved = saveAndInspect(*workbook);
  ASSERT_GE(saved.entries.size(), 3u);
  const std::size_t n = saved.entries.size();
  EXPECT_EQ(saved.entries[n - 3].name, "[Content_Types].xml");
  EXPECT_EQ(saved.entries[n - 2].name, "xl/worksheets/sheet2.xml");
  EXPECT_EQ(saved.entries[n - 1].name, "xl/worksheets/sheet1.xml");
  for (const char* name : {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"}) {
    ASSERT_NE(original.find(name), nullptr);
    EXPECT_EQ(saved.find(name)->compressed, original.find(name)->compressed) << name;
  }
  workbook->close();
  EXPECT_TRUE(workbook->parts().empty());
}

TEST(PackageTest, ContentTypesGetWorkbookTypeAndOneBinDefault) {
  auto workbook = openWorkbookBytes(readFixture("basic.xlsx"));
  ASSERT_TRUE(workbook.has_value());
  // A macro-enabled type on the workbook override becomes the plain workbook type.
  pugi::xml_node types = workbook->xml("[Content_Types].xml")->document.document_element();
  for (pugi::xml_node override : types.children("Override")) {
    if (std::string_view(override.attribute("PartName").value()) == "/xl/workbook.xml") {
      override.attribute("ContentType") = "application/vnd.ms-excel.sheet.macroEnabled.main+xml";
    }
  }
  for (int round = 0; round < 2; ++round) {  // a second save adds no second default
    const ZipView saved = saveAndInspect(*workbook);
    const std::string text = saved.find("[Content_Types].xml")->data;
    EXPECT_NE(text.find("<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-"
                        "officedocument.spreadsheetml.sheet.main+xml\"/>"),
              std::string::npos)
        << text;
    const std::string bin = "<Default Extension=\"bin\" ContentType=\"application/vnd.ms-office.vbaProject\"/>";
    ASSERT_NE(text.find(bin), std::string::npos) << text;
    EXPECT_EQ(text.find(bin), text.rfind(bin));
  }
}

TEST(PackageTest, ExistingBinDefaultInAnyCaseIsKept) {
  // Only a Default in the content-types namespace counts, whatever its prefix.
  struct Case {
    std::string types;
    std::string expected;  // empty: unchanged
  };
  const std::string ns = "\"http://schemas.openxmlformats.org/package/2006/content-types\"";
  const Case cases[] = {
      {"<Types xmlns=" + ns + "><Default Extension=\"BIN\" ContentType=\"application/x-ours\"/></Types>", ""},
      {"<ns0:Types xmlns:ns0=" + ns +
           "><ns0:Default Extension=\"Bin\" ContentType=\"application/x-ours\"/></ns0:Types>",
       ""},
      {"<ns0:Types xmlns:ns0=" + ns + "><Default Extension=\"bin\" ContentType=\"application/x-ours\"/></ns0:Types>",
       "<ns0:Types xmlns:ns0=" + ns +
           "><ns0:Default Extension=\"bin\" ContentType=\"application/vnd.ms-office.vbaProject\"/>"
           "<Default Extension=\"bin\" ContentType=\"application/x-ours\"/></ns0:Types>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.types);
    Workbook workbook;
    auto parsed = parseText("[Content_Types].xml", c.types);
    ASSERT_TRUE(parsed.has_value());
    workbook.put("[Content_Types].xml", std::move(*parsed));
    const ZipView saved = saveAndInspect(workbook);
    EXPECT_EQ(saved.find("[Content_Types].xml")->data,
              std::string(kXmlDeclaration) + (c.expected.empty() ? c.types : c.expected));
  }
}

TEST(PackageTest, PrefixedPartsGainElementsInTheirNamespace) {
  // Content types, relationships and workbook spelt with "ns0:" prefixes, as
  // Python's ElementTree writes them. The fixture's calculation chain is
  // empty; the others take its place.
  const std::string calcChains[] = {
      "",  // the fixture's own, empty
      "<ns0:calcChain xmlns:ns0=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
      "<ns0:c r=\"B4\" i=\"1\"/></ns0:calcChain>",
      // Strict names are read as Transitional, prefixed or not.
      "<ns0:calcChain xmlns:ns0=\"http://purl.oclc.org/ooxml/spreadsheetml/main\"><ns0:c r=\"B4\" i=\"1\"/>"
      "</ns0:calcChain>",
      // A "c" of no namespace is no cell.
      "<ns0:calcChain xmlns:ns0=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
      "<c r=\"B4\" i=\"1\"/></ns0:calcChain>",
  };
  for (const std::string& chain : calcChains) {
    SCOPED_TRACE(chain);
    auto workbook = openWorkbookBytes(readFixture("prefixed.xlsx"));
    ASSERT_TRUE(workbook.has_value()) << workbook.error().message();
    // Found through the prefixed package relationships, so parsed.
    EXPECT_NE(workbook->xml("xl/workbook.xml"), nullptr);
    if (!chain.empty()) {
      auto parsed = parseText("xl/calcChain.xml", chain);
      ASSERT_TRUE(parsed.has_value());
      workbook->put("xl/calcChain.xml", std::move(*parsed));
    }
    const bool kept = chain.find("<ns0:c ") != std::string::npos;
    const ZipView saved = saveAndInspect(*workbook);
    const std::string types = saved.find("[Content_Types].xml")->data;
    EXPECT_TRUE(
        types.starts_with(std::string(kXmlDeclaration) +
                          "<ns0:Types xmlns:ns0=\"http://schemas.openxmlformats.org/package/2006/content-types\">"))
        << types;
    EXPECT_NE(types.find("<ns0:Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                         "<ns0:Default Extension=\"bin\" ContentType=\"application/vnd.ms-office.vbaProject\"/>"),
              std::string::npos)
        << types;
    EXPECT_NE(types.find("<ns0:Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-"
                         "officedocument.spreadsheetml.sheet.main+xml\"/>"),
              std::string::npos)
        << types;
    EXPECT_EQ(saved.find("xl/calcChain.xml") != nullptr, kept);
    EXPECT_EQ(types.find("/xl/calcChain.xml") != std::string::npos, kept);
    EXPECT_EQ(saved.find("xl/_rels/workbook.xml.rels")->data.find("calcChain.xml") != std::string::npos, kept);
  }
}

TEST(PackageTest, OddNamesUnknownMarkupAndEmptyCalcChain) {
  const Bytes source = readFixture("odd-names.xlsx");
  auto workbook = openWorkbookBytes(source);
  ASSERT_TRUE(workbook.has_value()) << workbook.error().message();
  const ZipView saved = saveAndInspect(*workbook);

  // Names recognised in any case and with "\" are stored in their canonical form.
  EXPECT_NE(saved.find("[Content_Types].xml"), nullptr);
  EXPECT_EQ(saved.find("[CONTENT_TYPES].XML"), nullptr);
  EXPECT_NE(saved.find("xl/worksheets/sheet2.xml"), nullptr);

  // Markup we do not know survives the rewrite.
  const std::string workbookXml = saved.find("xl/workbook.xml")->data;
  EXPECT_NE(workbookXml.find("<zv:future xmlns:zv=\"urn:example:future\" zv:keep=\"1\"/>"), std::string::npos);
  EXPECT_NE(workbookXml.find("zv2:flag=\"on\""), std::string::npos);

  // The empty calculation chain leaves with everything that points at it.
  EXPECT_EQ(saved.find("xl/calcChain.xml"), nullptr);
  EXPECT_EQ(saved.find("[Content_Types].xml")->data.find("calcChain"), std::string::npos);
  EXPECT_EQ(saved.find("xl/_rels/workbook.xml.rels")->data.find("calcChain"), std::string::npos);

  // A stored source entry is compressed, its bytes unchanged.
  const auto* stored = saved.find("docProps/custom-stored.bin");
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->method, ZIP_CM_DEFLATE);
  EXPECT_EQ(stored->data.size(), 1024u);
  EXPECT_EQ(static_cast<unsigned char>(stored->data[255]), 255);
}

TEST(PackageTest, StrictNamespacesAreReadAsTransitional) {
  auto workbook = openWorkbookBytes(readFixture("strict.xlsx"));
  ASSERT_TRUE(workbook.has_value()) << workbook.error().message();
  // The workbook part was found through the Strict relationship type, so it is parsed.
  const XmlPart* book = workbook->xml("xl/workbook.xml");
  ASSERT_NE(book, nullptr);
  EXPECT_STREQ(book->document.document_element().attribute("xmlns").value(),
               "http://schemas.openxmlformats.org/spreadsheetml/2006/main");
  const ZipView saved = saveAndInspect(*workbook);
  for (const char* name : {"_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/styles.xml"}) {
    EXPECT_EQ(saved.find(name)->data.find("purl.oclc.org"), std::string::npos) << name;
  }
}

TEST(PackageTest, StrictRelationshipTypesTakeTheirTransitionalNames) {
  auto workbook = openWorkbookBytes(readFixture("strict-properties.xlsx"));
  ASSERT_TRUE(workbook.has_value()) << workbook.error().message();
  const ZipView saved = saveAndInspect(*workbook);
  pugi::xml_document rels;
  ASSERT_TRUE(rels.load_string(saved.find("_rels/.rels")->data.c_str()));
  std::vector<std::string> types;
  for (pugi::xml_node r : rels.child("Relationships").children("Relationship")) {
    types.push_back(std::string(r.attribute("Target").value()) + " " + r.attribute("Type").value());
  }
  EXPECT_EQ(
      types,
      (std::vector<std::string>{
          "xl/workbook.xml http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument",
          "docProps/core.xml http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
          "docProps/app.xml http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties",
      }));
}

// The style sheet and the workbook's override are always written where the
// workbook lies in xl/; beside a workbook elsewhere nothing is added. Content
// types and relationships keep what the source gave them.
TEST(PackageTest, MissingStylesAndWorkbookOverrideAreAddedBesideAWorkbookInXl) {
  const std::string workbookType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
  const struct {
    const char* fixture;
    const char* workbookRels;
    bool newStyles;         // xl/styles.xml is added: the style sheet of a new workbook
    bool stylesPart;        // xl/styles.xml is written
    bool workbookOverride;  // "/xl/workbook.xml" has an override
  } cases[] = {
      {"minimal.xlsx", "xl/_rels/workbook.xml.rels", true, true, true},
      {"default-typed.xlsx", "xl/_rels/workbook.xml.rels", false, true, true},
      {"elsewhere.xlsx", "book/_rels/workbook.xml.rels", false, false, false},
      {"basic.xlsx", "xl/_rels/workbook.xml.rels", false, true, true},
  };
  std::string newStylesText;
  renderXmlPart(newStyles(), newStylesText);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    const Bytes bytes = readFixture(c.fixture);
    const ZipView source = inspectZip(bytes);
    auto workbook = openWorkbookBytes(bytes);
    ASSERT_TRUE(workbook.has_value()) << workbook.error().message();
    for (int round = 0; round < 2; ++round) {  // a second save adds nothing more
      SCOPED_TRACE(round);
      const ZipView saved = saveAndInspect(*workbook);
      const auto* styles = saved.find("xl/styles.xml");
      EXPECT_EQ(styles != nullptr, c.stylesPart);
      EXPECT_EQ(styles != nullptr && styles->data == newStylesText, c.newStyles);
      EXPECT_EQ(saved.entries.size(), source.entries.size() + (c.newStyles ? 1 : 0));

      const std::string typesText = saved.find("[Content_Types].xml")->data;
      pugi::xml_document types;
      ASSERT_TRUE(types.load_string(typesText.c_str()));
      std::vector<std::string> overrides;
      for (pugi::xml_node o : types.child("Types").children("Override")) {
        if (std::string_view(o.attribute("PartName").value()) == "/xl/workbook.xml") {
          overrides.push_back(o.attribute("ContentType").value());
        }
      }
      EXPECT_EQ(overrides, c.workbookOverride ? std::vector<std::string>{workbookType} : std::vector<std::string>{});
      // An added style sheet gets no override and no relationship.
      for (const char* name : {"[Content_Types].xml", c.workbookRels}) {
        EXPECT_EQ(saved.find(name)->data.find("styles") != std::string::npos,
                  source.find(name)->data.find("styles") != std::string::npos)
            << name;
      }
    }
  }
}

// The kinds of part a new workbook holds are written as well.
class CountingPart : public GeneratedPart {
 public:
  // Enough rows for several pieces of the compressed stream.
  void render(PartWriter& out) const override {
    for (int i = 0; i < 200000; ++i) {
      out.text() += "<row r=\"" + std::to_string(i + 1) + "\"/>";
      out.mayCut();
    }
  }
};

TEST(PackageTest, WritesBytesAndGeneratedParts) {
  Workbook workbook;
  workbook.put("docProps/app.xml", BytesPart{"<Properties/>"});
  workbook.put("xl/worksheets/sheet1.xml", std::make_unique<CountingPart>());
  const ZipView saved = saveAndInspect(workbook);
  EXPECT_EQ(saved.find("docProps/app.xml")->data, "<Properties/>");
  const std::string expected = zarvane::testing::renderWhole(CountingPart());
  EXPECT_EQ(saved.find("xl/worksheets/sheet1.xml")->data, expected);
  EXPECT_NE(saved.find("[Content_Types].xml"), nullptr);
}

// A part made of `unit` repeated `count` times between head and tail, deflated
// piece by piece, so that a huge part costs the test no memory.
struct DeflatedPart {
  zip::ArchiveEntry entry;
  Bytes data;
};

DeflatedPart deflateRepeated(std::string name, std::string_view head, std::string_view unit, std::uint64_t count,
                             std::string_view tail) {
  DeflatedPart part;
  part.entry.name = std::move(name);
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string units;
  for (std::uint64_t i = 0; i < std::min<std::uint64_t>(count, 65536); ++i) units.append(unit);
  Bytes out(1 << 20);
  std::uint32_t crc = 0;
  const auto feed = [&](std::string_view text, int flush) {
    crc = static_cast<std::uint32_t>(
        ::crc32(crc, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
    part.entry.size += text.size();
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    do {
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(out.size());
      deflate(&stream, flush);
      part.data.insert(part.data.end(), out.data(), out.data() + (out.size() - stream.avail_out));
    } while (stream.avail_out == 0);
  };
  feed(head, Z_NO_FLUSH);
  for (std::uint64_t done = 0; done < count; done += 65536) {
    feed(std::string_view(units).substr(0, std::min<std::uint64_t>(count - done, 65536) * unit.size()), Z_NO_FLUSH);
  }
  feed(tail, Z_FINISH);
  deflateEnd(&stream);
  part.entry.crc = crc;
  part.entry.compressedSize = part.data.size();
  return part;
}

Bytes archiveOf(const std::vector<DeflatedPart>& parts) {
  std::vector<zip::ArchiveEntry> entries;
  entries.reserve(parts.size());
  for (const DeflatedPart& part : parts) entries.push_back(part.entry);
  Bytes archive;
  const Status written = zip::writeArchive(
      entries, [&](std::size_t index, const ByteSink& sink) { return sink(parts[index].data); }, appendTo(archive));
  EXPECT_TRUE(written.has_value());
  return archive;
}

// A calculation chain just over the limit, in a file of a few hundred
// kilobytes: refused before it is inflated, with little memory.
TEST(PackageTest, PartsReadAsXmlAreBounded) {
  const std::string contentTypes = "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>";
  const std::string_view cell = "<c r=\"A1\" i=\"1\"/>";
  const Bytes file = archiveOf({
      deflateRepeated("[Content_Types].xml", contentTypes, "", 0, ""),
      deflateRepeated("xl/calcChain.xml",
                      "<calcChain xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">", cell,
                      kMaxParsedPartsSize / cell.size() + 1, "</calcChain>"),
  });
  ASSERT_LT(file.size(), std::size_t{2} << 20);

  zarvane::testing::resetPeakMemory();
  auto workbook = openWorkbookBytes(file);
  ASSERT_FALSE(workbook.has_value());
  EXPECT_EQ(workbook.error().message(), "part xl/calcChain.xml is too large to read: the parts read as XML may hold " +
                                            std::to_string(kMaxParsedPartsSize) + " bytes in all");
  EXPECT_EQ(workbook.error().kind(), ErrorKind::kContent);
  // A part at the limit takes over a gigabyte once parsed.
  if (const auto peak = zarvane::testing::peakMemory()) {
    EXPECT_LT(*peak, std::uint64_t{256} << 20);
  }
}

// A package found by fuzzing: its sheet's Deflate data reaches back before its
// start, and an entry after it has no readable local header. Held in memory,
// the package fails on that entry before any data is inflated; spilled, the
// sheet's data meets the entry check on its way to the temporary file.
TEST(PackageTest, FuzzedPackageFailsWithAMessage) {
  const struct {
    std::uint64_t spillPartSize;
    const char* message;
  } cases[] = {
      {kSpillPartSize, "zip: not a valid zip file"},
      {64, "zip: damaged part xl/worksheets/sheet1.xml: invalid distance too far back"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spillPartSize);
    auto workbook = openWorkbookBytes(readFixture("open-consumed-past-piece.xlsx"), c.spillPartSize);
    ASSERT_FALSE(workbook.has_value());
    EXPECT_EQ(workbook.error().message(), c.message);
    EXPECT_EQ(workbook.error().kind(), ErrorKind::kContent);
  }
}

TEST(PackageTest, MissingFileGivesTheFileSystemMessage) {
  const std::string path = fixture("no-such-file.xlsx");
  auto workbook = openWorkbook(path);
  ASSERT_FALSE(workbook.has_value());
  EXPECT_TRUE(workbook.error().message().starts_with("open " + path + ": ")) << workbook.error().message();
}

}  // namespace
}  // namespace zarvane::workbook
