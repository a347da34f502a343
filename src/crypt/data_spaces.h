// The "\x06DataSpaces" storage of an encrypted package (MS-OFFCRYPTO 2.1.4 to
// 2.1.9, 2.2): it tells a reader that the EncryptedPackage stream is the
// package transformed by the strong encryption transform. Four streams, the
// same bytes in every file: the data spaces' version, the map that assigns
// EncryptedPackage to the data space "StrongEncryptionDataSpace", that data
// space's definition (the one transform "StrongEncryptionTransform"), and the
// transform's description (its identifier and name, versions 1.0, no name of
// its own for the encryption). They are what the spreadsheet program writes
// beside its own Agile (and later Standard) files.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "base/bytes.h"

namespace zarvane::crypt {

struct DataSpaceStream {
  std::string_view path;  // from the root, storages joined by '/'
  Bytes bytes;
};

inline constexpr std::size_t kDataSpaceStreams = 4;

// The four streams, in the order the spreadsheet program's files hold them in
// their directory. Built once; safe to call from any thread.
std::span<const DataSpaceStream, kDataSpaceStreams> dataSpaceStreams();

}  // namespace zarvane::crypt
