// Text as XML 1.0 carries it: characters it cannot hold become U+FFFD, and
// element content is escaped so that a parser reads back exactly the text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zarvane::workbook {

// What every XML part the program writes begins with.
inline constexpr std::string_view kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// Longest text a cell holds, in UTF-16 code units.
inline constexpr std::size_t kMaxCellTextUnits = 32767;

// False for the C0 controls other than tab, line feed and carriage return, for
// surrogates, U+FFFE, U+FFFF and everything above U+10FFFF.
bool isXmlChar(char32_t c);

// The text with every character XML cannot carry, and every byte that does not
// start valid UTF-8, replaced by U+FFFD; at most maxUnits UTF-16 code units
// long, a character that would cross the limit dropped whole.
std::string xmlCharacters(std::string_view text, std::size_t maxUnits = std::string_view::npos);

// True when xmlCharacters(text, maxUnits) would return the text unchanged.
bool isXmlCharacters(std::string_view text, std::size_t maxUnits = std::string_view::npos);

// Appends text (already xmlCharacters) as element content: "&", "<", ">" and
// carriage return (which a parser would turn into a line feed) as references.
void appendEscapedText(std::string& out, std::string_view text);

// Whether an element holding the text needs xml:space="preserve": it begins or
// ends with a space, tab, line feed or carriage return.
bool needsPreserve(std::string_view text);

}  // namespace zarvane::workbook
