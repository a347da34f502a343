// Test helpers: a finished new workbook's parts as text and as parsed XML.
#pragma once

#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "workbook/part.h"
#include "workbook/workbook.h"

namespace zarvane::testing {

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
  if (const workbook::GeneratedPart* generated = generatedPart(book, name)) return workbook::renderWhole(*generated);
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
  const pugi::xml_parse_result parsed = document.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata);
  EXPECT_TRUE(parsed) << name << ": " << parsed.description();
  return document;
}

}  // namespace zarvane::testing
