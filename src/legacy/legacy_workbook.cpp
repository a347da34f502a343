/*
 * Opens a legacy workbook from a compound file and reads its sheets on demand. openLegacyWorkbook
 * takes out the workbook stream and walks its records up to the first EOF, collecting formats,
 * shared strings, the code page and where each sheet starts. WorkbookImpl then owns the stream and
 * these globals, and parses a sheet when it is first asked for. All sheets are read with the same
 * budget and add to the same list of diagnostics.
 */
#include "legacy/legacy_workbook.h"

#include <algorithm>
#include <optional>

#include "base/ascii.h"
#include "cfb/compound_reader.h"
#include "legacy/biff_string.h"
#include "legacy/record_reader.h"
#include "legacy/sheet_reader.h"
#include "platform/fs.h"

namespace zarvane::legacy {

namespace {

constexpr std::uint16_t kBiff5Version = 0x0500;

// One BOUNDSHEET entry. The offset counts from the start of the workbook stream and is stored as
// found; sizeHint is filled in once all sheets are known.
struct SheetInfo {
  std::string name;
  std::uint32_t offset;
  std::size_t sizeHint = 0;  // bytes up to the next sheet's start or the stream's end
};

class WorkbookImpl final : public LegacyWorkbook {
 public:
  // sheets_ takes its size from infos_, since the parameter is moved from by then. This relies on
  // infos_ being declared before sheets_.
  WorkbookImpl(cfb::TakenStream stream, WorkbookGlobals globals, std::vector<SheetInfo> sheets)
      : stream_(std::move(stream)), globals_(std::move(globals)), infos_(std::move(sheets)), sheets_(infos_.size()) {
    // Sound files read each substream once; a stream whose sheets overlap may
    // read it twice over, and no more.
    budget_.recordBytes = 2 * stream_.size + 65536;
    budget_.linkRows = std::size_t{1} << 20;
  }

  std::size_t sheetCount() const override { return infos_.size(); }

  // An empty slot means the sheet has not been read. The slots are never resized and each sheet
  // lives on the heap, so the returned reference holds as long as the workbook does.
  const Sheet& sheet(std::size_t index) override {
    std::unique_ptr<LoadedSheet>& sheet = sheets_[index];
    if (!sheet) {
      const SheetInfo& info = infos_[index];
      // The name can be moved out because a sheet is read only once.
      sheet = readSheet(std::move(infos_[index].name), stream_.bytes(), info.offset, info.sizeHint, globals_, budget_,
                        diagnostics_);
      // Sheets keep copies of their texts: once all are read, the stream, as
      // large as the file, goes before the caller builds anything from them.
      if (++sheetsRead_ == sheets_.size()) stream_ = cfb::TakenStream();
    }
    return *sheet;
  }

  void releaseRowsBefore(std::size_t sheetIndex, std::uint16_t row) override {
    if (sheetIndex < sheets_.size() && sheets_[sheetIndex]) sheets_[sheetIndex]->releaseRowsBefore(row);
  }

  const std::vector<std::string>& diagnostics() const override { return diagnostics_; }

 private:
  cfb::TakenStream stream_;  // the workbook stream, in the file's own buffer where it can be
  WorkbookGlobals globals_;
  std::vector<SheetInfo> infos_;
  std::vector<std::unique_ptr<LoadedSheet>> sheets_;
  std::size_t sheetsRead_ = 0;
  std::vector<std::string> diagnostics_;
  ReadBudget budget_;
};

// The workbook stream by name: "Workbook" for BIFF8, "Book" for BIFF5. Names in
// a compound file compare without regard to case.
std::optional<std::string> findWorkbookStream(const cfb::CompoundFile& file, bool& namedBook) {
  const std::vector<std::string> names = file.rootStreamNames();
  // The wanted names form the outer loop, so "workbook" wins over "book" whatever their order in
  // the file.
  for (const char* wanted : {"workbook", "book"}) {
    for (const std::string& name : names) {
      if (equalsIgnoringAsciiCase(name, wanted)) {
        namedBook = std::string_view(wanted) == "book";
        return name;
      }
    }
  }
  return std::nullopt;
}

std::string formatString(const Record& record, const WorkbookGlobals& globals) {
  if (globals.biff5) return readByteString(record.body, 2, true, globals.codePage).text;
  return readUnicodeString(record.body, 2, false).text;
}

}  // namespace

Result<std::unique_ptr<LegacyWorkbook>> openLegacyWorkbook(std::string_view path) {
  Result<Bytes> file = platform::readFile(path);
  if (!file) return fail(file.error());
  return openLegacyWorkbook(std::move(*file));
}

Result<std::unique_ptr<LegacyWorkbook>> openLegacyWorkbook(Bytes file) {
  Result<cfb::CompoundFile> compound = cfb::CompoundFile::open(std::move(file));
  if (!compound) return fail(compound.error().message(), ErrorKind::kContent);
  bool namedBook = false;
  const std::optional<std::string> streamName = findWorkbookStream(*compound, namedBook);
  if (!streamName) return fail("no workbook stream in the file (not an Excel 97-2003 workbook)", ErrorKind::kContent);
  cfb::TakenStream taken = std::move(*compound).takeRootStream(*streamName).value_or(cfb::TakenStream());
  const ByteView stream = taken.bytes();

  WorkbookGlobals globals;
  globals.biff5 = namedBook;
  std::vector<SheetInfo> sheets;
  // These views point into the stream's buffer, so they must be decoded before the stream is given
  // up.
  std::vector<ByteView> sstBodies;
  bool inSst = false;
  RecordReader reader(stream, 0);
  Record record;
  bool first = true;
  while (reader.next(record)) {
    // The version in a leading BOF overrides the guess from the stream name: a "Book" stream whose
    // BOF does not say 0x0500 is read as BIFF8.
    if (first && record.id == record::kBof && record.body.size() >= 2) {
      globals.biff5 = loadU16(record.body.data()) == kBiff5Version;
    }
    first = false;
    // A CONTINUE belongs to the record before it. Without this reset, one that extends a later
    // record would be added to the shared strings.
    if (inSst && record.id != record::kContinue) inSst = false;
    // The first EOF closes the globals; the sheets' own records come after it and are left to
    // sheet().
    if (record.id == record::kEof) break;
    const ByteView body = record.body;
    switch (record.id) {
      case record::kFilePass:
        return fail("the workbook is protected with a password to open and cannot be read", ErrorKind::kContent);
      case record::kBoundSheet:
        // The name starts at byte 6, after the 4-byte offset and two bytes that are not used here.
        if (body.size() >= 6) {
          const BodyString name =
              globals.biff5 ? readByteString(body, 6, true, globals.codePage) : readUnicodeString(body, 6, true);
          sheets.push_back({name.text, loadU32(body.data())});
        }
        break;
      case record::kSst:
        sstBodies.clear();
        sstBodies.push_back(body);
        inSst = true;
        break;
      case record::kContinue:
        if (inSst) sstBodies.push_back(body);
        break;
      case record::kXf:
        if (body.size() >= 4) globals.formats.addXf(loadU16(body.data() + 2));
        break;
      case record::kFormat:
        if (body.size() >= 2) globals.formats.addFormat(loadU16(body.data()), formatString(record, globals));
        break;
      case record::kDateMode:
        if (body.size() >= 2)
          globals.formats.setDateSystem(loadU16(body.data()) == 1 ? DateSystem::k1904 : DateSystem::k1900);
        break;
      case record::kCodePage:
        // Applies to the byte strings decoded from here on; names and formats already read keep
        // their text.
        if (body.size() >= 2) globals.codePage = CodePage(loadU16(body.data()));
        break;
      default: break;
    }
  }
  // Decoded only after the walk, because a string may run on from one body into the next CONTINUE.
  if (!globals.biff5) globals.sharedStrings = readSharedStrings(sstBodies);
  globals.formats.seal();
  // Sheets need not lie in the stream in BOUNDSHEET order, so the starts are sorted apart from the
  // list.
  std::vector<std::size_t> starts;
  starts.reserve(sheets.size());
  for (const SheetInfo& sheet : sheets) starts.push_back(sheet.offset);
  std::sort(starts.begin(), starts.end());
  for (SheetInfo& sheet : sheets) {
    // Finds the next larger start, so sheets sharing an offset get the same hint. Offsets 5000,
    // 2000 and 9000 in a stream of 12000 bytes give hints of 4000, 3000 and 3000.
    const auto next = std::upper_bound(starts.begin(), starts.end(), std::size_t{sheet.offset});
    // Both ends are held within the stream, so an offset past its end gives a hint of 0.
    const std::size_t start = std::min<std::size_t>(sheet.offset, stream.size());
    const std::size_t end = next == starts.end() ? stream.size() : std::min(*next, stream.size());
    sheet.sizeHint = end > start ? end - start : 0;
  }
  return std::unique_ptr<LegacyWorkbook>(new WorkbookImpl(std::move(taken), std::move(globals), std::move(sheets)));
}

}  // namespace zarvane::legacy
