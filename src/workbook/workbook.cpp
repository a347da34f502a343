#include "workbook/workbook.h"

namespace zarvane::workbook {

Workbook::Workbook() = default;
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

void Workbook::put(std::string name, Part part) { parts_.insert_or_assign(std::move(name), std::move(part)); }

Part* Workbook::find(std::string_view name) {
  const auto it = parts_.find(name);
  return it == parts_.end() ? nullptr : &it->second;
}

const Part* Workbook::find(std::string_view name) const {
  const auto it = parts_.find(name);
  return it == parts_.end() ? nullptr : &it->second;
}

XmlPart* Workbook::xml(std::string_view name) {
  Part* part = find(name);
  return part != nullptr ? std::get_if<XmlPart>(part) : nullptr;
}

const XmlPart* Workbook::xml(std::string_view name) const {
  const Part* part = find(name);
  return part != nullptr ? std::get_if<XmlPart>(part) : nullptr;
}

void Workbook::remove(std::string_view name) {
  if (const auto it = parts_.find(name); it != parts_.end()) parts_.erase(it);
}

void Workbook::close() { parts_.clear(); }

}  // namespace zarvane::workbook
