// The in-memory workbook package: its parts by name. Opened from an .xlsx
// (open.h) or built new (new_workbook.h); turned into the package's bytes by
// package.h; closed.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "workbook/part.h"

namespace zarvane::workbook {

class Workbook {
 public:
  Workbook();
  Workbook(Workbook&&) noexcept;
  Workbook& operator=(Workbook&&) noexcept;
  ~Workbook();  // releases everything close() releases

  // Adds the part, replacing one of the same name.
  void put(std::string name, Part part);
  Part* find(std::string_view name);
  const Part* find(std::string_view name) const;
  XmlPart* xml(std::string_view name);  // nothing when absent or not parsed
  const XmlPart* xml(std::string_view name) const;
  void remove(std::string_view name);

  using PartMap = std::map<std::string, Part, std::less<>>;
  const PartMap& parts() const { return parts_; }

  // Removes temporary files and releases the parts.
  void close();

 private:
  PartMap parts_;
};

}  // namespace zarvane::workbook
