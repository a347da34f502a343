// Test tool: prints every text the conversion would ask for, as JSON, so that
// an independent reader's view of the same file can be compared with ours.
// Usage: legacy_dump_cells FILE.xls
#include <cstdio>
#include <string>

#include "legacy/legacy_workbook.h"

namespace {

// Writes text as a JSON string, quotes included. Bytes from 0x80 up go out unchanged, so UTF-8
// stays UTF-8.
void appendJson(std::string& out, std::string_view text) {
  out.push_back('"');
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Without the cast, a signed char such as 0xE9 would be negative, pass this test and be
        // escaped.
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
          out += escaped;
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: legacy_dump_cells FILE.xls\n", stderr);
    return 2;
  }
  auto workbook = zarvane::legacy::openLegacyWorkbook(std::string_view(argv[1]));
  std::string out;
  // A failed open still prints one JSON object; exit status 1 tells it from a wrong call, which
  // gives 2.
  if (!workbook) {
    out = "{\"error\":";
    appendJson(out, workbook.error().message());
    out += "}\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 1;
  }
  out = "{\"sheets\":[";
  for (std::size_t s = 0; s < (*workbook)->sheetCount(); ++s) {
    const auto& sheet = (*workbook)->sheet(s);
    if (s > 0) out += ",";
    out += "{\"name\":";
    appendJson(out, sheet.name());
    out += ",\"rows\":[";
    bool firstRow = true;
    // The counter is wider than a row number: with highestRow() at 65535, a 16-bit one would wrap
    // to 0 and never end.
    for (std::uint32_t r = 0; r <= sheet.highestRow(); ++r) {
      const auto* row = sheet.row(static_cast<std::uint16_t>(r));
      if (!row) continue;
      if (!firstRow) out += ",";
      firstRow = false;
      out += "[" + std::to_string(r) + "," + std::to_string(row->colMac()) + ",[";
      // colMac itself is asked for too, so a row with colMac 2 lists three texts.
      for (std::uint32_t c = 0; c <= row->colMac(); ++c) {
        if (c > 0) out += ",";
        appendJson(out, row->textAt(static_cast<std::uint16_t>(c)));
      }
      out += "]]";
    }
    out += "]}";
  }
  std::string diagnostics;
  // Taken after the loop above, because sheets add their lines as they are read.
  for (const std::string& line : (*workbook)->diagnostics()) diagnostics += line + "\n";
  out += "],\"diagnostics\":";
  appendJson(out, diagnostics);
  out += "}\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
