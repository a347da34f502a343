#include "cfb/compound_reader.h"

namespace zarvane::cfb {

struct CompoundFile::Impl {};

CompoundFile::CompoundFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CompoundFile::CompoundFile(CompoundFile&&) noexcept = default;
CompoundFile& CompoundFile::operator=(CompoundFile&&) noexcept = default;
CompoundFile::~CompoundFile() = default;

Result<CompoundFile> CompoundFile::open(ByteView) { return fail("not an excel file"); }
std::vector<std::string> CompoundFile::rootStreamNames() const { return {}; }
std::optional<Bytes> CompoundFile::readRootStream(std::string_view) const { return std::nullopt; }

}  // namespace zarvane::cfb
