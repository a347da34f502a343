// Checking an archive this program wrote as its bytes stream past, against the
// entries it was written with: each local header and each central directory
// record is parsed and must name its entry with the entry's CRC and sizes (the
// records in the entries' order, each local header where the directory says),
// the end records must count and place the directory, and nothing may follow.
// The data of the entries marked for it is inflated and must end at the
// declared size with the declared CRC (entry_check.h); the rest is passed over,
// left to a digest of the whole.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/bytes.h"
#include "base/error.h"
#include "zip/archive_writer.h"
#include "zip/entry_check.h"

namespace zarvane::zip {

struct ExpectedEntry {
  ArchiveEntry entry;
  bool inflate = false;  // its data is checked by inflating it
};

class ArchiveCheck {
 public:
  explicit ArchiveCheck(std::vector<ExpectedEntry> expected);

  // The archive's next bytes, in any pieces. Each error names what differed.
  Status feed(ByteView piece);
  // All of the archive fed: it must have ended where its end record does.
  Status finish();

 private:
  enum class Stage : std::uint8_t {
    kLocal,
    kLocalNames,
    kData,
    kCentral,
    kCentralNames,
    kEndSignature,
    kEnd64,
    kEnd,
    kDone
  };
  Status stageComplete();                       // the header bytes of the stage are in fields_
  Status startEntry();                          // the next local header, or the directory after the last
  Status endData();                             // the entry's data has passed
  Status want(Stage stage, std::size_t bytes);  // gathers bytes afresh
  Status more(Stage stage, std::size_t total);  // gathers on to total bytes

  std::vector<ExpectedEntry> expected_;
  std::vector<std::uint64_t> localOffsets_;
  Stage stage_ = Stage::kLocal;
  std::size_t index_ = 0;  // the entry or directory record at hand
  Bytes fields_;           // the bytes gathered for the stage
  std::size_t wanted_ = 0;
  std::uint64_t position_ = 0;  // bytes fed so far
  std::uint64_t dataLeft_ = 0;  // of the entry's data
  std::optional<EntryCheck> check_;
  std::uint64_t centralStart_ = 0;
  std::uint64_t centralEnd_ = 0;
  bool sawEnd64_ = false;
};

}  // namespace zarvane::zip
