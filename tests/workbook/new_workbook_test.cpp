/*
 * Builds workbooks from nothing through NewWorkbook, finishes them and reads the resulting parts
 * back as XML to compare with literal expectations. A test fills a builder by naming sheets and
 * setting texts, then calls finish() on it as an rvalue, which yields the Workbook that the checks
 * inspect. Sheets hold indexes into one shared string table, so most expectations pair a sheet's
 * cells with the table's order, and the order of the setting calls decides those numbers. The last
 * test leaves the builder out and drives the string table directly.
 */
#include "workbook/new_workbook.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/utf.h"
#include "support/raw_inflate.h"
#include "workbook/new_workbook_probe.h"
#include "workbook/shared_strings.h"

namespace zarvane::workbook {
namespace {

using testing::addText;
using testing::parsePart;
using testing::partText;
using testing::setCellText;

// Names come out in the order parts() yields them, so comparing the result with a literal list
// pins that order as well as the set of names.
std::vector<std::string> partNames(const Workbook& book) {
  std::vector<std::string> names;
  for (const auto& [name, part] : book.parts()) names.push_back(name);
  return names;
}

// "ref=index" for every cell, rows in order, "|" between rows.
std::string cellsOf(const Workbook& book, std::string_view part) {
  const pugi::xml_document sheet = parsePart(book, part);
  std::string out;
  for (pugi::xml_node row : sheet.child("worksheet").child("sheetData").children("row")) {
    // The separator goes in before the second and later rows, so a sheet without rows gives an
    // empty string and a result never ends in "|".
    if (!out.empty()) out += "|";
    out += row.attribute("r").value();
    out += ":";
    for (pugi::xml_node cell : row.children("c")) {
      // These checks run for each cell the helper visits: it must be typed as a shared string and
      // carry no style. A missing "t" reads as "" and is reported as a failure, after which the
      // walk goes on.
      EXPECT_STREQ(cell.attribute("t").value(), "s");
      EXPECT_FALSE(cell.attribute("s"));
      out += " ";
      out += cell.attribute("r").value();
      out += "=";
      // The value is a position in the shared string table, not the text: "B2=1" means that B2
      // shows the second entry.
      out += cell.child_value("v");
    }
  }
  return out;
}

// A text's position in the returned vector is the index that cells store. An empty entry still
// takes its place as "", so later positions do not shift.
std::vector<std::string> sharedStrings(const Workbook& book) {
  const pugi::xml_document sst = parsePart(book, "xl/sharedStrings.xml");
  std::vector<std::string> texts;
  for (pugi::xml_node si : sst.child("sst").children("si")) texts.push_back(si.child("t").text().get());
  return texts;
}

std::string overrideOf(const pugi::xml_document& types, std::string_view partName) {
  // pugixml wants a terminated string, which a string_view does not promise, hence the std::string
  // copy; it lives until the whole chain has been evaluated. A part without an override gives "",
  // since pugixml's empty handles can be chained, so a missing entry shows up as a plain mismatch.
  return types.child("Types")
      .find_child_by_attribute("Override", "PartName", std::string(partName).c_str())
      .attribute("ContentType")
      .value();
}

TEST(NewWorkbook, HoldsTheFixedPartsAndOneEmptySheet) {
  const Workbook book = NewWorkbook().finish();
  // No xl/sharedStrings.xml is expected here, because no text has been set; WorkedExample shows
  // the part appearing once cells are filled.
  EXPECT_EQ(partNames(book),
            (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "docProps/app.xml", "docProps/core.xml",
                                      "xl/_rels/workbook.xml.rels", "xl/styles.xml", "xl/theme/theme1.xml",
                                      "xl/workbook.xml", "xl/worksheets/sheet1.xml"}));
  // The save rewrites parsed parts and content types; worksheets are generated.
  for (const char* name : {"[Content_Types].xml", "_rels/.rels", "xl/_rels/workbook.xml.rels", "xl/styles.xml",
                           "xl/theme/theme1.xml", "xl/workbook.xml"}) {
    EXPECT_NE(book.xml(name), nullptr) << name;
  }
  EXPECT_NE(testing::generatedPart(book, "xl/worksheets/sheet1.xml"), nullptr);

  const pugi::xml_document types = parsePart(book, "[Content_Types].xml");
  EXPECT_STREQ(
      types.child("Types").find_child_by_attribute("Default", "Extension", "rels").attribute("ContentType").value(),
      "application/vnd.openxmlformats-package.relationships+xml");
  EXPECT_STREQ(
      types.child("Types").find_child_by_attribute("Default", "Extension", "xml").attribute("ContentType").value(),
      "application/xml");
  std::vector<std::string> overrides;
  for (pugi::xml_node o : types.child("Types").children("Override"))
    overrides.push_back(o.attribute("PartName").value());
  // Overrides are collected in document order, which differs from the order of the part names
  // above. Writing the same entries in another order fails this check.
  EXPECT_EQ(overrides,
            (std::vector<std::string>{"/xl/theme/theme1.xml", "/xl/styles.xml", "/xl/workbook.xml", "/docProps/app.xml",
                                      "/xl/worksheets/sheet1.xml", "/docProps/core.xml"}));
  EXPECT_EQ(overrideOf(types, "/xl/worksheets/sheet1.xml"),
            "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");
  EXPECT_EQ(overrideOf(types, "/docProps/core.xml"), "application/vnd.openxmlformats-package.core-properties+xml");

  const pugi::xml_document rels = parsePart(book, "_rels/.rels");
  const char* const packageTargets[][2] = {
      {"rId1", "xl/workbook.xml"}, {"rId2", "docProps/core.xml"}, {"rId3", "docProps/app.xml"}};
  for (const auto& [id, target] : packageTargets) {
    EXPECT_STREQ(rels.child("Relationships").find_child_by_attribute("Id", id).attribute("Target").value(), target);
  }

  const pugi::xml_document workbook = parsePart(book, "xl/workbook.xml");
  const pugi::xml_node root = workbook.child("workbook");
  EXPECT_STREQ(root.child("fileVersion").attribute("rupBuild").value(), "14420");
  EXPECT_STREQ(root.child("workbookPr").attribute("defaultThemeVersion").value(), "164011");
  EXPECT_STREQ(root.child("bookViews").child("workbookView").attribute("windowWidth").value(), "14805");
  // The attribute must be left out altogether; writing it as "0" would fail.
  EXPECT_FALSE(root.child("bookViews").child("workbookView").attribute("activeTab"));
  EXPECT_STREQ(root.child("calcPr").attribute("calcId").value(), "122211");
  const pugi::xml_node sheet = root.child("sheets").child("sheet");
  EXPECT_STREQ(sheet.attribute("name").value(), "Sheet1");
  EXPECT_STREQ(sheet.attribute("sheetId").value(), "1");
  EXPECT_STREQ(sheet.attribute("r:id").value(), "rId1");
  EXPECT_FALSE(sheet.next_sibling("sheet"));

  const pugi::xml_document sheet1 = parsePart(book, "xl/worksheets/sheet1.xml");
  const pugi::xml_node worksheet = sheet1.child("worksheet");
  EXPECT_STREQ(worksheet.child("dimension").attribute("ref").value(), "A1");
  EXPECT_STREQ(worksheet.child("sheetViews").child("sheetView").attribute("tabSelected").value(), "1");
  EXPECT_STREQ(worksheet.child("sheetFormatPr").attribute("defaultRowHeight").value(), "15");
  EXPECT_FALSE(worksheet.child("sheetData").first_child());

  const pugi::xml_document core = parsePart(book, "docProps/core.xml");
  // pugixml does not resolve namespaces, so names such as dc:creator are matched with their prefix
  // as plain text. Another prefix for the same namespace would fail here.
  EXPECT_STREQ(core.first_child().child_value("dc:creator"), "zarvane");
  // Both times are a fixed value rather than the clock's, so the part does not change with the
  // moment of creation.
  EXPECT_STREQ(core.first_child().child_value("dcterms:created"), "2006-09-16T00:00:00Z");
  EXPECT_STREQ(core.first_child().child_value("dcterms:modified"), "2006-09-16T00:00:00Z");
  EXPECT_STREQ(core.first_child().child("dcterms:modified").attribute("xsi:type").value(), "dcterms:W3CDTF");
  const pugi::xml_document app = parsePart(book, "docProps/app.xml");
  EXPECT_STREQ(app.child("Properties").child_value("Application"), "zarvane");
  EXPECT_STREQ(app.child("Properties").child_value("TotalTime"), "0");

  const pugi::xml_document styles = parsePart(book, "xl/styles.xml");
  const pugi::xml_node sheetStyles = styles.child("styleSheet");
  EXPECT_STREQ(sheetStyles.child("fonts").child("font").child("name").attribute("val").value(), "Calibri");
  EXPECT_STREQ(sheetStyles.child("cellStyles").child("cellStyle").attribute("name").value(), "Normal");
  EXPECT_STREQ(sheetStyles.child("tableStyles").attribute("defaultPivotStyle").value(), "PivotStyleLight16");

  const pugi::xml_document theme = parsePart(book, "xl/theme/theme1.xml");
  const pugi::xml_node elements = theme.child("a:theme").child("a:themeElements");
  EXPECT_STREQ(theme.child("a:theme").attribute("name").value(), "Office Theme");
  EXPECT_STREQ(elements.child("a:clrScheme").child("a:accent6").child("a:srgbClr").attribute("val").value(), "70AD47");
  EXPECT_STREQ(elements.child("a:clrScheme").child("a:dk1").child("a:sysClr").attribute("val").value(), "windowText");
  for (const char* font : {"a:majorFont", "a:minorFont"}) {
    const pugi::xml_node fonts = elements.child("a:fontScheme").child(font);
    // The range covers a:font children alone; a:latin, checked below, is a sibling with another
    // name and is not among the 30.
    EXPECT_EQ(std::distance(fonts.children("a:font").begin(), fonts.children("a:font").end()), 30) << font;
  }
  EXPECT_STREQ(elements.child("a:fontScheme").child("a:majorFont").child("a:latin").attribute("typeface").value(),
               "Calibri Light");
}

// A legacy sheet "Data" with x in B2 alone gives A2 "", B2 "x", C2 "".
TEST(NewWorkbook, WorkedExample) {
  NewWorkbook builder;
  // The rename has to come before the cells, which are addressed through the new name "Data".
  ASSERT_TRUE(builder.renameSheet("Sheet1", "Data"));
  // The first element spells out std::pair so that the list's type can be deduced; the bare braces
  // after it take the same type.
  for (const auto& [reference, text] : {std::pair{"A2", ""}, {"B2", "x"}, {"C2", ""}}) {
    ASSERT_TRUE(setCellText(builder, "Data", reference, text));
  }
  const Workbook book = std::move(builder).finish();

  const pugi::xml_document workbook = parsePart(book, "xl/workbook.xml");
  const pugi::xml_node sheet = workbook.child("workbook").child("sheets").child("sheet");
  EXPECT_STREQ(sheet.attribute("name").value(), "Data");
  EXPECT_STREQ(sheet.attribute("sheetId").value(), "1");
  // "" is the first text met and gets index 0, "x" gets 1, and C2 reuses 0. Setting an empty text
  // still makes a cell and a table entry.
  EXPECT_EQ(cellsOf(book, "xl/worksheets/sheet1.xml"), "2: A2=0 B2=1 C2=0");
  EXPECT_EQ(sharedStrings(book), (std::vector<std::string>{"", "x"}));
  const pugi::xml_document sst = parsePart(book, "xl/sharedStrings.xml");
  // Three cells refer to the table, while the expected count is 2, the same as uniqueCount.
  EXPECT_STREQ(sst.child("sst").attribute("count").value(), "2");
  EXPECT_STREQ(sst.child("sst").attribute("uniqueCount").value(), "2");

  const pugi::xml_document types = parsePart(book, "[Content_Types].xml");
  EXPECT_EQ(overrideOf(types, "/xl/sharedStrings.xml"),
            "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml");
  const pugi::xml_document rels = parsePart(book, "xl/_rels/workbook.xml.rels");
  // rId1 to rId3 already belong to the first sheet, the styles and the theme, so the shared
  // strings get the next free id. Their target is an absolute path, whereas the sheets' targets
  // are relative.
  const pugi::xml_node sstRel = rels.child("Relationships").find_child_by_attribute("Id", "rId4");
  EXPECT_STREQ(sstRel.attribute("Target").value(), "/xl/sharedStrings.xml");
  EXPECT_STREQ(sstRel.attribute("Type").value(),
               "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings");
}

TEST(NewWorkbook, AddedSheetsTakeTheNextIdsInTheOrderMade) {
  NewWorkbook builder;
  // The result is the sheet's index counted from 0, with Sheet1 at 0. A failure becomes 99, which
  // matches none of the expected indexes, so one comparison covers both the success and the value.
  ASSERT_EQ(builder.addSheet("Two").value_or(99), 1u);
  // With a sheet index, the next arguments are column and row, both counted from 1, so this fills
  // A1 of "Two".
  ASSERT_TRUE(setCellText(builder, 1, 1, 1, "t"));  // the shared strings come between the sheets
  ASSERT_EQ(builder.addSheet("Three").value_or(99), 2u);
  EXPECT_EQ(builder.addSheet("THREE").value_or(99), 2u);  // found, not added
  EXPECT_EQ(builder.addSheet("sheet1").value_or(99), 0u);
  EXPECT_FALSE(builder.addSheet("a/b"));
  const Workbook book = std::move(builder).finish();

  const pugi::xml_document workbook = parsePart(book, "xl/workbook.xml");
  std::vector<std::string> sheets;
  for (pugi::xml_node s : workbook.child("workbook").child("sheets").children("sheet")) {
    sheets.push_back(std::string(s.attribute("name").value()) + "/" + s.attribute("sheetId").value() + "/" +
                     s.attribute("r:id").value());
  }
  // sheetId counts sheets, while relationship ids are shared with the other parts. "Two" takes
  // rId4, the shared strings take rId5 when the first text is set, and "Three" therefore gets
  // sheetId 3 but rId6.
  EXPECT_EQ(sheets, (std::vector<std::string>{"Sheet1/1/rId1", "Two/2/rId4", "Three/3/rId6"}));

  const pugi::xml_document rels = parsePart(book, "xl/_rels/workbook.xml.rels");
  std::vector<std::string> targets;
  for (pugi::xml_node r : rels.child("Relationships").children("Relationship")) {
    targets.push_back(std::string(r.attribute("Id").value()) + " " + r.attribute("Target").value());
  }
  EXPECT_EQ(targets, (std::vector<std::string>{"rId1 worksheets/sheet1.xml", "rId2 styles.xml", "rId3 theme/theme1.xml",
                                               "rId4 worksheets/sheet2.xml", "rId5 /xl/sharedStrings.xml",
                                               "rId6 worksheets/sheet3.xml"}));
  const pugi::xml_document types = parsePart(book, "[Content_Types].xml");
  EXPECT_EQ(overrideOf(types, "/xl/worksheets/sheet3.xml"),
            "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");

  const pugi::xml_document sheet3 = parsePart(book, "xl/worksheets/sheet3.xml");
  const pugi::xml_node worksheet = sheet3.child("worksheet");
  EXPECT_STREQ(worksheet.child("dimension").attribute("ref").value(), "A1");
  EXPECT_STREQ(worksheet.child("sheetViews").child("sheetView").attribute("workbookViewId").value(), "0");
  // Added sheets differ from the first one, which has tabSelected and a sheetFormatPr element;
  // here both must be absent.
  EXPECT_FALSE(worksheet.child("sheetViews").child("sheetView").attribute("tabSelected"));
  EXPECT_FALSE(worksheet.child("sheetFormatPr"));
  EXPECT_EQ(cellsOf(book, "xl/worksheets/sheet2.xml"), "1: A1=0");
}

TEST(NewWorkbook, Rename) {
  // A refused rename leaves "Sheet1" in place. Changing just the case of a sheet's own name is
  // allowed, because the sheet does not clash with itself. The name made of digits is 32
  // characters long, one over Excel's limit of 31. "a\x01" and "b" are separate literals because b
  // is a hex digit and would otherwise be read as part of the escape.
  const struct {
    std::string_view from, to;
    bool ok;
    std::string_view name;  // of the first sheet afterwards
  } cases[] = {
      {"Sheet1", "Data", true, "Data"},
      {"Sheet1", "Sheet1", true, "Sheet1"},
      {"Sheet1", "sheet1", true, "sheet1"},
      {"sheet1", "Data", false, "Sheet1"},  // the old name matches exactly
      {"Sheet1", "", false, "Sheet1"},
      {"Sheet1", "'Data", false, "Sheet1"},
      {"Sheet1", "a/b", false, "Sheet1"},
      {"Sheet1", "12345678901234567890123456789012", false, "Sheet1"},
      {"Sheet1", "OTHER", false, "Sheet1"},  // another sheet holds the name
      {"Sheet1",
       "a\x01"
       "b",
       true,
       "a\xEF\xBF\xBD"
       "b"},  // what XML cannot carry becomes U+FFFD
      {"Sheet1", "a\tb\r\n& <\"c\">", true, "a\tb\r\n& <\"c\">"},
  };
  for (const auto& c : cases) {
    NewWorkbook builder;
    // Each case gets a fresh builder, so no rename carries over to the next, and "Other" is there
    // for the "OTHER" case to clash with regardless of case.
    ASSERT_TRUE(builder.addSheet("Other"));
    EXPECT_EQ(builder.renameSheet(c.from, c.to).has_value(), c.ok) << c.from << " -> " << c.to;
    EXPECT_EQ(builder.findSheet(c.name), std::optional<std::size_t>(0));
    const Workbook book = std::move(builder).finish();
    const pugi::xml_document workbook = parsePart(book, "xl/workbook.xml");
    // The saved name is compared exactly. XML readers turn raw tabs and line breaks inside an
    // attribute into spaces, so the last case depends on these being saved as character
    // references.
    EXPECT_EQ(workbook.child("workbook").child("sheets").child("sheet").attribute("name").value(), c.name);
  }
}

TEST(NewWorkbook, CellsAreSavedInOrderWithTheLastTextSet) {
  NewWorkbook builder;
  const struct {
    std::string_view reference, text;
  } sets[] = {{"C5", "c5"},    {"A5", "a5"},           {"B2", "b2"}, {"AA5", "aa5"},
              {"A5", "again"}, {"XFD1048576", "last"}, {"Z5", "z5"}};
  // "SHEET1" reaches "Sheet1": cells find their sheet by name without regard to case, unlike the
  // old name given to renameSheet.
  for (const auto& set : sets) ASSERT_TRUE(setCellText(builder, "SHEET1", set.reference, set.text)) << set.reference;
  // XFD1048576 is the last cell of a sheet. XFE is one column too far, the same column as 16385
  // below, A1048577 is one row too far, and row 0 lies before the first.
  EXPECT_FALSE(setCellText(builder, "Sheet1", "XFE1", "lost"));
  EXPECT_FALSE(setCellText(builder, "Sheet1", "A1048577", "lost"));
  EXPECT_FALSE(setCellText(builder, 0, 16385, 1, "lost"));
  EXPECT_FALSE(setCellText(builder, 0, 1, 0, "lost"));
  EXPECT_FALSE(setCellText(builder, "Missing", "A1", "lost"));
  EXPECT_FALSE(setCellText(builder, "a/b", "A1", "lost"));
  const Workbook book = std::move(builder).finish();
  // Columns are ordered by number, not by spelling, so Z5 (26) comes before AA5 (27). Setting A5
  // again replaces its index 1 with 4, the position of "again".
  EXPECT_EQ(cellsOf(book, "xl/worksheets/sheet1.xml"),
            "2: B2=2|5: A5=4 C5=0 Z5=6 AA5=3|1048576: XFD1048576=5");  // A5's first text stays in the table
  // "lost" is absent, so a refused cell adds nothing to the table.
  EXPECT_EQ(sharedStrings(book), (std::vector<std::string>{"c5", "a5", "b2", "aa5", "again", "last", "z5"}));
}

TEST(NewWorkbook, CellsInRowOrderReuseTheirTexts) {
  NewWorkbook builder;
  for (std::uint32_t row = 1; row <= 3; ++row) {
    // The nine cells use two texts. A1 brings in "" as 0, B1 brings in "same" as 1, and the cells
    // after them find these entries again.
    for (std::uint32_t column = 1; column <= 3; ++column)
      ASSERT_TRUE(setCellText(builder, 0, column, row, column == 2 ? "same" : ""));
  }
  const Workbook book = std::move(builder).finish();
  EXPECT_EQ(cellsOf(book, "xl/worksheets/sheet1.xml"), "1: A1=0 B1=1 C1=0|2: A2=0 B2=1 C2=0|3: A3=0 B3=1 C3=0");
  EXPECT_EQ(sharedStrings(book), (std::vector<std::string>{"", "same"}));
}

// Each text as stored and as an XML reader gets it back.
TEST(NewWorkbook, StoredTexts) {
  const std::string forty(40000, 'x');
  // The limit of 32767 counts UTF-16 units. The emoji needs two, which would make 32768, so the
  // text is cut before it and 32766 units remain instead of half a pair.
  const std::string pairAtLimit = std::string(32766, 'y') + "\xF0\x9F\x98\x80";  // the pair would cross the limit
  // The preserve flag is expected where a text starts or ends with white space, not where it
  // merely contains some. The NUL case passes its length of 4, since a plain literal would end at
  // the NUL. Literals are split after \x01 and \xFF because the b that follows would be taken for
  // another hex digit.
  const struct {
    std::string in, out;
    bool preserve;
  } cases[] = {
      {"plain", "plain", false},
      {" lead", " lead", true},
      {"trail\n", "trail\n", true},
      {"\ttab", "\ttab", true},
      {"cr\r", "cr\r", true},
      {"in ner", "in ner", false},
      {"a\x01"
       "b",
       "a\xEF\xBF\xBD"
       "b",
       false},
      {std::string("nul\0", 4), "nul\xEF\xBF\xBD", false},
      {"bad\xFF"
       "byte",
       "bad\xEF\xBF\xBD"
       "byte",
       false},
      {"\xEF\xBF\xBE\xEF\xBF\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD", false},  // U+FFFE, U+FFFF
      {"\xC2\x85\x7F", "\xC2\x85\x7F", false},                          // NEL and DEL are XML 1.0 characters
      {"<a & b> \"c\" 'd' ]]>", "<a & b> \"c\" 'd' ]]>", false},
      {"line\r\nbreak", "line\r\nbreak", false},
      {forty, std::string(32767, 'x'), false},
      {pairAtLimit, std::string(32766, 'y'), false},
      {"\xE4\xB8\xAD\xF0\x9F\x98\x80", "\xE4\xB8\xAD\xF0\x9F\x98\x80", false},
  };
  NewWorkbook builder;
  // Cases fill column A from row 1 downwards, so texts enter the table in the order of the cases.
  for (std::uint32_t i = 0; i < std::size(cases); ++i) ASSERT_TRUE(setCellText(builder, 0, 1, i + 1, cases[i].in));
  const Workbook book = std::move(builder).finish();
  const pugi::xml_document sst = parsePart(book, "xl/sharedStrings.xml");
  pugi::xml_node si = sst.child("sst").child("si");
  // Walking entries and cases side by side works because no two cases store alike. A new case
  // whose stored text equals an earlier one would share that entry and put the later comparisons
  // out of step.
  for (const auto& c : cases) {
    ASSERT_TRUE(si) << c.out.substr(0, 20);
    EXPECT_EQ(si.child("t").text().get(), c.out) << c.in.substr(0, 20);
    // Comparing with a std::string compares contents rather than pointers, and a missing attribute
    // reads as "", which counts as not preserved.
    EXPECT_EQ(si.child("t").attribute("xml:space").value() == std::string("preserve"), c.preserve)
        << c.in.substr(0, 20);
    si = si.next_sibling("si");
  }
}

TEST(NewWorkbook, TextsThatStoreAlikeShareAnEntry) {
  NewWorkbook builder;
  // Texts are cut and repaired before they are looked up: 40000 x's become the same 32767 that the
  // second cell sets, and "a\x01" becomes the fourth cell's text. Four cells therefore end up with
  // two entries.
  ASSERT_TRUE(setCellText(builder, 0, 1, 1, std::string(40000, 'x')));
  ASSERT_TRUE(setCellText(builder, 0, 2, 1, std::string(32767, 'x')));
  ASSERT_TRUE(setCellText(builder, 0, 3, 1, "a\x01"));
  ASSERT_TRUE(setCellText(builder, 0, 4, 1, "a\xEF\xBF\xBD"));
  const Workbook book = std::move(builder).finish();
  EXPECT_EQ(cellsOf(book, "xl/worksheets/sheet1.xml"), "1: A1=0 B1=0 C1=1 D1=1");
}

TEST(NewWorkbook, ManyDistinctTextsKeepTheirIndexes) {
  NewWorkbook builder;
  constexpr std::uint32_t kRows = 5000;
  for (std::uint32_t row = 1; row <= kRows; ++row)
    ASSERT_TRUE(setCellText(builder, 0, 1, row, "t" + std::to_string(row)));
  // Column B repeats column A's texts from the bottom up, so this pass goes back to row 1 and must
  // find old entries without adding new ones. Row 1 gets "t5000", which has index 4999, or kRows -
  // row.
  for (std::uint32_t row = 1; row <= kRows; ++row)
    ASSERT_TRUE(setCellText(builder, 0, 2, row, "t" + std::to_string(kRows + 1 - row)));
  const Workbook book = std::move(builder).finish();
  const pugi::xml_document sheet = parsePart(book, "xl/worksheets/sheet1.xml");
  std::uint32_t row = 0;
  for (pugi::xml_node r : sheet.child("worksheet").child("sheetData").children("row")) {
    ++row;
    EXPECT_EQ(r.first_child().child("v").text().as_uint(), row - 1);
    EXPECT_EQ(r.last_child().child("v").text().as_uint(), kRows - row);
  }
  EXPECT_EQ(row, kRows);
  EXPECT_EQ(sharedStrings(book).size(), kRows);
}

// A row set at once stores what setting its cells one by one stores.
TEST(NewWorkbook, RowsSetAtOnceMatchCellsSetOneByOne) {
  std::vector<std::string> texts = {"", "x", "a\x01", "x", " lead", std::string(40000, 'y'), "a\xEF\xBF\xBD", ""};
  for (int i = 0; i < 3000; ++i) texts.push_back("t" + std::to_string(i % 1700));  // the index grows in the batch
  // The views point into the strings of texts, so they are made after the last push_back; growing
  // the vector later could move the strings and leave the views dangling.
  const std::vector<std::string_view> views(texts.begin(), texts.end());
  NewWorkbook byRow;
  NewWorkbook byCell;
  // Row 3 is set before row 1 in both builders. The order has to be the same, because it decides
  // the indexes and the parts are compared as whole texts below.
  ASSERT_TRUE(byRow.setRowTexts(0, 3, 1, views));
  ASSERT_TRUE(byRow.setRowTexts(0, 1, 1, std::span(views).first(2)));
  for (std::uint32_t c = 0; c < views.size(); ++c) ASSERT_TRUE(setCellText(byCell, 0, c + 1, 3, views[c]));
  for (std::uint32_t c = 0; c < 2; ++c) ASSERT_TRUE(setCellText(byCell, 0, c + 1, 1, views[c]));
  // The row is one past the last. The refused call comes before finish(), so the comparison with
  // byCell also shows that it left no cells behind.
  EXPECT_FALSE(byRow.setRowTexts(0, 1048577, 1, views));
  const Workbook rowBook = std::move(byRow).finish();
  const Workbook cellBook = std::move(byCell).finish();
  EXPECT_EQ(partText(rowBook, "xl/worksheets/sheet1.xml"), partText(cellBook, "xl/worksheets/sheet1.xml"));
  EXPECT_EQ(partText(rowBook, "xl/sharedStrings.xml"), partText(cellBook, "xl/sharedStrings.xml"));
  // The first eight texts store as five different ones: "", "x", the repaired "a", " lead" and the
  // cut y's. The loop adds t0 to t1699, since i % 1700 repeats from i = 1700 on.
  EXPECT_EQ(sharedStrings(rowBook).size(), 5u + 1700u);  // "a\x01" stores as "a\uFFFD"

  NewWorkbook wide;
  // There is one text more than a sheet has columns. The call still succeeds and the row ends at
  // XFD1, whereas setting a single cell in column 16385 is refused.
  const std::vector<std::string_view> tooMany(16385, "w");
  ASSERT_TRUE(wide.setRowTexts(0, 1, 1, tooMany));
  const Workbook wideBook = std::move(wide).finish();
  const pugi::xml_document sheet = parsePart(wideBook, "xl/worksheets/sheet1.xml");
  EXPECT_STREQ(sheet.child("worksheet").child("sheetData").child("row").last_child().attribute("r").value(), "XFD1");
}

// Large sheets and string tables are compressed while they fill. What the save
// then writes must be what rendering the finished part gives, unless a cell set
// out of order made the sheet wait for the save.
TEST(NewWorkbook, PartsCompressedWhileFillingMatchTheirRendering) {
  for (const bool outOfOrder : {false, true}) {
    SCOPED_TRACE(outOfOrder);
    NewWorkbook builder;
    std::vector<std::string> storage;
    std::vector<std::string_view> texts;
    for (std::uint32_t row = 1; row <= 200; ++row) {
      storage.clear();
      for (std::uint32_t column = 1; column <= 250; ++column) {
        // Every fourth row repeats one text with outer blanks and markup characters, so escaping
        // and repeated indexes go through the compressed path too. The other rows bring a new text
        // for each cell.
        storage.push_back(row % 4 == 0 ? " same <&> " : "r" + std::to_string(row) + "c" + std::to_string(column));
      }
      // The views are renewed for each row because storage is refilled. The strings they refer to
      // are overwritten in the next round, so they are valid just for the call below.
      texts.assign(storage.begin(), storage.end());
      ASSERT_TRUE(builder.setRowTexts(0, row, 1, texts));
    }
    if (outOfOrder) {
      // C7 is set after row 200 has been filled, which is the out-of-order cell that keeps this
      // sheet from being compressed early. The string table merely gains an entry at its end and
      // is still expected to be ready.
      ASSERT_TRUE(setCellText(builder, 0, 3, 7, "late"));
    }
    const Workbook book = std::move(builder).finish();
    for (const char* name : {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml"}) {
      SCOPED_TRACE(name);
      const GeneratedPart* part = testing::generatedPart(book, name);
      ASSERT_NE(part, nullptr);
      const zip::Deflated* ready = part->precompressed();
      if (outOfOrder && std::string_view(name) == "xl/worksheets/sheet1.xml") {
        EXPECT_EQ(ready, nullptr);
        continue;
      }
      ASSERT_NE(ready, nullptr);
      const std::string rendered = testing::renderWhole(*part);
      // Size, inflated content and CRC-32 are checked separately, because a ZIP entry records the
      // size and checksum of the uncompressed data alongside the stream.
      EXPECT_EQ(ready->inputSize, rendered.size());
      EXPECT_EQ(testing::rawInflate(ready->joined(), rendered.size()), rendered);
      EXPECT_EQ(ready->crc, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(rendered.data()),
                                                             static_cast<uInt>(rendered.size()))));
    }
    const std::string cells = cellsOf(book, "xl/worksheets/sheet1.xml");
    // "late" is the newest text, so C7 must hold the table's last index in the out-of-order run.
    // In the other run C7 holds "r7c3", far from the end. The blanks around the pattern keep it
    // from matching a cell such as AC7 or a longer number.
    EXPECT_EQ(cells.find(" C7=" + std::to_string(sharedStrings(book).size() - 1) + " ") != std::string::npos,
              outOfOrder);
  }
}

TEST(SharedStringTable, FindsItsEntriesAgainAfterTheIndexIsReleased) {
  SharedStringTable table;
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(addText(table, "t" + std::to_string(i)), static_cast<std::uint32_t>(i));
  table.releaseIndex();
  // Texts added before the release must give their old indexes, here the last and the first of
  // them, instead of being added a second time.
  EXPECT_EQ(addText(table, "t2999"), 2999u);
  EXPECT_EQ(addText(table, "t0"), 0u);
  // New texts continue the numbering at 3000, and the empty text is an entry like the others. The
  // final size of 3002 confirms that the two repeated texts added nothing.
  EXPECT_EQ(addText(table, "new"), 3000u);
  EXPECT_EQ(addText(table, ""), 3001u);
  EXPECT_EQ(table.at(2999), "t2999");
  EXPECT_EQ(table.size(), 3002u);
}

}  // namespace
}  // namespace zarvane::workbook
