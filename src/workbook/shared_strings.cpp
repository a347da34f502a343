#include "workbook/shared_strings.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <functional>

#include "workbook/xml_text.h"

namespace zarvane::workbook {

namespace {

std::uint32_t hashText(std::string_view text) {
  const std::size_t h = std::hash<std::string_view>{}(text);
  return static_cast<std::uint32_t>(h ^ (static_cast<std::uint64_t>(h) >> 32));
}

// Starts loading the memory at p without waiting for it: the slots a batch
// will probe are spread over a table far larger than the caches.
inline void prefetch(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

// Tables with fewer entries are rendered at the save; larger ones as they fill.
constexpr std::size_t kEagerEntries = 32768;

// The part up to its first entry; the counts are those of the whole table.
std::string head(std::size_t entryCount) {
  char count[16];
  const auto written = std::to_chars(count, count + sizeof count, entryCount).ptr;
  const std::string_view countText(count, static_cast<std::size_t>(written - count));
  std::string out(kXmlDeclaration);
  out += "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"";
  out += countText;
  out += "\" uniqueCount=\"";
  out += countText;
  out += "\">";
  return out;
}

void appendEntry(std::string& out, std::string_view text) {
  out += needsPreserve(text) ? "<si><t xml:space=\"preserve\">" : "<si><t>";
  appendEscapedText(out, text);
  out += "</t></si>";
}

constexpr std::string_view kTail = "</sst>";

}  // namespace

// The entries after the head, compressed while the table fills; the head,
// whose counts are known only at the end, is put in front then. Entries are
// handed on in batches of views: their texts never move while the table lives,
// and the table finishes the stream before it goes.
class SharedStringTable::EagerRender {
 public:
  void add(std::string_view text) {
    batch_.push_back(text);
    batchBytes_ += text.size() + 20;
    if (batchBytes_ >= zip::kDeflatePieceBytes) handOnBatch();
  }

  Result<zip::Deflated> finish(std::size_t entryCount) {
    handOnBatch();
    stream_.add(std::string(kTail));
    Result<zip::Deflated> body = stream_.finish();
    if (!body) return body;
    return zip::prependTo(std::move(*body), head(entryCount));
  }

 private:
  void handOnBatch() {
    if (batch_.empty()) return;
    stream_.add([texts = std::move(batch_), bytes = batchBytes_](std::string& out) {
      out.reserve(bytes + bytes / 8);  // room for some escapes, so the buffer is not copied as it grows
      for (const std::string_view text : texts) appendEntry(out, text);
    });
    batch_.clear();
    batchBytes_ = 0;
  }

  zip::DeflateStream stream_;
  std::vector<std::string_view> batch_;
  std::size_t batchBytes_ = 0;
};

SharedStringTable::SharedStringTable() = default;
SharedStringTable::SharedStringTable(SharedStringTable&&) noexcept = default;
SharedStringTable& SharedStringTable::operator=(SharedStringTable&&) noexcept = default;
SharedStringTable::~SharedStringTable() = default;

void SharedStringTable::addAll(std::span<const std::string_view> texts, std::uint32_t* indexes) {
  while ((entries_.size() + texts.size() + 1) * 4 > slots_.size() * 3) grow();
  const std::size_t mask = slots_.size() - 1;
  batchKeys_.resize(texts.size());
  batchHashes_.resize(texts.size());
  batchStored_.clear();
  batchStored_.reserve(texts.size());  // keys point into it: it must not reallocate
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (isXmlCharacters(texts[i], kMaxCellTextUnits)) {
      batchKeys_[i] = texts[i];
    } else {
      batchKeys_[i] = batchStored_.emplace_back(xmlCharacters(texts[i], kMaxCellTextUnits));
    }
    batchHashes_[i] = hashText(batchKeys_[i]);
    prefetch(&slots_[batchHashes_[i] & mask]);
  }
  // A text already stored is compared with its entry: load the entries that the
  // home slots name, then their texts, a stage at a time.
  const auto homeMatch = [&](std::size_t i) -> std::uint32_t {
    const std::uint64_t held = slots_[batchHashes_[i] & mask];
    return held != 0 && static_cast<std::uint32_t>(held >> 32) == batchHashes_[i] ? static_cast<std::uint32_t>(held)
                                                                                  : 0;
  };
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (const std::uint32_t match = homeMatch(i)) prefetch(&entries_[match - 1]);
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (const std::uint32_t match = homeMatch(i)) prefetch(textOf(entries_[match - 1]).data());
  }
  for (std::size_t i = 0; i < texts.size(); ++i) indexes[i] = insert(batchKeys_[i], batchHashes_[i]);
}

std::uint32_t SharedStringTable::insert(std::string_view text, std::uint32_t hash) {
  if ((entries_.size() + 1) * 4 > slots_.size() * 3) grow();
  assert((entries_.size() + 1) * 4 <= slots_.size() * 3);  // a free slot exists: the probe ends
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
  if (eager_ || entries_.size() >= kEagerEntries) renderNewEntries();
  return index;
}

void SharedStringTable::renderNewEntries() {
  if (!eager_) eager_ = std::make_unique<EagerRender>();
  for (; renderedEntries_ < entries_.size(); ++renderedEntries_) eager_->add(at(renderedEntries_));
}

std::optional<zip::Deflated> SharedStringTable::takeRendered() {
  if (!eager_) return std::nullopt;
  Result<zip::Deflated> done = eager_->finish(entries_.size());
  eager_.reset();
  renderedEntries_ = 0;
  // A failure leaves the part to be rendered again at the save.
  if (!done) return std::nullopt;
  return std::move(*done);
}

std::uint64_t SharedStringTable::keep(std::string_view text) {
  assert(text.size() <= kLengthMask);
  const std::uint64_t position = texts_.append(text);
  assert(position >> (64 - kLengthBits) == 0);
  return (position << kLengthBits) | text.size();
}

void SharedStringTable::grow() {
  // Keeps the load at most 3/4, so probes stay short and a free slot exists.
  std::size_t size = std::max<std::size_t>(1024, slots_.size() * 2);
  while (size * 3 < (entries_.size() + 1) * 4) size *= 2;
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
      place((std::uint64_t{hashText(at(index))} << 32) | (index + 1));
    }
  }
}

void SharedStringTable::releaseIndex() { std::vector<std::uint64_t>().swap(slots_); }

void SharedStringTable::render(PartWriter& writer) const {
  writer.text() += head(entries_.size());
  for (std::size_t index = 0; index < entries_.size(); ++index) {
    appendEntry(writer.text(), at(index));
    writer.mayCut();
  }
  writer.text() += kTail;
}

SharedStringsPart::SharedStringsPart(SharedStringTable table) : table_(std::move(table)) {
  precompressed_ = table_.takeRendered();
  table_.releaseIndex();
}

}  // namespace zarvane::workbook
