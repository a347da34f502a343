// Names of the package's well-known parts and the relationship lookups that find
// the others. Part names carry no leading "/" (content-type overrides and
// absolute relationship targets do).
#pragma once

#include <string>
#include <string_view>

namespace zarvane::workbook {

class Workbook;

inline constexpr std::string_view kContentTypesPart = "[Content_Types].xml";
inline constexpr std::string_view kPackageRelationshipsPart = "_rels/.rels";
inline constexpr std::string_view kSharedStringsPart = "xl/sharedStrings.xml";
inline constexpr std::string_view kCalcChainPart = "xl/calcChain.xml";
inline constexpr std::string_view kStylesPart = "xl/styles.xml";
inline constexpr std::string_view kThemePart = "xl/theme/theme1.xml";

inline constexpr std::string_view kOfficeDocumentRelationship =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";

// The relationships part that belongs to a part: "xl/workbook.xml" gives
// "xl/_rels/workbook.xml.rels".
std::string relationshipsPartOf(std::string_view partName);

// The part name a relationship target points at, from the part that holds the
// relationship: absolute targets start at the package root, relative ones at
// the source part's folder; "." and ".." elements are resolved. Empty for a
// target that leaves the package.
std::string resolveTarget(std::string_view sourcePart, std::string_view target);

// The workbook part named by the package relationships (Transitional type,
// internal target); empty when there is none.
std::string officeDocumentPart(const Workbook& workbook);

}  // namespace zarvane::workbook
