#include "workbook/shared_strings.h"

#include <charconv>
#include <functional>

#include "workbook/xml_text.h"

namespace zarvane::workbook {

namespace {

std::uint32_t hashText(std::string_view text) {
  const std::size_t h = std::hash<std::string_view>{}(text);
  return static_cast<std::uint32_t>(h ^ (static_cast<std::uint64_t>(h) >> 32));
}

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

}  // namespace

std::string_view SharedStringTable::at(std::size_t index) const {
  const Entry& entry = entries_[index];
  return std::string_view(pool_).substr(entry.offset, entry.length);
}

std::uint32_t SharedStringTable::add(std::string_view text) {
  if (isXmlCharacters(text, kMaxCellTextUnits)) return insert(text, hashText(text));
  const std::string stored = xmlCharacters(text, kMaxCellTextUnits);
  return insert(stored, hashText(stored));
}

std::uint32_t SharedStringTable::insert(std::string_view text, std::uint32_t hash) {
  if ((entries_.size() + 1) * 2 > slots_.size()) grow();
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = hash & mask;
  for (; slots_[slot] != 0; slot = (slot + 1) & mask) {
    const std::uint32_t index = slots_[slot] - 1;
    if (entries_[index].hash == hash && at(index) == text) return index;
  }
  const auto index = static_cast<std::uint32_t>(entries_.size());
  entries_.push_back({pool_.size(), static_cast<std::uint32_t>(text.size()), hash});
  pool_.append(text);
  slots_[slot] = index + 1;
  return index;
}

void SharedStringTable::grow() {
  // Keeps the load at most one half, so probes stay short and a free slot exists.
  slots_.assign(slots_.empty() ? 1024 : slots_.size() * 2, 0);
  const std::size_t mask = slots_.size() - 1;
  for (std::uint32_t index = 0; index < entries_.size(); ++index) {
    std::size_t slot = entries_[index].hash & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = index + 1;
  }
}

std::size_t SharedStringTable::renderSizeHint() const { return 200 + pool_.size() + pool_.size() / 8 + entries_.size() * 16; }

void SharedStringTable::render(std::string& out) const {
  out.reserve(out.size() + renderSizeHint());
  out += kDeclaration;
  char count[16];
  const auto written = std::to_chars(count, count + sizeof count, entries_.size()).ptr;
  const std::string_view countText(count, static_cast<std::size_t>(written - count));
  out += "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"";
  out += countText;
  out += "\" uniqueCount=\"";
  out += countText;
  out += "\">";
  for (std::size_t index = 0; index < entries_.size(); ++index) {
    const std::string_view text = at(index);
    out += needsPreserve(text) ? "<si><t xml:space=\"preserve\">" : "<si><t>";
    appendEscapedText(out, text);
    out += "</t></si>";
  }
  out += "</sst>";
}

}  // namespace zarvane::workbook
