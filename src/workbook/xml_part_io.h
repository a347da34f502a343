// Reading and writing the parts held in parsed form. Everything a part holds,
// known or not, survives the round trip: elements, attributes, comments and
// processing instructions; only the XML declaration is replaced.
#pragma once

#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/error.h"
#include "workbook/part.h"
#include "workbook/xml_text.h"

namespace zarvane::workbook {

// Parses a part (any encoding with a byte-order mark or declaration; UTF-8
// otherwise). A part that is not well-formed fails with the parser's message.
// Namespaces and relationship types of the Strict conformance class are
// rewritten to their Transitional equivalents.
Result<XmlPart> parseXmlPart(std::string_view name, ByteView bytes);

// One of the program's own constant texts, which are well-formed: every test of
// a new workbook would show it at once if one were not.
XmlPart parseOwnXml(std::string_view text);

// Appends kXmlDeclaration (which ends in a line feed) and the document as UTF-8.
void renderXmlPart(const XmlPart& part, std::string& out);

// The Transitional form of a Strict namespace or relationship-type URI, by its
// Transitional name where that differs in more than the prefix
// ("extendedProperties" is "extended-properties"); other text comes back
// unchanged.
std::string transitionalUri(std::string_view uri);

}  // namespace zarvane::workbook
