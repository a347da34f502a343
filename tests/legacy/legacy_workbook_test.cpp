/*
 * Builds small workbooks record by record, opens them with openLegacyWorkbook and compares the
 * texts of their rows with expected ones. A Body holds the fields of one record, a Stream strings
 * records together, sheetOf frames them as a sheet, and openStreams packs globals and sheets into
 * a compound file for openBytes. Tests check the error text first and touch the workbook after
 * that. Sheets are read on demand, so diagnostics count only once the sheet in question has been
 * used. The last test opens fixture files from disk instead.
 */
#include "legacy/legacy_workbook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "legacy/biff_builder.h"

namespace zarvane::legacy {
namespace {

using testing::Body;
using testing::Stream;

constexpr std::uint16_t kSst = 0x00FC, kContinue = 0x003C, kLabelSst = 0x00FD, kLabel = 0x0204, kNumber = 0x0203,
                        kRk = 0x027E, kMulRk = 0x00BD, kBlank = 0x0201, kMulBlank = 0x00BE, kRow = 0x0208,
                        kHlink = 0x01B8, kFormula = 0x0006, kBoolErr = 0x0205, kXf = 0x00E0, kFormat = 0x041E,
                        kDateMode = 0x0022, kFilePass = 0x002F;

// The diagnostic lines, each ended with "\n".
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Outcome of an open: on success workbook is set and error stays empty, on failure the reverse. It
// owns the workbook, so a Sheet or Row taken from it must not be used after it is gone.
struct Opened {
  std::unique_ptr<LegacyWorkbook> workbook;
  std::string error;
  // Those of the sheets read so far.
  std::string diagnostics() const { return workbook ? joined(workbook->diagnostics()) : ""; }
};

// Callers often pass a temporary that is destroyed before the first sheet is read, so these tests
// also depend on the workbook not needing the caller's bytes later.
Opened openBytes(const Bytes& file) {
  Opened out;
  auto workbook = openLegacyWorkbook(file);
  if (workbook) {
    out.workbook = std::move(*workbook);
  } else {
    out.error = workbook.error().message();
  }
  return out;
}

// Callers give the globals as bare records, without BOF and EOF, while a sheet has to bring its
// own. Sheet entries already written into the globals come before the ones made for the pairs
// given here.
Opened openStreams(const Stream& globals, const std::vector<std::pair<std::string, Stream>>& sheets) {
  return openBytes(testing::compoundFile(testing::workbookStream(globals, sheets)));
}

// The cells go in unchanged, so they may hold nested BOF and EOF pairs of their own, as the
// embedded chart test needs.
Stream sheetOf(const Stream& cells) {
  Stream s;
  s.bof();
  s.bytes.insert(s.bytes.end(), cells.bytes.begin(), cells.bytes.end());
  s.eof();
  return s;
}

// The six bytes that cell records here start with; the value is chained on by the caller. xf
// counts the XF records of the globals from 0, in stream order.
Body cell(std::uint16_t row, std::uint16_t column, std::uint16_t xf = 0) { return Body().u16(row).u16(column).u16(xf); }

// The tests vary the first three fields alone. As texts() includes column colMac, a row made with
// colMac 3 yields four texts, and the last is "" unless something reaches that column.
Body rowRecord(std::uint16_t row, std::uint16_t colMic, std::uint16_t colMac) {
  return Body().u16(row).u16(colMic).u16(colMac).u16(0x00FF).u16(0).u16(0).u32(0x100);
}

// Every text of a row, columns 0 to colMac, as the conversion asks for them.
std::vector<std::string> texts(const Row* row) {
  std::vector<std::string> out;
  // A missing row gives an empty list, while a row with colMac 0 gives a list of one text, so
  // comparisons can tell the two apart.
  if (!row) return out;
  for (std::uint32_t c = 0; c <= row->colMac(); ++c) out.emplace_back(row->textAt(static_cast<std::uint16_t>(c)));
  return out;
}

using Texts = std::vector<std::string>;

// LABELSST cells 0..count-1 in row 0 with a ROW record covering them.
Stream sharedStringCells(std::uint16_t count) {
  Stream cells;
  // With count as colMac, the list from texts() has one more element than there are cells.
  cells.record(kRow, rowRecord(0, 0, count));
  for (std::uint16_t i = 0; i < count; ++i) cells.record(kLabelSst, cell(0, i).u32(i));
  return cells;
}

// When characters go on in a CONTINUE record, that record starts with a new flags byte giving the
// width of the rest. Formatting runs and phonetic bytes go on without one. Mixing up the two cases
// would shift the strings that follow, so the expected list checks the strings after a split as
// well.
TEST(SharedStringsTest, StringsSplitAcrossContinueRecordsStayWhole) {
  Stream globals;
  Body sst;
  sst.u32(9).u32(9);
  sst.string8("ab");               // 0: whole
  // The length counts characters over both records: three 8-bit ones here and three 16-bit ones in
  // c1 make 6.
  sst.u16(6).u8(0).latin1("abc");  // 1: 8-bit part, then 16-bit part
  globals.record(kSst, sst);
  Body c1;
  c1.u8(1).utf16(u"\u4e2d\u6587Z");  // fresh flags byte: 16-bit
  c1.u16(4).u8(0);                   // 2: header only ...
  globals.record(kContinue, c1);
  Body c2;
  c2.u8(0).latin1("next");      // ... characters in the next record
  c2.u16(2).u8(1).u16(0xD83D);  // 3: a surrogate pair split by a record
  globals.record(kContinue, c2);
  Body c3;
  // The halves must be joined before conversion to UTF-8: 0x10000 + (0x3D << 10) + 0x200 =
  // 0x1F600. Converted one by one, both would be lone surrogates.
  c3.u8(1).u16(0xDE00);
  // Flag 0x08 puts a run count between the flags and the characters. Two runs of four bytes follow
  // the text: one below, the other at the start of c4, with no flags byte before it.
  c3.u16(3).u8(0x08).u16(2).latin1("ric");  // 4: formatting runs cross the next record
  c3.u32(0x00010000);
  globals.record(kContinue, c3);
  Body c4;
  c4.u32(0x00020003);
  // Flag 0x04 puts a 32-bit size before the characters. Of the 10 bytes it announces, four are in
  // this record and six open c5.
  c4.u16(2).u8(0x04).u32(10).latin1("ph");  // 5: phonetic block crosses the next record
  c4.raw({1, 2, 3, 4});
  globals.record(kContinue, c4);
  Body c5;
  c5.raw({5, 6, 7, 8, 9, 10});
  c5.u16(3).u8(1).utf16(u"x").u16(0xDC00).utf16(u"y");  // 6: a lone surrogate
  c5.string8("\xE9t\xE9");                              // 7: 8-bit characters are U+0000..U+00FF
  globals.record(kContinue, c5);
  Body c6;
  c6.string8("last");  // 8: a record boundary before a string
  globals.record(kContinue, c6);
  // Ten cells for nine strings: column 9 names index 9, which is past the table, and column 10 has
  // no cell. Both read as "", hence the two empty texts at the end of the list.
  const Opened opened = openStreams(globals, {{"S", sheetOf(sharedStringCells(10))}});
  ASSERT_EQ(opened.error, "");
  EXPECT_EQ(texts(opened.workbook->sheet(0).row(0)), (Texts{"ab", "abc\u4e2d\u6587Z", "next", "\U0001F600", "ric", "ph",
                                                            "x\uFFFDy", "\u00e9t\u00e9", "last", "", ""}));
  EXPECT_EQ(opened.diagnostics(), "");
}

TEST(SharedStringsTest, SstRecordOfExactlyMaximumSize) {
  // The SST body fills 8,224 bytes exactly; a string's characters go on in the
  // CONTINUE record, and the string after it keeps its index.
  Body sst;
  sst.u32(3).u32(3);
  sst.string8(std::string(100, 'a'));
  // The two counts take 8 bytes and the first string 3 + 100, so 111 are used. Less 3 for the next
  // header, room is 8224 - 111 - 3 = 8110, and the string declares 8115 characters.
  const std::size_t room = 8224 - sst.bytes.size() - 3;
  sst.u16(static_cast<std::uint32_t>(room + 5)).u8(0).latin1(std::string(room, 'b'));
  // The case depends on the body being exactly full; one byte less and the split would not fall at
  // the limit.
  ASSERT_EQ(sst.bytes.size(), 8224u);
  Stream globals;
  globals.record(kSst, sst);
  // The last five characters switch to 16 bits, so the reader has to take the width from the new
  // flags byte and not from the string's header.
  globals.record(kContinue, Body().u8(1).utf16(u"ccccc").string8("end"));
  const Opened opened = openStreams(globals, {{"S", sheetOf(sharedStringCells(3))}});
  ASSERT_EQ(opened.error, "");
  const Texts row = texts(opened.workbook->sheet(0).row(0));
  ASSERT_EQ(row.size(), 4u);
  EXPECT_EQ(row[1], std::string(room, 'b') + "ccccc");
  EXPECT_EQ(row[2], "end");
}

TEST(CellRecordsTest, EachRecordKindMakesItsEntry) {
  Stream globals;
  globals.record(kSst, Body().u32(1).u32(1).string8("shared"));
  globals.record(kFormat, Body().u16(164).string8("yyyy-mm-dd"));
  // These three become xf 0, 1 and 2: number format 0, format 14, and format 164 as defined by the
  // FORMAT record above.
  globals.record(kXf, Body().u16(0).u16(0).raw({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  globals.record(kXf, Body().u16(0).u16(14).raw({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  globals.record(kXf, Body().u16(0).u16(164).raw({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  Stream cells;
  cells.record(kRow, rowRecord(0, 0, 12));
  cells.record(kLabelSst, cell(0, 0).u32(0));
  cells.record(kLabel, cell(0, 1).string8("plain \xE9"));
  cells.record(kLabel, cell(0, 2).string16(u"wide \u4e2d"));
  cells.record(kNumber, cell(0, 3, 1).f64(45306));  // a NUMBER is never a date
  // An RK value keeps its number in the upper 30 bits; bit 1 marks an integer and bit 0 a division
  // by 100. With format 14 the day number 45306 comes out as "2024.01", while the NUMBER with the
  // same xf stays "45306".
  cells.record(kRk, cell(0, 4, 1).u32(45306u << 2 | 2));
  // As a signed value this is -18, that is -5 * 4 + 2. The shift has to keep the sign: a logical
  // one would give a huge positive number.
  cells.record(kRk, cell(0, 5).u32(0xFFFFFFEE));  // negative RK integer
  cells.record(kBlank, cell(0, 6));
  // MULRK over columns 7..9: xf/rk pairs, then the last column.
  cells.record(kMulRk, Body().u16(0).u16(7).u16(0).u32(0x134B).u16(2).u32(0x3FF00000).u16(0).u32(0x16).u16(9));
  cells.record(kFormula, cell(0, 10).f64(1).u16(0).u32(0).u16(0));
  cells.record(kBoolErr, cell(0, 11).u8(1).u8(0));
  cells.record(kLabelSst, cell(0, 12).u32(7));                     // past the table
  cells.record(kFormula, cell(5, 0).f64(1).u16(0).u32(0).u16(0));  // adds no row
  // MULBLANK whose last column says 4 though it holds 5 xfs: the last word wins.
  cells.record(kRow, rowRecord(1, 0, 6));
  cells.record(kLabel, cell(1, 5).string8("after"));
  cells.record(kMulBlank, Body().u16(1).u16(0).u16(0).u16(0).u16(0).u16(0).u16(0).u16(4));
  // Starts inside the span of the MULBLANK. An entry that starts at the asked column goes before
  // one that merely reaches it, so column 2 reads "inside" and its neighbours stay empty.
  cells.record(kLabel, cell(1, 2).string8("inside"));
  const Opened opened = openStreams(globals, {{"S", sheetOf(cells)}});
  ASSERT_EQ(opened.error, "");
  const Sheet& sheet = opened.workbook->sheet(0);
  EXPECT_EQ(texts(sheet.row(0)), (Texts{"shared", "plain \u00e9", "wide \u4e2d", "45306", "2024.01", "-5", "", "12.34",
                                        "1899-12-31T00:00:00Z", "5", "", "", ""}));
  EXPECT_EQ(texts(sheet.row(1)), (Texts{"", "", "inside", "", "", "after", ""}));
  // The formula in row 5 must not raise the highest row, and the row itself has to read as missing
  // rather than empty.
  EXPECT_EQ(sheet.highestRow(), 1);
  EXPECT_EQ(sheet.row(5), nullptr);
}

TEST(RowMapTest, RulesApplyRecordByRecord) {
  Stream cells;
  // Row 3 has entries before its ROW record; the header still arrives.
  cells.record(kLabel, cell(3, 1).string8("b"));
  cells.record(kRow, rowRecord(3, 1, 2));
  // The later header wins: colMac becomes 3 and the row yields four texts. The label already
  // stored in column 1 has to survive the change of header.
  cells.record(kRow, rowRecord(3, 1, 3));          // replaces the header
  cells.record(kLabel, cell(3, 1).string8("b2"));  // replaces the entry
  // Row 7 has no ROW record: colMac 0, so only column 0 is asked for.
  cells.record(kLabel, cell(7, 4).string8("lost"));
  cells.record(kLabel, cell(7, 0).string8("kept"));
  // Row 9 is only a ROW record.
  cells.record(kRow, rowRecord(9, 0, 0));
  const Opened opened = openStreams(Stream(), {{"S", sheetOf(cells)}});
  ASSERT_EQ(opened.error, "");
  const Sheet& sheet = opened.workbook->sheet(0);
  EXPECT_EQ(sheet.highestRow(), 9);
  EXPECT_EQ(texts(sheet.row(3)), (Texts{"", "b2", "", ""}));
  EXPECT_EQ(sheet.row(7)->colMac(), 0);
  EXPECT_EQ(texts(sheet.row(7)), (Texts{"kept"}));
  // colMac limits what callers ask for, not what is stored: textAt still answers for a column
  // beyond it.
  EXPECT_EQ(sheet.row(7)->textAt(4), "lost");
  EXPECT_EQ(texts(sheet.row(9)), (Texts{""}));
  // Covers gaps between rows as well as numbers past the highest row; both have to give null and
  // not an empty row.
  for (const std::uint16_t missing : {0, 1, 2, 4, 8, 10, 65535}) EXPECT_EQ(sheet.row(missing), nullptr) << missing;
}

TEST(RowMapTest, EmptySheetHasHighestRowZero) {
  const Opened opened = openStreams(Stream(), {{"Empty", sheetOf(Stream())}, {"Chart", sheetOf(Stream())}});
  ASSERT_EQ(opened.error, "");
  ASSERT_EQ(opened.workbook->sheetCount(), 2u);
  EXPECT_EQ(opened.workbook->sheet(1).name(), "Chart");
  // Zero is also the answer for a sheet whose only row is row 0, so callers have to look at row(0)
  // to tell the two apart.
  EXPECT_EQ(opened.workbook->sheet(0).highestRow(), 0);
  EXPECT_EQ(opened.workbook->sheet(0).row(0), nullptr);
}

// HLINK body: range, the record's class id, the link object.
Body hyperlink(std::uint16_t firstRow, std::uint16_t lastRow, std::uint16_t firstColumn, std::uint16_t lastColumn,
               std::uint32_t flags) {
  Body b;
  b.u16(firstRow).u16(lastRow).u16(firstColumn).u16(lastColumn);
  b.raw({0xD0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11, 0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B});
  // The flags tell the reader which optional parts follow, so the caller must append just those,
  // in this order: display name, frame, link target, location.
  b.u32(2).u32(flags);
  return b;
}
// The length counts characters with the closing zero: u"Home" is written as 5, four characters and
// a zero. The body is changed in place and returned, so a call can stand as an argument.
Body& linkString(Body& b, std::u16string_view s) {
  return b.u32(static_cast<std::uint32_t>(s.size() + 1)).utf16(s).u16(0);
}
Body& urlMoniker(Body& b, std::u16string_view url, bool trailingFields) {
  b.raw({0xE0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11, 0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B});
  // This size is in bytes, unlike the one in linkString. A URL of 19 characters gives 2 * 20 = 40,
  // or 64 with the 16 + 4 + 4 trailing bytes. With those present, the text ends at its zero and
  // not at the size.
  const std::uint32_t size = static_cast<std::uint32_t>(2 * (url.size() + 1)) + (trailingFields ? 24 : 0);
  b.u32(size).utf16(url).u16(0);
  if (trailingFields) b.raw({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}).u32(0).u32(3);
  return b;
}
Body& fileMoniker(Body& b, std::string_view ansi, std::u16string_view unicode) {
  b.raw({0x03, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46});
  b.u16(0).u32(static_cast<std::uint32_t>(ansi.size() + 1)).latin1(ansi).u8(0).u16(0xFFFF).u16(0xDEAD);
  for (int i = 0; i < 20; ++i) b.u8(0);
  // A zero size says that no Unicode path follows; the link then has the 8-bit path alone.
  if (unicode.empty()) return b.u32(0);
  // The outer size covers the inner size field, the two-byte field after it and the characters;
  // the inner one covers the characters alone. There is no closing zero. A path of 14 characters
  // gives 34 and 28.
  return b.u32(static_cast<std::uint32_t>(6 + 2 * unicode.size()))
      .u32(static_cast<std::uint32_t>(2 * unicode.size()))
      .u16(3)
      .utf16(unicode);
}

// A URL link reads as its display name followed by the URL in parentheses, and the parentheses
// stay when there is no name. A file link reads as its Unicode path, without the display name. The
// other forms here give "", and so does a record that is cut short; none of them makes the open
// fail.
TEST(HyperlinkTest, EachFormGivesItsText) {
  constexpr std::uint32_t kMoniker = 0x01, kAbsolute = 0x02, kLocation = 0x08, kDisplay = 0x10, kFrame = 0x80,
                          kAsString = 0x100;
  Stream cells;
  cells.record(kRow, rowRecord(0, 0, 8));
  // The helpers append to this body as they are called, so the order of the statements is the
  // order of the fields in the record.
  Body web = hyperlink(0, 0, 0, 0, kMoniker | kAbsolute | kDisplay);
  linkString(web, u"Home");
  cells.record(kHlink, urlMoniker(web, u"http://example.com/", true));
  Body bare = hyperlink(0, 0, 1, 1, kMoniker | kAbsolute);
  cells.record(kHlink, urlMoniker(bare, u"https://example.org/a?b=c", false));
  Body file = hyperlink(0, 0, 2, 2, kMoniker | kDisplay | kFrame);
  // The display name and the frame must both be read past to reach the path, though neither shows
  // up in the text.
  linkString(file, u"ignored");
  linkString(file, u"_blank");
  cells.record(kHlink, fileMoniker(file, "C:\\docs\\r.txt", u"C:\\docs\\r\u00e9.txt"));
  Body ansiOnly = hyperlink(0, 0, 3, 3, kMoniker);
  cells.record(kHlink, fileMoniker(ansiOnly, "C:\\a.txt", u""));
  Body place = hyperlink(0, 0, 4, 4, kLocation | kDisplay);
  linkString(place, u"Jump");
  cells.record(kHlink, linkString(place, u"Sheet2!A1"));
  Body asString = hyperlink(0, 0, 5, 5, kMoniker | kAsString);
  cells.record(kHlink, linkString(asString, u"http://as.string/"));
  Body otherMoniker = hyperlink(0, 0, 6, 6, kMoniker);
  otherMoniker.raw({9, 3, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46}).u32(0);
  cells.record(kHlink, otherMoniker);
  Body cut = hyperlink(0, 0, 7, 7, kMoniker | kDisplay);
  // The length claims 1000 characters and five follow, so the reader has to check it against the
  // end of the record before it takes them.
  cut.u32(1000).utf16(u"short");  // display name longer than the record
  cells.record(kHlink, cut);
  cells.record(kHlink, Body().u16(0).u16(0));  // shorter than its range: ignored
  const Opened opened = openStreams(Stream(), {{"S", sheetOf(cells)}});
  ASSERT_EQ(opened.error, "");
  EXPECT_EQ(texts(opened.workbook->sheet(0).row(0)), (Texts{"Home(http://example.com/)", "(https://example.org/a?b=c)",
                                                            "C:\\docs\\r\u00e9.txt", "", "", "", "", "", ""}));
}

TEST(HyperlinkTest, RangeReplacesCellsAtItsFirstColumnOnly) {
  Stream cells;
  for (std::uint16_t r = 0; r < 3; ++r) {
    cells.record(kRow, rowRecord(r, 0, 3));
    cells.record(kLabel, cell(r, 0).string8("a"));
    cells.record(kLabel, cell(r, 1).string8("b"));
  }
  // Rows 1 to 4 get one entry each, starting at column 1 and reaching to column 3. It takes the
  // place of "b", which starts at the same column, and leaves "a" in column 0 alone. Columns 2 and
  // 3 read the same text through the reach of that entry.
  Body link = hyperlink(1, 4, 1, 3, 0x01 | 0x10);
  linkString(link, u"L");
  cells.record(kHlink, urlMoniker(link, u"u", false));
  const Opened opened = openStreams(Stream(), {{"S", sheetOf(cells)}});
  ASSERT_EQ(opened.error, "");
  const Sheet& sheet = opened.workbook->sheet(0);
  EXPECT_EQ(texts(sheet.row(0)), (Texts{"a", "b", "", ""}));
  EXPECT_EQ(texts(sheet.row(1)), (Texts{"a", "L(u)", "L(u)", "L(u)"}));
  EXPECT_EQ(texts(sheet.row(2)), (Texts{"a", "L(u)", "L(u)", "L(u)"}));
  // Rows 3 and 4 come from the link alone: no ROW record, so colMac 0.
  EXPECT_EQ(texts(sheet.row(4)), (Texts{""}));
  EXPECT_EQ(sheet.row(4)->textAt(2), "L(u)");
  // The link alone raises the highest row from 2 to 4.
  EXPECT_EQ(sheet.highestRow(), 4);
}

TEST(HyperlinkTest, WholeColumnLinkCostsOneEntryPerRow) {
  Stream cells;
  // The range spans 65,536 rows and 256 columns, nearly 16.8 million cells. One entry for a row,
  // with its last column noted, keeps this at 65,536 entries.
  Body link = hyperlink(0, 65535, 0, 255, 0x01);
  cells.record(kHlink, urlMoniker(link, u"x", false));
  cells.record(kRow, rowRecord(65535, 0, 65535));  // a huge colMac costs nothing until asked for
  const Opened opened = openStreams(Stream(), {{"S", sheetOf(cells)}});
  ASSERT_EQ(opened.error, "");
  const Sheet& sheet = opened.workbook->sheet(0);
  EXPECT_EQ(sheet.highestRow(), 65535);
  EXPECT_EQ(sheet.row(65535)->colMac(), 65535);
  EXPECT_EQ(sheet.row(65535)->textAt(200), "(x)");
  // The link ends at column 255, so the next column is empty though colMac goes far beyond it.
  EXPECT_EQ(sheet.row(65535)->textAt(256), "");
  EXPECT_EQ(sheet.row(30000)->textAt(0), "(x)");
}

// Random rows of overlapping runs (labels, MULBLANK and MULRK spans, hyperlink
// ranges) in and out of stream order, against the rule stated plainly: the
// entry starting at the column (the later of equal starts), else the first
// entry by starting column whose run reaches the column, at that offset.
TEST(RowMapTest, TextAtFollowsTheEntryRulesForAnyRuns) {
  // What the model expects of one run. With repeated set, the single text holds for the whole run;
  // otherwise offsets without a text read as "", which is how a MULBLANK with no texts is
  // modelled.
  struct ModelEntry {
    std::uint16_t last;
    bool repeated;
    std::vector<std::string> texts;  // by offset from the first column
  };
  // Keeps a record and its model entry together, so that sorting and removing records below
  // changes the stream and the model alike.
  struct Record {
    std::uint16_t row;
    std::uint16_t first;
    std::uint16_t id;
    Body body;
    ModelEntry entry;
  };
  // A fixed seed, with the raw numbers of the generator reduced by %, repeats the same trials on
  // each run, so the trial number in a failure message is enough to find the case again.
  std::mt19937 random(4711);
  for (int trial = 0; trial < 100; ++trial) {
    std::vector<Record> records;
    // Forty records fall on three rows and 60 columns, about 13 to a row, so overlaps and equal
    // starts are frequent.
    for (int n = 0; n < 40; ++n) {
      const auto row = static_cast<std::uint16_t>(random() % 3);
      const auto first = static_cast<std::uint16_t>(random() % 60);
      const std::string tag = std::to_string(n);
      switch (random() % 4) {
        case 0:
          records.push_back({row, first, kLabel, cell(row, first).string8("L" + tag), {first, false, {"L" + tag}}});
          break;
        case 1: {
          // The last column is inclusive: adding 0 to 5 makes spans of one to six blanks.
          const auto last = static_cast<std::uint16_t>(first + random() % 6);
          Body body = Body().u16(row).u16(first);
          for (std::uint16_t c = first; c <= last; ++c) body.u16(0);
          records.push_back({row, first, kMulBlank, body.u16(last), {last, false, {}}});
          break;
        }
        case 2: {
          // The last column as the record states it, which may disagree with
          // the count of values it holds.
          const std::size_t count = 1 + random() % 5;
          // With first 10 and three values, the true last column is 12 and the stated one lies
          // between 10 and 14. With one value it may be 8 or 9, before the record's own start;
          // such an entry is found at its first column and nowhere else.
          const int stated = static_cast<int>(first + count - 1) + static_cast<int>(random() % 5) - 2;
          // With first 0 and one value, stated may be -2 or -1, which would wrap to a column near
          // 65535 in the cast.
          const auto last = static_cast<std::uint16_t>(std::max(stated, 0));
          Body body = Body().u16(row).u16(first);
          ModelEntry entry{last, false, {}};
          for (std::size_t i = 0; i < count; ++i) {
            // At most five values per record keep these unique: record 7 holds 70, 71 and so on. A
            // wrong text in a failure therefore names the record it came from.
            const std::uint32_t value = static_cast<std::uint32_t>(static_cast<std::size_t>(n) * 10 + i);
            body.u16(0).u32(value << 2 | 2);
            entry.texts.push_back(std::to_string(value));
          }
          records.push_back({row, first, kMulRk, body.u16(last), entry});
          break;
        }
        default: {
          const auto last = static_cast<std::uint16_t>(first + random() % 8);
          Body link = hyperlink(row, row, first, last, 0x01);
          const std::u16string url = u"u" + std::u16string(tag.begin(), tag.end());
          records.push_back({row, first, kHlink, urlMoniker(link, url, false), {last, true, {"(u" + tag + ")"}}});
          break;
        }
      }
    }
    // Records as generated, or by row then first column (with repeated starts
    // or without), or by first column with the rows interleaved, or by row
    // and column but for the last few (as hyperlinks come after the cells).
    const auto byRow = [](const Record& a, const Record& b) {
      return a.row != b.row ? a.row < b.row : a.first < b.first;
    };
    const auto byColumn = [](const Record& a, const Record& b) {
      return a.first != b.first ? a.first < b.first : a.row < b.row;
    };
    const auto sameStart = [](const Record& a, const Record& b) { return a.row == b.row && a.first == b.first; };
    switch (trial % 5) {
      case 1:
        std::stable_sort(records.begin(), records.end(), byRow);
        // Keeps the first record of those with an equal start, so in this order no entry is ever
        // replaced.
        records.erase(std::unique(records.begin(), records.end(), sameStart), records.end());
        break;
      case 2: std::stable_sort(records.begin(), records.end(), byRow); break;
      case 3:
        std::stable_sort(records.begin(), records.end(), byColumn);
        records.erase(std::unique(records.begin(), records.end(), sameStart), records.end());
        break;
      case 4: {
        // The last eight records stay as generated. They may start before entries already stored
        // or at the same column as one, after a long stretch in order.
        const auto tail = records.end() - 8;
        std::stable_sort(records.begin(), tail, byRow);
        records.erase(std::unique(records.begin(), tail, sameStart), tail);
        break;
      }
      default: break;
    }
    Stream cells;
    std::map<std::uint16_t, std::map<std::uint16_t, ModelEntry>> model;  // row -> first column -> entry
    for (const Record& record : records) {
      cells.record(record.id, record.body);
      // Assignment overwrites an earlier entry with the same start, which is the rule that the
      // later one wins. It works because this loop writes the stream and fills the model in the
      // same order.
      model[record.row][record.first] = record.entry;
    }
    const Opened opened = openStreams(Stream(), {{"S", sheetOf(cells)}});
    ASSERT_EQ(opened.error, "");
    const Sheet& sheet = opened.workbook->sheet(0);
    for (const auto& [r, entries] : model) {
      const Row* row = sheet.row(r);
      ASSERT_NE(row, nullptr);
      // The furthest reach is a link from column 59 to 66, so 80 columns also cover the empty
      // stretch past the last run.
      for (std::uint16_t c = 0; c < 80; ++c) {
        std::string want;
        // An entry that starts at this column decides alone, even when its text is empty and an
        // earlier run reaches here with a text.
        if (const auto at = entries.find(c); at != entries.end()) {
          want = at->second.texts.empty() ? "" : at->second.texts[0];
        } else {
          for (const auto& [first, entry] : entries) {
            // The map goes up by first column, so from here on no entry can reach c.
            if (first > c) break;
            if (entry.last < c) continue;
            // With runs 10 to 14 and 12 to 13, column 13 belongs to the run from 10, at offset 3,
            // although the other starts nearer.
            const std::size_t offset = entry.repeated ? 0 : c - first;
            want = offset < entry.texts.size() ? entry.texts[offset] : "";
            // The first run that reaches the column settles it. Even if it has no text at that
            // offset, later runs are not tried.
            break;
          }
        }
        ASSERT_EQ(row->textAt(c), want) << "trial " << trial << " row " << r << " column " << c;
      }
    }
  }
}

// Releasing rows step by step: rows below the bound read as missing, every
// other row reads as in a copy never released, whatever the stream's order and
// wherever the texts the rows refer to were kept.
constexpr std::uint16_t kManyRows = 10500;  // ten entries each: chunks of entries and of texts

// Ten entries over columns 0..18: each kind of record that keeps its text in
// the sheet (RK, NUMBER, MULRK, LABEL), a shared string and a MULBLANK.
void addManyKindsRow(Stream& cells, std::uint16_t r) {
  // colMac 20 is past the last cell made here: columns 19 and 20 are left free for the links and
  // long labels that some cases add, and are compared too.
  cells.record(kRow, rowRecord(r, 0, 20));
  // The number carries the row: row 12, column 3 reads "123". A text taken from the wrong row
  // therefore shows up in the comparison.
  for (std::uint16_t c = 0; c < 5; ++c) cells.record(kRk, cell(r, c).u32((r * 10u + c) << 2 | 2));
  cells.record(kNumber, cell(r, 5).f64(r + 0.25));
  Body mulRk = Body().u16(r).u16(6);
  for (std::uint32_t i = 0; i < 8; ++i) mulRk.u16(0).u32((r * 8u + i) << 2 | 2);
  cells.record(kMulRk, mulRk.u16(13));
  cells.record(kLabel, cell(r, 14).string8("L" + std::to_string(r)));
  // r % 3 stays within the three shared strings that the globals of the test define.
  cells.record(kLabelSst, cell(r, 15).u32(r % 3));
  cells.record(kMulBlank, Body().u16(r).u16(16).u16(0).u16(0).u16(0).u16(18));
}

Body linkOver(std::uint16_t firstRow, std::uint16_t lastRow, std::uint16_t column, std::u16string_view display) {
  Body link = hyperlink(firstRow, lastRow, column, column, 0x01 | 0x10);
  linkString(link, display);
  // urlMoniker returns a reference to the local body; the return by value copies it before the
  // local is destroyed.
  return urlMoniker(link, u"http://example.com/", false);
}

// Where two rows' texts (columns 0..colMac) first differ; empty when nowhere.
std::string firstDifference(const Row* a, const Row* b) {
  // Two missing rows count as equal, so a row that neither sheet has passes the comparison.
  if ((a == nullptr) != (b == nullptr)) return a == nullptr ? "missing" : "not missing";
  if (a == nullptr) return "";
  if (a->colMac() != b->colMac()) return "colMac";
  for (std::uint32_t c = 0; c <= a->colMac(); ++c) {
    const auto column = static_cast<std::uint16_t>(c);
    if (a->textAt(column) != b->textAt(column)) return "column " + std::to_string(c);
  }
  return "";
}

TEST(ReleaseTest, RemainingRowsKeepTheirTextsWhateverTheStream) {
  const auto inOrder = [] {
    Stream cells;
    for (std::uint16_t r = 0; r < kManyRows; ++r) addManyKindsRow(cells, r);
    return cells;
  };
  const auto longLabel = [](std::uint16_t r) {
    // 80,000 bytes of UTF-8: longer than a chunk of texts.
    return cell(r, 19).string8(std::string(40000, '\xE9') + std::to_string(r));
  };
  const struct {
    const char* name;
    std::function<Stream()> cells;
  } cases[] = {
      {"rows in stream order", inOrder},
      {"rows in reverse, some cells twice",
       [] {
         Stream cells;
         // The test comes before the decrement, so the body sees kManyRows - 1 down to 0 and the
         // unsigned counter never wraps inside it.
         for (std::uint16_t r = kManyRows; r-- > 0;) {
           addManyKindsRow(cells, r);
           // Replaces the RK already stored in column 3, so the row's text in use for that cell
           // was added after those of its other cells.
           if (r % 97 == 0) cells.record(kLabel, cell(r, 3).string8("again " + std::to_string(r)));
         }
         return cells;
       }},
      {"odd rows, then even rows",
       [] {
         Stream cells;
         for (std::uint16_t r = 1; r < kManyRows; r += 2) addManyKindsRow(cells, r);
         for (std::uint16_t r = 0; r < kManyRows; r += 2) addManyKindsRow(cells, r);
         return cells;
       }},
      {"a link first, over most rows",
       [&] {
         Stream cells;
         // The range ends at row 10400, inclusive. Those rows exist with their entry in column 19
         // before their own cells arrive.
         cells.record(kHlink, linkOver(0, kManyRows - 100, 19, u"first"));
         const Stream rows = inOrder();
         cells.bytes.insert(cells.bytes.end(), rows.bytes.begin(), rows.bytes.end());
         return cells;
       }},
      {"links last, over early and late rows",
       [&] {
         Stream cells = inOrder();
         cells.record(kHlink, linkOver(5, 9000, 19, u"early"));
         // Covers rows 10497 to 10502. The last three have no cells, so they come from the link
         // alone and raise the highest row to 10502.
         cells.record(kHlink, linkOver(kManyRows - 3, kManyRows + 2, 20, u"past the cells"));
         return cells;
       }},
      {"texts longer than a chunk",
       [&] {
         Stream cells;
         for (std::uint16_t r = 0; r < kManyRows; ++r) {
           addManyKindsRow(cells, r);
           if (r == 3 || r == 6000 || r == kManyRows - 1) cells.record(kLabel, longLabel(r));
         }
         cells.record(kLabel, longLabel(1));  // out of order: kept last, used early
         return cells;
       }},
  };
  Stream globals;
  globals.record(kSst, Body().u32(3).u32(3).string8("zero").string8("one").string8("two"));
  Stream small;
  small.record(kLabel, cell(0, 0).string8("small"));
  // The bounds do not only rise: 999 follows 1000 and 8000 comes twice, so lower and repeated
  // calls are tried after higher ones. The last one lies past the rows of these cases.
  const std::uint16_t bounds[] = {0,         1,    2, 1000, 999, 1024, 4097, 8000, 8000, kManyRows - 2, kManyRows - 1,
                                  kManyRows, 65535};
  for (const auto& c : cases) {
    const Bytes file =
        testing::compoundFile(testing::workbookStream(globals, {{"Small", sheetOf(small)}, {"S", sheetOf(c.cells())}}));
    // The same bytes are opened twice: one workbook stays whole and serves as the reference, the
    // other has its rows released.
    const Opened whole = openBytes(file);
    const Opened released = openBytes(file);
    ASSERT_EQ(whole.error, "") << c.name;
    ASSERT_EQ(released.error, "") << c.name;
    // Not read yet, or no such sheet: nothing happens.
    released.workbook->releaseRowsBefore(1, 500);
    released.workbook->releaseRowsBefore(2, 500);
    const Sheet& wholeSheet = whole.workbook->sheet(1);
    const Sheet& sheet = released.workbook->sheet(1);
    ASSERT_GE(wholeSheet.highestRow(), kManyRows - 1) << c.name;
    std::uint16_t releasedBelow = 0;  // a lower bound than before releases nothing more
    // Bound 0 comes first, so rows 0 to 499 must still be there after it: the early call with 500,
    // made before the sheet was read, must have left no trace.
    for (const std::uint16_t bound : bounds) {
      released.workbook->releaseRowsBefore(1, bound);
      releasedBelow = std::max(releasedBelow, bound);
      // Releasing must not lower the highest row, even once no row is left, because callers use it
      // as the end of their loops.
      ASSERT_EQ(sheet.highestRow(), wholeSheet.highestRow()) << c.name;
      // Goes one row past the end, where both sheets have to say missing. The second condition
      // keeps the cast from wrapping to row 0.
      for (std::uint32_t r = 0; r <= wholeSheet.highestRow() + 1u && r <= 65535; ++r) {
        const auto index = static_cast<std::uint16_t>(r);
        if (r < releasedBelow) {
          ASSERT_EQ(sheet.row(index), nullptr) << c.name << ", bound " << bound << ", row " << r;
        } else {
          ASSERT_EQ(firstDifference(sheet.row(index), wholeSheet.row(index)), "")
              << c.name << ", bound " << bound << ", row " << r;
        }
      }
    }
    // Releases in one sheet must leave the rows of the other alone.
    EXPECT_EQ(texts(released.workbook->sheet(0).row(0)), (Texts{"small"})) << c.name;
  }
}

TEST(HostileTest, LinksCoverAMillionRowsAtMost) {
  // Twenty whole-column links would make 1.3 million entries; past a million
  // rows of links the rest are dropped.
  Stream cells;
  for (std::uint16_t c = 0; c < 20; ++c) {
    Body link = hyperlink(0, 65535, c, c, 0x01);
    cells.record(kHlink, urlMoniker(link, std::u16string(1, static_cast<char16_t>(u'a' + c)), false));
  }
  const Opened opened = openStreams(Stream(), {{"S", sheetOf(cells)}});
  ASSERT_EQ(opened.error, "");
  const Row* row = opened.workbook->sheet(0).row(65535);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->textAt(0), "(a)");
  // Fifteen links make 983,040 rows, so the sixteenth still starts below the limit and is kept
  // down to its last row. That brings the total to 1,048,576, and the seventeenth, in column 16,
  // gives nothing here.
  EXPECT_EQ(row->textAt(15), "(p)");
  EXPECT_EQ(row->textAt(16), "");
}

TEST(HostileTest, SheetsSharingOneSubstreamReadItTwiceAtMost) {
  // Many BOUNDSHEET records at one offset: every sheet is listed, but the
  // records are not read over and over.
  Stream cells;
  for (std::uint16_t r = 0; r < 2000; ++r) cells.record(kLabel, cell(r, 0).string8("cell"));
  Stream sheet = sheetOf(cells);
  Stream globals;
  const std::size_t count = 300;
  // Four bytes of record header, then a body of 4 + 4 fields of one byte + 2 characters.
  const std::size_t boundSheetSize = 4 + 10;
  // The offset has to be known before the records that state it are written: the opening BOF, 300
  // * 14 bytes of sheet entries and an EOF of four bytes. The assertion further down checks the
  // sum against the finished stream.
  const std::size_t offset = Stream().bof().size() + count * boundSheetSize + 4;
  for (std::size_t i = 0; i < count; ++i) {
    globals.record(0x0085, Body().u32(static_cast<std::uint32_t>(offset)).u8(0).u8(0).u8(2).u8(0).latin1("ab"));
  }
  Bytes stream = Stream().bof(0x0005).bytes;
  stream.insert(stream.end(), globals.bytes.begin(), globals.bytes.end());
  const Bytes eof = Stream().eof().bytes;
  stream.insert(stream.end(), eof.begin(), eof.end());
  ASSERT_EQ(stream.size(), offset);
  stream.insert(stream.end(), sheet.bytes.begin(), sheet.bytes.end());
  const Opened opened = openBytes(testing::compoundFile(stream));
  ASSERT_EQ(opened.error, "");
  ASSERT_EQ(opened.workbook->sheetCount(), count);
  std::size_t fullSheets = 0;
  // A sheet read in full ends at row 1999. Going up from sheet 0, the first sheets use up the
  // allowance and later ones come out shorter or empty.
  for (std::size_t i = 0; i < count; ++i) fullSheets += opened.workbook->sheet(i).highestRow() == 1999;
  EXPECT_GE(fullSheets, 2u);
  EXPECT_LE(fullSheets, 5u);  // twice the stream, plus a small allowance
  EXPECT_EQ(opened.workbook->sheet(0).row(1999)->textAt(0), "cell");
}

TEST(SubstreamTest, EmbeddedChartIsPassedOver) {
  Stream cells;
  cells.record(kRow, rowRecord(0, 0, 2));
  cells.record(kLabel, cell(0, 0).string8("before"));
  cells.bof(0x0020);
  cells.record(kLabel, cell(0, 1).string8("chart"));
  // The reader has to count depth. If the first EOF ended the chart, the second would end the
  // sheet and "after" would be lost.
  cells.bof(0x0020);  // nested deeper still
  cells.eof();
  cells.eof();
  cells.record(kLabel, cell(0, 1).string8("after"));
  const Opened opened = openStreams(Stream(), {{"S", sheetOf(cells)}});
  ASSERT_EQ(opened.error, "");
  EXPECT_EQ(texts(opened.workbook->sheet(0).row(0)), (Texts{"before", "after", ""}));
  EXPECT_EQ(opened.diagnostics(), "");
}

TEST(SubstreamTest, SheetCutBeforeItsEofKeepsItsEntriesAndSaysWhy) {
  // A stream that stops between two records gives a different line from one that stops inside a
  // record. In both cases the entries before that point stay readable and the open succeeds.
  const struct {
    std::size_t cut;  // bytes taken away from the end of the stream
    const char* diagnostic;
  } cases[] = {{0, "EOF\n"}, {2, "unexpected EOF\n"}, {6, "unexpected EOF\n"}};
  for (const auto& c : cases) {
    Stream sheet;
    sheet.bof();
    sheet.record(kRow, rowRecord(0, 0, 1));
    sheet.record(kLabel, cell(0, 0).string8("kept"));
    const std::size_t keep = sheet.size();
    sheet.record(kLabel, cell(0, 1).string8("x"));
    Bytes stream = testing::workbookStream(Stream(), {{"S", sheet}});
    // Here 0 stands for dropping the whole last record, so the stream ends right after "kept". The
    // other values cut into the body of that record, which then adds no entry.
    if (c.cut == 0) {
      stream.resize(stream.size() - (sheet.size() - keep));
    } else {
      stream.resize(stream.size() - c.cut);
    }
    const Opened opened = openBytes(testing::compoundFile(stream));
    ASSERT_EQ(opened.error, "");
    EXPECT_EQ(opened.diagnostics(), "");  // nothing before the sheet is read
    EXPECT_EQ(texts(opened.workbook->sheet(0).row(0)), (Texts{"kept", ""}));
    EXPECT_EQ(opened.diagnostics(), c.diagnostic) << c.cut;
  }
}

TEST(SubstreamTest, SheetOffsetPastTheStreamIsAnEmptySheet) {
  Stream globals;
  // The globals carry the sheet entry themselves, so no sheet is passed to openStreams. A bad
  // offset keeps the sheet in the list with its name, and the trouble shows as a diagnostic
  // instead of a failed open.
  globals.record(0x0085, Body().u32(0x7FFFFFFF).u8(0).u8(0).u8(3).u8(0).latin1("Far"));
  const Opened opened = openStreams(globals, {});
  ASSERT_EQ(opened.error, "");
  ASSERT_EQ(opened.workbook->sheetCount(), 1u);
  EXPECT_EQ(opened.workbook->sheet(0).name(), "Far");
  EXPECT_EQ(opened.workbook->sheet(0).row(0), nullptr);
  EXPECT_EQ(opened.diagnostics(), "EOF\n");
}

TEST(WorkbookTest, DateModeAndSheetNamesInBothWidths) {
  Stream globals;
  globals.record(kDateMode, Body().u16(1));
  globals.record(kFormat, Body().u16(200).string16(u"d/m/yyyy h:mm"));
  globals.record(kXf, Body().u16(0).u16(200).raw({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // The byte after the length is the width flag: 1 means that the two characters take 16 bits
  // each. This entry comes first in the globals, so the sheet passed below is number 1.
  globals.record(0x0085, Body().u32(0).u8(0).u8(0).u8(2).u8(1).utf16(u"\u8868\u4e00"));
  Stream cells;
  // The upper half of the double 0.5, with both low bits clear. Half a day after the start of the
  // 1904 date system is noon on its first day.
  cells.record(kRk, cell(0, 0, 0).u32(0x3FE00000));  // 0.5
  const Opened opened = openStreams(globals, {{"Caf\xE9", sheetOf(cells)}});
  ASSERT_EQ(opened.error, "");
  ASSERT_EQ(opened.workbook->sheetCount(), 2u);
  EXPECT_EQ(opened.workbook->sheet(0).name(), "\u8868\u4e00");
  EXPECT_EQ(opened.workbook->sheet(1).name(), "Caf\u00e9");
  EXPECT_EQ(opened.workbook->sheet(1).row(0)->textAt(0), "1904-01-01T12:00:00Z");
}

TEST(WorkbookTest, RefusesWhatItCannotRead) {
  Stream encrypted;
  encrypted.record(kFilePass, Body().u16(1).u16(1).u16(1));
  // The protection has to be noticed when the globals are read: the open itself fails, before a
  // sheet is asked for.
  EXPECT_EQ(openStreams(encrypted, {}).error, "the workbook is protected with a password to open and cannot be read");
  // A well-formed compound file is not enough; its stream also needs a name that is known as a
  // workbook stream.
  EXPECT_EQ(openBytes(testing::compoundFile(Bytes(100, 0), "Other")).error,
            "no workbook stream in the file (not an Excel 97-2003 workbook)");
  EXPECT_EQ(openBytes(Bytes()).error, "not an excel file");
  const std::string text = "just some text that happens to be named .xls, long enough to pass 512 bytes";
  EXPECT_EQ(openBytes(Bytes(text.begin(), text.end())).error, "not an excel file");
  // Finding the prefix at position 0 is a test for "starts with"; what follows is the system's own
  // reason, whose wording differs between platforms.
  EXPECT_EQ(openLegacyWorkbook(std::string_view(ZARVANE_FIXTURE_DIR "/legacy/no-such-file.xls"))
                .error()
                .message()
                .rfind("open " ZARVANE_FIXTURE_DIR "/legacy/no-such-file.xls: ", 0),
            0u);
}

// A BIFF5 workbook (stream "Book"): 8-bit strings in the code page that its
// CODEPAGE record names.
Bytes biff5Workbook(std::uint16_t codePage, std::string_view sheetName, std::string_view label) {
  Stream sheet;
  sheet.bof(0x0010, 0x0500);
  sheet.record(kRow, rowRecord(0, 0, 2));
  // Here the string is a 16-bit length and its bytes, without the flags byte of the later format.
  // The length counts bytes: the label for page 936 is 5 bytes long but reads as 4 characters.
  sheet.record(kLabel, cell(0, 0).u16(static_cast<std::uint32_t>(label.size())).latin1(label));
  sheet.record(kRk, cell(0, 1, 0).u32(45306u << 2 | 2));
  sheet.eof();
  Stream globals;
  globals.bof(0x0005, 0x0500);
  globals.record(0x0042, Body().u16(codePage));
  globals.record(kFormat, Body().u16(164).u8(10).latin1("yyyy-mm-dd"));
  globals.record(kXf, Body().u16(0).u16(164).raw({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // Built once with offset 0 just to learn its size, because the offset written into the real
  // record depends on it. With a name of four bytes the body takes 11, so the sheet starts 4 + 11
  // + 4 bytes after the records so far.
  const Body boundSheet = Body().u32(0).u8(0).u8(0).u8(static_cast<std::uint32_t>(sheetName.size())).latin1(sheetName);
  const std::size_t offset = globals.size() + 4 + boundSheet.bytes.size() + 4;
  globals.record(0x0085, Body()
                             .u32(static_cast<std::uint32_t>(offset))
                             .u8(0)
                             .u8(0)
                             .u8(static_cast<std::uint32_t>(sheetName.size()))
                             .latin1(sheetName));
  globals.eof();
  globals.bytes.insert(globals.bytes.end(), sheet.bytes.begin(), sheet.bytes.end());
  return testing::compoundFile(globals.bytes, "Book");
}

TEST(WorkbookTest, Biff5StringsFollowTheCodePage) {
  // The labels end in bytes that do not decode: 0x81 has no character in page 1252, and in page
  // 936 it is a lead byte with nothing after it. Both become U+FFFD, while 0x80 is the euro sign
  // in both pages.
  const struct {
    std::uint16_t codePage;
    std::string_view name, label;
    const char* nameText;
    const char* labelText;
  } cases[] = {
      {1252, "Caf\xE9", "\x80 \x93q\x94 \x81", "Caf\u00e9", "\u20ac \u201cq\u201d \uFFFD"},
      {936, "\xD6\xD0\xCE\xC4", "A\xB1\xED\x80\x81", "\u4e2d\u6587", "A\u8868\u20ac\uFFFD"},
      {437, "\xE9", "\xE9", "\u00e9", "\u00e9"},  // other pages: bytes as U+0000..U+00FF
  };
  for (const auto& c : cases) {
    const Opened opened = openBytes(biff5Workbook(c.codePage, c.name, c.label));
    ASSERT_EQ(opened.error, "") << c.codePage;
    ASSERT_EQ(opened.workbook->sheetCount(), 1u);
    const Sheet& sheet = opened.workbook->sheet(0);
    EXPECT_EQ(sheet.name(), c.nameText) << c.codePage;
    // The date cell shows that FORMAT and XF records are understood in this older layout too,
    // where both are shorter.
    EXPECT_EQ(texts(sheet.row(0)), (Texts{c.labelText, "2024-01-15T00:00:00Z", ""})) << c.codePage;
    EXPECT_EQ(opened.diagnostics(), "");
  }
}

// Checks single cells in files from several writers, by row and column counted from 0. The
// workbook is opened anew for each case, so no case depends on what an earlier one has read.
TEST(WorkbookTest, RealFixturesReadAsTheirWritersMeantThem) {
  struct Expect {
    const char* file;
    std::uint16_t row, column;
    const char* text;
  };
  const Expect cases[] = {
      {"xlwt-mixed.xls", 0, 0, "hello"},
      {"xlwt-mixed.xls", 1, 1, "caf\u00e9 \u4e2d\u6587 \U0001F600 end"},
      {"xlwt-mixed.xls", 2, 0, "2024-01-15T12:00:00Z"},  // a user date format
      {"xlwt-mixed.xls", 2, 1, "45306"},                 // a user number format
      {"xlwt-mixed.xls", 2, 2, "2024.01"},               // built-in format 14
      {"xlwt-mixed.xls", 2, 3, "0.5"},                   // built-in time format
      {"xlwt-mixed.xls", 0, 1, "42"},                    // General stored as a user format
      {"libreoffice-mixed.xls", 0, 1, "42"},
      {"libreoffice-mixed.xls", 2, 1, "Home(http://example.com/home)"},
      {"libreoffice-mixed.xls", 2, 2, "C:/docs/report.txt"},
      {"gnumeric-mixed.xls", 0, 3, "2024.01"},  // "yyyy-mm-dd" defined at the month index 50
      {"gnumeric-mixed.xls", 0, 7, "1234.5"},   // "0.000" defined at the month index 52
      {"gnumeric-mixed.xls", 0, 9, ""},         // a boolean
      {"gnumeric-mixed.xls", 0, 10, ""},        // a formula
      {"gnumeric-biff5.xls", 39, 6, "caf\u00e9 \u20ac \u201cquoted\u201d"},
      {"gnumeric-biff5.xls", 0, 3, "2024.01"},
  };
  for (const Expect& c : cases) {
    auto workbook = openLegacyWorkbook(std::string(ZARVANE_FIXTURE_DIR "/legacy/") + c.file);
    // The message is evaluated only when the assertion fails, so error() is not called on a
    // workbook that opened.
    ASSERT_TRUE(workbook) << c.file << ": " << workbook.error().message();
    const Row* row = (*workbook)->sheet(0).row(c.row);
    ASSERT_NE(row, nullptr) << c.file << " row " << c.row;
    EXPECT_EQ(row->textAt(c.column), c.text) << c.file << " R" << c.row << "C" << c.column;
    // Asked after the row, because the sheet must have been read for its diagnostics to be there.
    EXPECT_EQ(joined((*workbook)->diagnostics()), "");
  }
}

}  // namespace
}  // namespace zarvane::legacy
