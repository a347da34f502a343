// The fixed texts of a new workbook's parts. The application name and the
// author are this program's own; the dates are fixed, never the time of use.
#pragma once

#include <string_view>

namespace zarvane::workbook::fixed {

extern const std::string_view kAppProperties;   // docProps/app.xml
extern const std::string_view kCoreProperties;  // docProps/core.xml
extern const std::string_view kPackageRelationships;  // _rels/.rels
extern const std::string_view kStyles;          // xl/styles.xml
extern const std::string_view kTheme;           // xl/theme/theme1.xml

}  // namespace zarvane::workbook::fixed
