#include "workbook/theme.h"

#include "workbook/xml_part_io.h"

namespace zarvane::workbook {
namespace {

// The script typefaces follow the Latin ones: a font for each script that the
// Latin font does not cover.
#define ZARVANE_SCRIPT_FONTS(jpan, hang, hans, hant)                                                             \
  "<a:font script=\"Jpan\" typeface=\"" jpan "\"/><a:font script=\"Hang\" typeface=\"" hang                      \
  "\"/>"                                                                                                         \
  "<a:font script=\"Hans\" typeface=\"" hans "\"/><a:font script=\"Hant\" typeface=\"" hant                      \
  "\"/>"                                                                                                         \
  "<a:font script=\"Arab\" typeface=\"Times New Roman\"/><a:font script=\"Hebr\" typeface=\"Times New Roman\"/>" \
  "<a:font script=\"Thai\" typeface=\"Tahoma\"/><a:font script=\"Ethi\" typeface=\"Nyala\"/>"                    \
  "<a:font script=\"Beng\" typeface=\"Vrinda\"/><a:font script=\"Gujr\" typeface=\"Shruti\"/>"                   \
  "<a:font script=\"Khmr\" typeface=\"MoolBoran\"/><a:font script=\"Knda\" typeface=\"Tunga\"/>"                 \
  "<a:font script=\"Guru\" typeface=\"Raavi\"/><a:font script=\"Cans\" typeface=\"Euphemia\"/>"                  \
  "<a:font script=\"Cher\" typeface=\"Plantagenet Cherokee\"/><a:font script=\"Yiii\" typeface=\"Microsoft Yi "  \
  "Baiti\"/>"                                                                                                    \
  "<a:font script=\"Tibt\" typeface=\"Microsoft Himalaya\"/><a:font script=\"Thaa\" typeface=\"MV Boli\"/>"      \
  "<a:font script=\"Deva\" typeface=\"Mangal\"/><a:font script=\"Telu\" typeface=\"Gautami\"/>"                  \
  "<a:font script=\"Taml\" typeface=\"Latha\"/><a:font script=\"Syrc\" typeface=\"Estrangelo Edessa\"/>"         \
  "<a:font script=\"Orya\" typeface=\"Kalinga\"/><a:font script=\"Mlym\" typeface=\"Kartika\"/>"                 \
  "<a:font script=\"Laoo\" typeface=\"DokChampa\"/><a:font script=\"Sinh\" typeface=\"Iskoola Pota\"/>"          \
  "<a:font script=\"Mong\" typeface=\"Mongolian Baiti\"/><a:font script=\"Viet\" typeface=\"Times New Roman\"/>" \
  "<a:font script=\"Uigh\" typeface=\"Microsoft Uighur\"/><a:font script=\"Geor\" typeface=\"Sylfaen\"/>"

#define ZARVANE_SOLID_FILL "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
#define ZARVANE_LINE(width)                                                          \
  "<a:ln w=\"" width "\" cap=\"flat\" cmpd=\"sng\" algn=\"ctr\">" ZARVANE_SOLID_FILL \
  "<a:prstDash val=\"solid\"/><a:miter lim=\"800000\"/></a:ln>"

constexpr std::string_view kTheme =
    "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"Office Theme\">"
    "<a:themeElements>"
    "<a:clrScheme name=\"Office\">"
    "<a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1>"
    "<a:lt1><a:sysClr val=\"window\" lastClr=\"FFFFFF\"/></a:lt1>"
    "<a:dk2><a:srgbClr val=\"44546A\"/></a:dk2>"
    "<a:lt2><a:srgbClr val=\"E7E6E6\"/></a:lt2>"
    "<a:accent1><a:srgbClr val=\"5B9BD5\"/></a:accent1>"
    "<a:accent2><a:srgbClr val=\"ED7D31\"/></a:accent2>"
    "<a:accent3><a:srgbClr val=\"A5A5A5\"/></a:accent3>"
    "<a:accent4><a:srgbClr val=\"FFC000\"/></a:accent4>"
    "<a:accent5><a:srgbClr val=\"4472C4\"/></a:accent5>"
    "<a:accent6><a:srgbClr val=\"70AD47\"/></a:accent6>"
    "<a:hlink><a:srgbClr val=\"0563C1\"/></a:hlink>"
    "<a:folHlink><a:srgbClr val=\"954F72\"/></a:folHlink>"
    "</a:clrScheme>"
    "<a:fontScheme name=\"Office\">"
    "<a:majorFont><a:latin typeface=\"Calibri Light\" panose=\"020F0302020204030204\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/>"
    ZARVANE_SCRIPT_FONTS("Yu Gothic Light", "Malgun Gothic", "DengXian Light", "Microsoft JhengHei")
    "</a:majorFont>"
    "<a:minorFont><a:latin typeface=\"Calibri\" panose=\"020F0502020204030204\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/>"
    ZARVANE_SCRIPT_FONTS("Yu Gothic", "Malgun Gothic", "DengXian", "Microsoft JhengHei")
    "</a:minorFont>"
    "</a:fontScheme>"
    "<a:fmtScheme name=\"Office\">"
    "<a:fillStyleLst>" ZARVANE_SOLID_FILL ZARVANE_SOLID_FILL ZARVANE_SOLID_FILL "</a:fillStyleLst>"
    "<a:lnStyleLst>" ZARVANE_LINE("6350") ZARVANE_LINE("12700") ZARVANE_LINE("19050") "</a:lnStyleLst>"
    "<a:effectStyleLst>"
    "<a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle>"
    "<a:effectStyle><a:effectLst/></a:effectStyle>"
    "</a:effectStyleLst>"
    "<a:bgFillStyleLst>" ZARVANE_SOLID_FILL ZARVANE_SOLID_FILL ZARVANE_SOLID_FILL "</a:bgFillStyleLst>"
    "</a:fmtScheme>"
    "</a:themeElements>"
    "<a:objectDefaults/><a:extraClrSchemeLst/>"
    "</a:theme>";

#undef ZARVANE_SCRIPT_FONTS
#undef ZARVANE_SOLID_FILL
#undef ZARVANE_LINE

}  // namespace

XmlPart newTheme() { return parseOwnXml(kTheme); }

}  // namespace zarvane::workbook
