// Opening an .xlsx. Every part of the package is taken in and checked (each
// entry's data against its declared size and CRC); the content types, the
// package and workbook relationships, the workbook, its styles, theme and
// calculation chain are parsed, everything else is kept as the source stores it.
// The source file is closed when the open returns, whatever happened.
//
// Messages: the file system's for an unreadable file; "zip: not a valid zip
// file" for a file that is not a ZIP archive with content types (an encrypted
// workbook among them); "unsupported workbook file format" for another compound
// file; "unzip size exceeds the 16777216000 bytes limit"; "zip: unsupported
// compression algorithm"; "zip: damaged part <name>: <reason>"; "part <name> is
// too large to read: ..." when the parts parsed would inflate beyond
// kMaxParsedPartsSize; and the XML parser's message for a parsed part that is
// not well-formed. Every failure that lies in the file's bytes is of kind
// kContent; the file system's (the source, the temporary file) are not.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/bytes.h"
#include "base/error.h"
#include "platform/file_contents.h"
#include "workbook/workbook.h"

namespace zarvane::workbook {

// Largest total of the uncompressed sizes a source package may declare.
inline constexpr std::uint64_t kMaxPackageSize = 16'777'216'000;
// Worksheets and shared strings declaring more than this keep their data in a
// temporary file instead of memory.
inline constexpr std::uint64_t kSpillPartSize = 16'777'216;
// Most bytes the parts read as XML (content types, relationships, workbook,
// styles, theme, calculation chain) may inflate to, all together: some ten
// million calculation-chain entries. Their parsed form takes ten to eighteen
// times as much memory again.
inline constexpr std::uint64_t kMaxParsedPartsSize = 134'217'728;

Result<Workbook> openWorkbook(std::string_view path);

// The same from the file's bytes as read or mapped, which are released before
// it returns.
Result<Workbook> openWorkbook(platform::FileContents contents);

// The same from the file's bytes, which are released before it returns.
// spillPartSize lets tests exercise the temporary-file path with small parts.
Result<Workbook> openWorkbookBytes(Bytes file, std::uint64_t spillPartSize = kSpillPartSize);

}  // namespace zarvane::workbook
