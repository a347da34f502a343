#include "workbook/shared_strings.h"

#include <algorithm>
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

std::uint32_t SharedStringTable::add(std::string_view text) {
  if (isXmlCharacters(text, kMaxCellTextUnits)) return insert(text, hashText(text));
  const std::string stored = xmlCharacters(text, kMaxCellTextUnits);
  return insert(stored, hashText(stored));
}

void SharedStringTable::addAll(std::span<const std::string_view> texts, std::uint32_t* indexes) {
  while ((entries_.size() + texts.size() + 1) * 2 > slots_.size()) grow();
  const std::size_t mask = slots_.size() - 1;
  batchKeys_.resize(texts.size());
  batchHashes_.resize(texts.size());
  batchStored_.clear();
  batchStored_.reserve(texts.size());  // keys point into it: it must not reallocate
  std::uint64_t touched = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (isXmlCharacters(texts[i], kMaxCellTextUnits)) {
      batchKeys_[i] = texts[i];
    } else {
      batchKeys_[i] = batchStored_.emplace_back(xmlCharacters(texts[i], kMaxCellTextUnits));
    }
    batchHashes_[i] = hashText(batchKeys_[i]);
    touched += slots_[batchHashes_[i] & mask];  // independent reads, which the processor overlaps
  }
  for (std::size_t i = 0; i < texts.size(); ++i) indexes[i] = insert(batchKeys_[i], batchHashes_[i]);
  touchedSink_ = touched;
}

std::uint32_t SharedStringTable::insert(std::string_view text, std::uint32_t hash) {
  if ((entries_.size() + 1) * 2 > slots_.size()) grow();
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = hash & mask;
  for (; slots_[slot] != 0; slot = (slot + 1) & mask) {
    const std::uint64_t held = slots_[slot];
    if (static_cast<std::uint32_t>(held >> 32) != hash) continue;
    const auto index = static_cast<std::uint32_t>(held) - 1;
    if (at(index) == text) return index;
  }
  const auto index = static_cast<std::uint32_t>(entries_.size());
  entries_.push_back(keep(text));
  slots_[slot] = (std::uint64_t{hash} << 32) | (index + 1);
  return index;
}

std::string_view SharedStringTable::keep(std::string_view text) {
  constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
  if (text.empty()) return {};
  if (text.size() > blockFree_) {
    blockSize_ = std::max(kBlockBytes, text.size());
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(blockSize_));
    blockFree_ = blockSize_;
  }
  char* const start = blocks_.back().get() + (blockSize_ - blockFree_);
  std::copy(text.begin(), text.end(), start);
  blockFree_ -= text.size();
  textBytes_ += text.size();
  return {start, text.size()};
}

void SharedStringTable::grow() {
  // Keeps the load at most one half, so probes stay short and a free slot exists.
  std::size_t size = std::max<std::size_t>(1024, slots_.size() * 2);
  while (size < (entries_.size() + 1) * 2) size *= 2;
  std::vector<std::uint64_t> old(size, 0);
  old.swap(slots_);
  const std::size_t mask = size - 1;
  const auto place = [&](std::uint64_t held) {
    std::size_t slot = static_cast<std::uint32_t>(held >> 32) & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = held;
  };
  if (!old.empty()) {
    for (const std::uint64_t held : old) {
      if (held != 0) place(held);
    }
  } else {
    // The index was released: rebuild it from the texts.
    for (std::uint32_t index = 0; index < entries_.size(); ++index) {
      place((std::uint64_t{hashText(entries_[index])} << 32) | (index + 1));
    }
  }
}

void SharedStringTable::releaseIndex() { std::vector<std::uint64_t>().swap(slots_); }

std::size_t SharedStringTable::renderSizeHint() const { return 200 + textBytes_ + textBytes_ / 8 + entries_.size() * 16; }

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
