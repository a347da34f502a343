// The in-memory workbook package: opened from an .xlsx, or built new by the
// legacy conversion; saved plainly or encrypted; closed.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "workbook/part.h"

namespace zarvane::workbook {

class Workbook {
 public:
  Workbook();
  Workbook(Workbook&&) noexcept;
  Workbook& operator=(Workbook&&) noexcept;
  ~Workbook();  // releases everything close() releases

  // Adds the part, replacing one of the same name.
  void put(std::string name, std::unique_ptr<Part> part);
  Part* find(std::string_view name) const;
  XmlPart* xml(std::string_view name) const;  // nothing when absent or not XML
  void remove(std::string_view name);

  using PartMap = std::map<std::string, std::unique_ptr<Part>, std::less<>>;
  const PartMap& parts() const { return parts_; }

  // Removes temporary files and releases the parts.
  void close();

 private:
  PartMap parts_;
};

}  // namespace zarvane::workbook
