#include "workbook/workbook.h"

namespace zarvane::workbook {

Workbook::Workbook() = default;
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

void Workbook::put(std::string name, std::unique_ptr<Part> part) { parts_[std::move(name)] = std::move(part); }

Part* Workbook::find(std::string_view name) const {
  const auto it = parts_.find(name);
  return it == parts_.end() ? nullptr : it->second.get();
}

XmlPart* Workbook::xml(std::string_view name) const { return dynamic_cast<XmlPart*>(find(name)); }

void Workbook::remove(std::string_view name) {
  if (const auto it = parts_.find(name); it != parts_.end()) parts_.erase(it);
}

void Workbook::close() { parts_.clear(); }

}  // namespace zarvane::workbook

namespace zarvane::workbook {

std::string renderWhole(const GeneratedPart& part) {
  std::string whole;
  PartWriter writer(
      [&](std::string& piece) {
        whole += piece;
        piece.clear();
      },
      std::size_t{1} << 20);
  part.render(writer);
  writer.finish();
  return whole;
}

}  // namespace zarvane::workbook
