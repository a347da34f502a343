// "[Content_Types].xml": the content type of every part, as a default for an
// extension or as an override for one part name (with a leading "/").
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "workbook/part.h"

namespace zarvane::workbook {

class Workbook;

inline constexpr std::string_view kContentTypesPart = "[Content_Types].xml";

inline constexpr std::string_view kWorkbookContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
inline constexpr std::string_view kWorksheetContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
inline constexpr std::string_view kSharedStringsContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";
inline constexpr std::string_view kStylesContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";
inline constexpr std::string_view kThemeContentType = "application/vnd.openxmlformats-officedocument.theme+xml";
inline constexpr std::string_view kAppPropertiesContentType =
    "application/vnd.openxmlformats-officedocument.extended-properties+xml";
inline constexpr std::string_view kCorePropertiesContentType =
    "application/vnd.openxmlformats-package.core-properties+xml";

struct ContentTypeOverride {
  std::string partName;  // without the leading "/"
  std::string contentType;
};

// Defaults for "rels" and "xml", then the overrides in order.
XmlPart newContentTypes(std::span<const ContentTypeOverride> overrides);

// Readies the content types for the save, creating the part when the package
// has none: the override of "/xl/workbook.xml" gets kWorkbookContentType, one
// is added with that type when the part "xl/workbook.xml" exists and no
// override names it (a workbook typed by the default for its extension), and a
// default for the extension "bin" is added unless one exists (part names and
// extensions compare without regard to ASCII case).
void adjustContentTypes(Workbook& workbook);

// Whether the package holds a part of that content type, as the content types
// give it: the part's override, else the default for its extension.
bool holdsPartOfType(const Workbook& workbook, std::string_view contentType);

// Removes every override of partName.
void removeOverride(XmlPart& types, std::string_view partName);

}  // namespace zarvane::workbook
