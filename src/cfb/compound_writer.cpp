#include "cfb/compound_writer.h"

namespace zarvane::cfb {

Bytes writeCompoundFile(const std::vector<CompoundStream>&) { return {}; }

}  // namespace zarvane::cfb
