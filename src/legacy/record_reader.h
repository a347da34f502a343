// BIFF records: a 16-bit id, a 16-bit body length and the body, one after
// another in the workbook stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/bytes.h"

namespace zarvane::legacy::record {

inline constexpr std::uint16_t kFormula = 0x0006;
inline constexpr std::uint16_t kEof = 0x000A;
inline constexpr std::uint16_t kDateMode = 0x0022;
inline constexpr std::uint16_t kFilePass = 0x002F;
inline constexpr std::uint16_t kContinue = 0x003C;
inline constexpr std::uint16_t kCodePage = 0x0042;
inline constexpr std::uint16_t kBoundSheet = 0x0085;
inline constexpr std::uint16_t kMulRk = 0x00BD;
inline constexpr std::uint16_t kMulBlank = 0x00BE;
inline constexpr std::uint16_t kXf = 0x00E0;
inline constexpr std::uint16_t kSst = 0x00FC;
inline constexpr std::uint16_t kLabelSst = 0x00FD;
inline constexpr std::uint16_t kHyperlink = 0x01B8;
inline constexpr std::uint16_t kBlank = 0x0201;
inline constexpr std::uint16_t kNumber = 0x0203;
inline constexpr std::uint16_t kLabel = 0x0204;
inline constexpr std::uint16_t kRk = 0x027E;
inline constexpr std::uint16_t kRow = 0x0208;
inline constexpr std::uint16_t kFormat = 0x041E;
inline constexpr std::uint16_t kBof = 0x0809;

}  // namespace zarvane::legacy::record

namespace zarvane::legacy {

struct Record {
  std::uint16_t id = 0;
  ByteView body;
};

// How a walk over records stopped.
enum class RecordEnd {
  kNone,            // not yet
  kBetweenRecords,  // the data ended where a record would start
  kInsideRecord,    // the data ended inside a record's header or body
};

class RecordReader {
 public:
  RecordReader(ByteView stream, std::size_t offset) : stream_(stream), offset_(offset) {}

  // The next whole record; false at the end of the data (see end()).
  bool next(Record& record) {
    if (offset_ >= stream_.size()) {
      end_ = RecordEnd::kBetweenRecords;
      return false;
    }
    if (stream_.size() - offset_ < 4) {
      end_ = RecordEnd::kInsideRecord;
      return false;
    }
    const std::uint8_t* header = stream_.data() + offset_;
    const std::size_t length = loadU16(header + 2);
    if (stream_.size() - offset_ - 4 < length) {
      end_ = RecordEnd::kInsideRecord;
      return false;
    }
    record.id = loadU16(header);
    record.body = stream_.subspan(offset_ + 4, length);
    offset_ += 4 + length;
    return true;
  }

  // The id of the record at the current offset, if a whole header is there.
  bool peekId(std::uint16_t& id) const {
    if (offset_ > stream_.size() || stream_.size() - offset_ < 4) return false;
    id = loadU16(stream_.data() + offset_);
    return true;
  }

  std::size_t offset() const { return offset_; }
  RecordEnd end() const { return end_; }

 private:
  ByteView stream_;
  std::size_t offset_;
  RecordEnd end_ = RecordEnd::kNone;
};

}  // namespace zarvane::legacy
