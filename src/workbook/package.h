// The package's bytes: the workbook's parts as one ZIP archive, every entry
// Deflate, in descending byte order of the part names, parts spilled to a
// temporary file last (again descending).
//
// Parsed parts are written anew; source parts keep their data as the source
// stored it (Deflate data is copied without recompression); bytes, generated
// and stored source parts are compressed here.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/byte_sink.h"
#include "base/bytes.h"
#include "base/error.h"
#include "workbook/workbook.h"
#include "zip/archive_check.h"

namespace zarvane::workbook {

// The package planned: every entry's data settled (compressed here where
// needed) and the package's size known before a byte is written. Its entries
// read the workbook's parts as they are written, so the workbook must outlive
// it unchanged.
class Package {
 public:
  struct Plan;
  explicit Package(std::unique_ptr<Plan> plan);
  Package(Package&&) noexcept;
  Package& operator=(Package&&) noexcept;
  ~Package();

  std::uint64_t size() const;
  // The package's entries in order, those compressed here (not copied from the
  // source as it stored them) marked for inflating when the output is read back.
  std::vector<zip::ExpectedEntry> expectedEntries() const;
  // Writes the package's bytes in order through sink; once (the data
  // compressed here is released as it goes).
  Status writeTo(const ByteSink& sink);

 private:
  std::unique_ptr<Plan> plan_;
};

// Adds the style sheet that a package without one lacks (styles.h), adjusts
// the content types (content_types.h) and leaves out a calculation chain
// without cells (calc_chain.h), all before anything is planned.
Result<Package> planPackage(Workbook& workbook);

// The whole package in memory.
Result<Bytes> packageWorkbook(Workbook& workbook);

}  // namespace zarvane::workbook
