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
// has none: the override of "/xl/workbook.xml" gets kWorkbookContentType, and a
// default for the extension "bin" is added unless one exists (extensions
// compare without regard to ASCII case).
void adjustContentTypes(Workbook& workbook);

// Removes every override of partName.
void removeOverride(XmlPart& types, std::string_view partName);

}  // namespace zarvane::workbook
