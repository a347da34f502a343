/*
 * Checks the conversion of legacy workbooks to xlsx, mostly by comparing short text renderings of
 * the result with expected strings. Most tests fill an in-memory workbook, pass it to
 * convertLegacyWorkbook and read the produced parts back through the shared string table and the
 * workbook relationships. The fakes also record row reads and releases, so tests can check how the
 * converter walks a sheet and not just what it writes. The remaining tests go through
 * convertXlsToXlsx with real files, either fixtures or streams built by hand in a temporary
 * directory.
 */
#include "legacy/convert.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "legacy/biff_builder.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "support/peak_memory.h"
#include "support/temp_dir.h"
#include "workbook/new_workbook_probe.h"

namespace zarvane::legacy {
namespace {

using zarvane::testing::parsePart;

// An in-memory legacy workbook: each row holds colMac and its entries keyed by
// first column, each entry a list of texts, the way the reader's row map does.
struct FakeRow : Row {
  // The converter writes columns 0 to `mac` inclusive, so a row yields mac + 1 cells: 2 gives A, B
  // and C.
  std::uint16_t mac = 0;
  std::map<std::uint16_t, std::vector<std::string>> entries;

  std::uint16_t colMac() const override { return mac; }
  // An entry that starts at the column wins over one that merely spans it: with {0: a, b} and {1:
  // own}, column 1 reads "own". The views point into `entries`, so they last only while the row is
  // left unchanged.
  std::string_view textAt(std::uint16_t column) const override {
    if (const auto it = entries.find(column); it != entries.end())
      return it->second.empty() ? std::string_view() : std::string_view(it->second[0]);
    for (const auto& [first, texts] : entries) {
      // Keys ascend, so where several entries span the column, the one with the lowest first
      // column supplies the text.
      if (first <= column && column < first + texts.size()) return texts[column - first];
    }
    return "";
  }
};

// Sheet whose rows are sparse. Requests are counted and released rows are hidden, so a converter
// that releases a row too early loses its text and fails the comparison.
struct FakeSheet : Sheet {
  std::string sheetName;
  std::map<std::uint16_t, FakeRow> rows;
  std::uint16_t releasedBelow = 0;  // rows below read as missing, as the reader's do
  // Mutable because row() is const yet has to count its calls.
  mutable int reads = 0;

  const std::string& name() const override { return sheetName; }
  // Gives 0 both for an empty sheet and for one holding just row 0; asking for row 0 tells them
  // apart, since the empty sheet returns null.
  std::uint16_t highestRow() const override { return rows.empty() ? 0 : rows.rbegin()->first; }
  const Row* row(std::uint16_t index) const override {
    // Counted before the lookup, so requests for missing or released rows add to the total too.
    ++reads;
    const auto it = rows.find(index);
    return it == rows.end() || index < releasedBelow ? nullptr : &it->second;
  }
};

struct FakeWorkbook : LegacyWorkbook {
  std::vector<FakeSheet> sheets;
  std::vector<std::string> noDiagnostics;
  std::size_t sheetCount() const override { return sheets.size(); }
  const Sheet& sheet(std::size_t index) override { return sheets.at(index); }
  void releaseRowsBefore(std::size_t sheetIndex, std::uint16_t row) override {
    FakeSheet& sheet = sheets.at(sheetIndex);
    // The bound only rises: a later call with a smaller row brings nothing back.
    sheet.releasedBelow = std::max(sheet.releasedBelow, row);
  }
  const std::vector<std::string>& diagnostics() const override { return noDiagnostics; }

  // The reference is good only until the next add, which may reallocate the vector. Tests fill one
  // sheet before adding another, or go through `sheets` by index.
  FakeSheet& add(std::string name) {
    sheets.emplace_back();
    sheets.back().sheetName = std::move(name);
    return sheets.back();
  }
};

FakeRow row(std::uint16_t colMac, std::map<std::uint16_t, std::vector<std::string>> entries) {
  FakeRow r;
  r.mac = colMac;
  r.entries = std::move(entries);
  return r;
}

struct Converted {
  std::vector<std::string> sheets;  // "name/id"
  std::vector<std::string> parts;
  std::map<std::string, std::string> cellsByPart;  // "A2=text B2=text|..."
};

// The converted workbook read back as names and cell texts.
Converted read(const workbook::Workbook& book) {
  Converted out;
  std::vector<std::string> strings;
  // The part is absent when the conversion had no cells to write, so it is looked up before being
  // parsed.
  if (book.find("xl/sharedStrings.xml")) {
    const pugi::xml_document sst = parsePart(book, "xl/sharedStrings.xml");
    for (pugi::xml_node si : sst.child("sst").children("si")) strings.push_back(si.child("t").text().get());
  }
  for (const auto& [name, part] : book.parts()) out.parts.push_back(name);
  const pugi::xml_document workbook = parsePart(book, "xl/workbook.xml");
  const pugi::xml_document rels = parsePart(book, "xl/_rels/workbook.xml.rels");
  for (pugi::xml_node sheet : workbook.child("workbook").child("sheets").children("sheet")) {
    out.sheets.push_back(std::string(sheet.attribute("name").value()) + "/" + sheet.attribute("sheetId").value());
    // The sheet's r:id is matched to a relationship Id, whose Target is relative to xl/, hence the
    // prefix.
    const std::string part = std::string("xl/") + rels.child("Relationships")
                                                      .find_child_by_attribute("Id", sheet.attribute("r:id").value())
                                                      .attribute("Target")
                                                      .value();
    const pugi::xml_document worksheet = parsePart(book, part);
    std::string cells;
    for (pugi::xml_node r : worksheet.child("worksheet").child("sheetData").children("row")) {
      // Rows are split by "|" and cells by a space. The separator goes in before each row but the
      // first, so a text ending in "|" marks a last row without cells.
      if (!cells.empty()) cells += "|";
      for (pugi::xml_node c : r.children("c")) {
        if (cells.size() && cells.back() != '|') cells += " ";
        // The cell value is an index into the shared strings; at() throws on an index outside the
        // table, which fails the test instead of reading stray memory.
        cells += std::string(c.attribute("r").value()) + "=" + strings.at(c.child("v").text().as_uint());
      }
    }
    // Keyed by sheet name, so a lookup with at() also proves that a sheet of that name exists.
    out.cellsByPart[sheet.attribute("name").value()] = cells;
  }
  return out;
}

// Row index 1 becomes row 2, and colMac 2 gives three cells, two of them empty. The string count
// expected is 2, not 3, as both empty cells share one string, which comes first because A2 is met
// before B2.
TEST(Convert, WorkedExample) {
  FakeWorkbook legacy;
  legacy.add("Data").rows[1] = row(2, {{1, {"x"}}});
  const workbook::Workbook book = convertLegacyWorkbook(legacy).value();
  const Converted converted = read(book);
  EXPECT_EQ(converted.sheets, (std::vector<std::string>{"Data/1"}));
  EXPECT_EQ(converted.cellsByPart.at("Data"), "A2= B2=x C2=");
  const pugi::xml_document sst = parsePart(book, "xl/sharedStrings.xml");
  EXPECT_STREQ(sst.child("sst").attribute("count").value(), "2");
  EXPECT_STREQ(sst.child("sst").first_child().child_value("t"), "");
  const pugi::xml_document sheet1 = parsePart(book, "xl/worksheets/sheet1.xml");
  EXPECT_STREQ(sheet1.child("worksheet").child("sheetViews").child("sheetView").attribute("tabSelected").value(), "1");
}

// Rows 1, 3 and 5 are missing and leave no row element, whereas row 2 exists with nothing in
// column A and still gives an empty A3. The texts "lost" and "lost too" lie past colMac and must
// not appear.
TEST(Convert, RowsAndColumns) {
  FakeWorkbook legacy;
  FakeSheet& sheet = legacy.add("Rows");
  sheet.rows[0] = row(0, {{0, {"no ROW record"}}, {3, {"lost"}}});  // colMac 0: column A alone
  sheet.rows[2] = row(0, {{4, {"lost too"}}});                      // no ROW record, nothing in A
  sheet.rows[4] = row(5, {{2, {"c"}}, {3, {"d", "e"}}});            // colMic 2: A..F
  sheet.rows[6] = row(3, {{0, {"a", "b"}}, {1, {"own"}}});          // an entry starting at c wins
  sheet.rows[7] = row(2, {{0, {}}});                                // an empty text list
  const Converted converted = read(convertLegacyWorkbook(legacy).value());
  EXPECT_EQ(converted.cellsByPart.at("Rows"),
            "A1=no ROW record|A3=|A5= B5= C5=c D5=d E5=e F5=|A7=a B7=own C7= D7=|A8= B8= C8=");
  EXPECT_EQ(legacy.sheets[0].reads, 16);  // rows 0..7, each asked for twice: counted, then converted
}

// Rows are released as the conversion goes: never one it has still to read,
// and by the end of each sheet every row the bound can name.
TEST(Convert, ReleasesRowsOnlyOnceConverted) {
  const struct {
    std::vector<std::uint16_t> rows;
    // One past the highest row, as the bound itself stays readable. Row 65535 would need 65536,
    // which does not fit 16 bits, so there the bound stops at 65535 and that last row is never
    // released.
    std::uint16_t releasedAtEnd;
  } cases[] = {
      {{0}, 1},
      {{0, 1, 1023, 1024, 1025, 2047, 2048, 2049, 5000}, 5001},
      {{1024, 3072}, 3073},
      {{7, 40000, 65534, 65535}, 65535},
  };
  for (const auto& c : cases) {
    FakeWorkbook legacy;
    std::string want;
    for (const char* name : {"First", "a/b", "Third"}) {  // "a/b" is not converted, but released all the same
      FakeSheet& sheet = legacy.add(name);
      // colMac 0 keeps each row to its A cell, so the expected text has one entry per row: row
      // 1023 becomes "A1024=r1023".
      for (const std::uint16_t r : c.rows) sheet.rows[r] = row(0, {{0, {"r" + std::to_string(r)}}});
    }
    for (const std::uint16_t r : c.rows) {
      want += (want.empty() ? "A" : "|A") + std::to_string(r + 1) + "=r" + std::to_string(r);
    }
    const Converted converted = read(convertLegacyWorkbook(legacy).value());
    EXPECT_EQ(converted.cellsByPart.at("First"), want) << c.rows.back();
    EXPECT_EQ(converted.cellsByPart.at("Third"), want) << c.rows.back();
    // Checks the skipped "a/b" too: its rows must be released although none of them is written.
    for (const FakeSheet& sheet : legacy.sheets) EXPECT_EQ(sheet.releasedBelow, c.releasedAtEnd) << sheet.sheetName;
  }
}

// colMac 16384 asks for 16,385 cells, one more than a worksheet row can hold; the last allowed
// index, 16383, is XFD. The second row shows that index 65535 is still converted, as row 65536,
// and directly follows the first because the rows between are missing.
TEST(Convert, ColumnsBeyondXfdAreNotWritten) {
  FakeWorkbook legacy;
  legacy.add("Wide").rows[0] = row(16384, {{16383, {"XFD"}}, {16384, {"beyond"}}});
  legacy.sheets[0].rows[65535] = row(0, {{0, {"last row"}}});
  const workbook::Workbook book = convertLegacyWorkbook(legacy).value();
  const pugi::xml_document sheet = parsePart(book, "xl/worksheets/sheet1.xml");
  const pugi::xml_node first = sheet.child("worksheet").child("sheetData").child("row");
  EXPECT_EQ(std::distance(first.children("c").begin(), first.children("c").end()), 16384);
  EXPECT_STREQ(first.last_child().attribute("r").value(), "XFD1");
  EXPECT_STREQ(first.next_sibling("row").attribute("r").value(), "65536");
}

TEST(Convert, SheetNames) {
  // Sheet i holds "s<i>" in A1 (colMac 1: B1 too); sheets named Empty* hold nothing.
  const struct {
    // A name that cannot be used, such as one with 32 characters or a slash, drops that sheet's
    // cells. If it is the first, the new workbook's own "Sheet1" stays, empty, in its place;
    // further on, the sheet just disappears.
    std::vector<std::string> names;
    std::vector<std::string> sheets;
    std::vector<std::string> cells;  // of each resulting sheet
  } cases[] = {
      {{"Sheet1"}, {"Sheet1/1"}, {"A1=s0 B1="}},
      {{"sheet1"}, {"sheet1/1"}, {"A1=s0 B1="}},
      {{"Data", "DATA"}, {"Data/1"}, {"A1=s1 B1="}},
      {{"Data", "Empty", "Empty2"}, {"Data/1", "Empty/2", "Empty2/3"}, {"A1=s0 B1=", "", ""}},
      {{"12345678901234567890123456789012", "Next"}, {"Sheet1/1", "Next/2"}, {"", "A1=s1 B1="}},
      {{"'Quoted", "a/b", "Next"}, {"Sheet1/1", "Next/2"}, {"", "A1=s2 B1="}},
      {{"First", "a/b", "[x]", "x'"}, {"First/1"}, {"A1=s0 B1="}},
      {{"Bad:", "SHEET1"}, {"Sheet1/1"}, {"A1=s1 B1="}},  // a later sheet finds the kept "Sheet1"
      {{"\xCE\xA3\xCE\xB5\xCE\xBB", "\xCF\x83\xCE\x95\xCE\x9B"}, {"\xCE\xA3\xCE\xB5\xCE\xBB/1"}, {"A1=s1 B1="}},
  };
  for (const auto& c : cases) {
    FakeWorkbook legacy;
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      FakeSheet& sheet = legacy.add(c.names[i]);
      // rfind with position 0 matches only at the start, so this asks whether the name begins with
      // "Empty".
      if (c.names[i].rfind("Empty", 0) != 0) sheet.rows[0] = row(1, {{0, {"s" + std::to_string(i)}}});
    }
    const Converted converted = read(convertLegacyWorkbook(legacy).value());
    EXPECT_EQ(converted.sheets, c.sheets) << c.names[0];
    for (std::size_t i = 0; i < c.sheets.size() && i < c.cells.size(); ++i) {
      // The expected entry is "name/id"; cutting at the slash leaves the name that keys the cells.
      EXPECT_EQ(converted.cellsByPart.at(c.sheets[i].substr(0, c.sheets[i].find('/'))), c.cells[i]) << c.sheets[i];
    }
  }
}

// Data and DATA: one sheet, DATA's cells over Data's where references coincide.
TEST(Convert, CaseDuplicateSheetsMerge) {
  FakeWorkbook legacy;
  legacy.add("Data").rows[0] = row(2, {{0, {"d0", "d1"}}});
  legacy.sheets[0].rows[3] = row(0, {{0, {"d3"}}});
  // colMac 0 makes this row write A1 alone, so B1 and C1 of "Data" survive under it. Its row 1
  // must land between rows 0 and 3 of the first sheet, which shows that merged rows stay in order.
  legacy.add("DATA").rows[0] = row(0, {{0, {"D"}}});
  legacy.sheets[1].rows[1] = row(0, {{0, {"D1"}}});
  const Converted converted = read(convertLegacyWorkbook(legacy).value());
  EXPECT_EQ(converted.sheets, (std::vector<std::string>{"Data/1"}));
  EXPECT_EQ(converted.cellsByPart.at("Data"), "A1=D B1=d1 C1=|A2=D1|A4=d3");
}

// The string table must be absent, not merely empty.
TEST(Convert, NoSheetsGivesTheNewWorkbookUnchanged) {
  FakeWorkbook legacy;
  const Converted converted = read(convertLegacyWorkbook(legacy).value());
  EXPECT_EQ(converted.sheets, (std::vector<std::string>{"Sheet1/1"}));
  EXPECT_EQ(converted.cellsByPart.at("Sheet1"), "");
  EXPECT_EQ(std::count(converted.parts.begin(), converted.parts.end(), "xl/sharedStrings.xml"), 0);
}

// The limit is inclusive and covers the whole workbook: 2 + 3 = 5 cells pass with 5 and fail with
// 4, although neither sheet alone exceeds 4.
TEST(Convert, CellsBeyondTheLimitFailBeforeTheSheetIsMade) {
  // Two sheets of 2 + 3 cells (colMac + 1 per row).
  const auto twoSheets = [] {
    FakeWorkbook legacy;
    legacy.add("One").rows[0] = row(1, {{0, {"a"}}});
    legacy.add("Two").rows[4] = row(2, {{0, {"b"}}});
    return legacy;
  };
  FakeWorkbook fits = twoSheets();
  EXPECT_TRUE(convertLegacyWorkbook(fits, 5).has_value());
  FakeWorkbook over = twoSheets();
  const auto converted = convertLegacyWorkbook(over, 4);
  ASSERT_FALSE(converted.has_value());
  EXPECT_EQ(converted.error().message(), "the converted workbook would hold more than 4 cells");
  EXPECT_EQ(converted.error().kind(), ErrorKind::kContent);
  // A sixth read would mean that conversion of the second sheet had begun before its count was
  // checked.
  EXPECT_EQ(over.sheets[1].reads, 5);  // rows 0..4 counted, none converted
}

// A small file that asks for a huge workbook: every ROW record of a sheet of
// 65,536 rows claims the last column, a billion cells in all. It fails at once,
// far below the memory the limit allows.
TEST(Convert, HostileRowRecordsFailWithLittleMemory) {
  using namespace legacy::testing;
  Stream sheet;
  sheet.bof();
  // The counter is wider than the 16-bit row field so that it can reach 65536 and end the loop.
  // Each record takes 20 bytes, about 1.3 MB in all, yet claims 16,384 cells.
  for (std::uint32_t r = 0; r < 65536; ++r) {
    // ROW: rw, colMic, colMac, miyRw, two reserved words, grbit.
    sheet.record(0x0208, Body().u16(r).u16(0).u16(16383).u16(0xFF).u16(0).u16(0).u32(0x100));
  }
  sheet.eof();
  const zarvane::testing::TempDir dir("convert");
  const std::string src = platform::joinPath({dir.path(), "huge.xls"});
  ASSERT_TRUE(platform::writeFile(src, compoundFile(workbookStream(Stream(), {{"Huge", sheet}})), 0644));

  // Reset after the file is built and written, so that the memory used for building it does not
  // count against the conversion.
  zarvane::testing::resetPeakMemory();
  const auto converted = convertXlsToXlsx(src).workbook;
  ASSERT_FALSE(converted.has_value());
  EXPECT_EQ(converted.error().message(),
            "the converted workbook would hold more than " + std::to_string(kMaxConvertedCells) + " cells");
  EXPECT_EQ(converted.error().kind(), ErrorKind::kContent);
  // A workbook at the limit takes over a gigabyte.
  if (const auto peak = zarvane::testing::peakMemory()) {
    EXPECT_LT(*peak, std::uint64_t{256} << 20);
  }
}

// A sheet cut short before its EOF converts with what it holds; the reader's
// diagnostic comes back with the workbook, and with a conversion that fails.
TEST(Convert, DiagnosticsOfSheetsCutShortComeBack) {
  using namespace legacy::testing;
  const zarvane::testing::TempDir dir("convert");
  const struct {
    std::uint32_t rows;  // ROW records that claim the last column
    // One row claims 16,384 cells and converts; 9000 rows claim 147,456,000 and exceed the limit,
    // so the diagnostic must survive the error path as well.
    bool converts;
  } cases[] = {{1, true}, {9000, false}};
  for (const auto& c : cases) {
    Stream closed;
    closed.bof();
    closed.eof();
    // No eof() follows, and this sheet goes last, so the stream itself ends where its EOF record
    // is due. The properly closed sheet before it must add no diagnostic, hence exactly one is
    // expected.
    Stream cut;
    cut.bof();
    for (std::uint32_t r = 0; r < c.rows; ++r) {
      cut.record(0x0208, Body().u16(r).u16(0).u16(16383).u16(0xFF).u16(0).u16(0).u32(0x100));
    }
    const std::string src = platform::joinPath({dir.path(), "cut.xls"});
    ASSERT_TRUE(
        platform::writeFile(src, compoundFile(workbookStream(Stream(), {{"Closed", closed}, {"Cut", cut}})), 0644));
    const Conversion conversion = convertXlsToXlsx(src);
    EXPECT_EQ(conversion.workbook.has_value(), c.converts) << c.rows;
    EXPECT_EQ(conversion.diagnostics, (std::vector<std::string>{"EOF"})) << c.rows;
  }
}

// A missing file must be named in the message, whose other wording is left open; a file of another
// format has to give the exact text.
TEST(Convert, OpenFailuresKeepTheReadersMessage) {
  const auto missing = convertXlsToXlsx(ZARVANE_FIXTURE_DIR "/convert/does-not-exist.xls").workbook;
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message().find("does-not-exist.xls"), std::string::npos) << missing.error().message();
  const auto text = convertXlsToXlsx(ZARVANE_FIXTURE_DIR "/convert/not-excel.xls").workbook;
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message(), "not an excel file");
}

TEST(Convert, TheSourceCanBeRenamedRightAfter) {
  const zarvane::testing::TempDir dir("convert");
  const std::string src = platform::joinPath({dir.path(), "cases.xls"});
  // Works on a copy, since the test renames its source and the fixture must stay in place.
  const auto bytes = platform::readFile(ZARVANE_FIXTURE_DIR "/convert/cases.xls");
  ASSERT_TRUE(bytes);
  ASSERT_TRUE(platform::writeFile(src, *bytes, 0644));
  const auto converted = convertXlsToXlsx(src).workbook;
  ASSERT_TRUE(converted) << converted.error().message();
  // The rename comes while the result is still alive: a file handle kept open by it would block
  // this on systems that lock open files. The workbook is parsed afterwards, so it cannot depend
  // on the old path.
  EXPECT_TRUE(platform::renameFile(src, src + ".processed"));
  const pugi::xml_document workbook = parsePart(*converted, "xl/workbook.xml");
  std::vector<std::string> names;
  for (pugi::xml_node sheet : workbook.child("workbook").child("sheets").children("sheet"))
    names.push_back(sheet.attribute("name").value());
  EXPECT_EQ(names, (std::vector<std::string>{"Data", "Hidden", "Empty"}));
}

}  // namespace
}  // namespace zarvane::legacy
