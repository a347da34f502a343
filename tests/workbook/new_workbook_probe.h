// Test helpers: cells set one at a time by reference, and a finished new
// workbook's parts as text and as parsed XML.
#pragma once

#include <charconv>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "workbook/cell_reference.h"
#include "workbook/new_workbook.h"
#include "workbook/part.h"
#include "workbook/shared_strings.h"
#include "workbook/workbook.h"

namespace zarvane::testing {

struct CellPosition {
  std::uint32_t column = 0;
  std::uint32_t row = 0;
  friend bool operator==(const CellPosition&, const CellPosition&) = default;
};

// Upper-case letters then digits without a leading zero; nothing for anything
// else or a position beyond the limits.
inline std::optional<CellPosition> parseCellReference(std::string_view reference) {
  CellPosition position;
  std::size_t pos = 0;
  for (; pos < reference.size() && reference[pos] >= 'A' && reference[pos] <= 'Z'; ++pos) {
    if (pos == 3) return std::nullopt;
    position.column = position.column * 26 + static_cast<std::uint32_t>(reference[pos] - 'A' + 1);
  }
  const std::string_view digits = reference.substr(pos);
  if (pos == 0 || digits.empty() || digits.size() > 7 || digits.front() < '1' || digits.front() > '9')
    return std::nullopt;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), position.row);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (position.column > workbook::kMaxColumn || position.row > workbook::kMaxRow) return std::nullopt;
  return position;
}

// One cell of the sheet at index, column and row counted from 1.
inline Status setCellText(workbook::NewWorkbook& builder, std::size_t sheet, std::uint32_t column, std::uint32_t row,
                          std::string_view text) {
  return builder.setRowTexts(sheet, row, column, std::span<const std::string_view>(&text, 1));
}

// One cell of the sheet named sheetName in any letter case, by reference.
inline Status setCellText(workbook::NewWorkbook& builder, std::string_view sheetName, std::string_view reference,
                          std::string_view text) {
  const std::optional<CellPosition> position = parseCellReference(reference);
  if (!position) return fail("invalid cell reference \"" + std::string(reference) + "\"");
  const std::optional<std::size_t> sheet = builder.findSheet(sheetName);
  if (!sheet) return fail("sheet \"" + std::string(sheetName) + "\" does not exist");
  return setCellText(builder, *sheet, position->column, position->row, text);
}

// The entry of one text added to the table.
inline std::uint32_t addText(workbook::SharedStringTable& table, std::string_view text) {
  std::uint32_t index = 0;
  table.addAll(std::span<const std::string_view>(&text, 1), &index);
  return index;
}

// The complete bytes of a generated part in one string.
inline std::string renderWhole(const workbook::GeneratedPart& part) {
  std::string whole;
  workbook::PartWriter writer(
      [&](std::string& piece) {
        whole += piece;
        piece.clear();
      },
      std::size_t{1} << 20);
  part.render(writer);
  writer.finish();
  return whole;
}

// The generated part of that name; nothing when it is missing or of another kind.
inline const workbook::GeneratedPart* generatedPart(const workbook::Workbook& book, std::string_view name) {
  const workbook::Part* part = book.find(name);
  const auto* generated = part != nullptr ? std::get_if<std::unique_ptr<workbook::GeneratedPart>>(part) : nullptr;
  return generated != nullptr ? generated->get() : nullptr;
}

// The bytes the save would write for the part (XML parts without a declaration);
// empty when the part is missing.
inline std::string partText(const workbook::Workbook& book, std::string_view name) {
  const workbook::Part* part = book.find(name);
  if (part == nullptr) return {};
  if (const auto* bytes = std::get_if<workbook::BytesPart>(part)) return bytes->bytes;
  if (const workbook::GeneratedPart* generated = generatedPart(book, name)) return renderWhole(*generated);
  if (const auto* xml = std::get_if<workbook::XmlPart>(part)) {
    std::ostringstream out;
    xml->document.save(out, "", pugi::format_raw | pugi::format_no_declaration);
    return out.str();
  }
  return {};
}

// The part parsed as XML 1.0 by an independent parser setting (pugixml with
// escapes and end-of-line handling); fails the test when not well-formed.
inline pugi::xml_document parsePart(const workbook::Workbook& book, std::string_view name) {
  pugi::xml_document document;
  const std::string text = partText(book, name);
  const pugi::xml_parse_result parsed =
      document.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata);
  EXPECT_TRUE(parsed) << name << ": " << parsed.description();
  return document;
}

}  // namespace zarvane::testing
