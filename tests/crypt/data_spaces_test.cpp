// Our Agile files beside those the spreadsheet program saved itself
// (fixtures/crypt/office, read here through the read-back's compound walk;
// independent_readers.py reads both with olefile): the same entries in the same
// trees, the same data spaces byte for byte, and the same EncryptionInfo but
// for its salts and encrypted values.
#include "crypt/data_spaces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "cfb/compound_check.h"
#include "crypt/agile/encryption_info.h"
#include "crypt/encrypt_package.h"
#include "platform/fs.h"

namespace zarvane::crypt {
namespace {

struct Walked {
  std::vector<std::string> paths;  // every entry, in the walk's order
  std::map<std::string, Bytes> streams;
};

Result<Walked> walk(const Bytes& file) {
  auto opened = cfb::CompoundCheck::open(file.size(), [&](std::uint64_t offset, std::size_t size) -> Result<ByteView> {
    if (offset > file.size() || size > file.size() - offset) return fail("read past the end");
    return ByteView(file).subspan(static_cast<std::size_t>(offset), size);
  });
  if (!opened) return fail(opened.error());
  Walked out{opened->entryPaths(), {}};
  for (const std::string& path : out.paths) {
    if (path.ends_with('/')) continue;
    if (auto read = opened->readStream(path, appendTo(out.streams[path]), 4096); !read) return fail(read.error());
  }
  return out;
}

class SpreadsheetProgramFiles : public ::testing::Test {
 protected:
  static Walked walked(const std::string& name) {
    auto bytes = platform::readFile(std::string(ZARVANE_OFFICE_ENCRYPTED_DIR "/") + name);
    EXPECT_TRUE(bytes) << name;
    if (!bytes) return {};
    auto read = walk(*bytes);
    EXPECT_TRUE(read) << name << ": " << read.error().message();
    return read ? *read : Walked();
  }
};

TEST_F(SpreadsheetProgramFiles, HoldTheEntriesAndDataSpacesOfOurAgileFiles) {
  for (const std::size_t packageSize : {std::size_t{300}, std::size_t{10000}}) {
    const auto ours = encryptPackage(Bytes(packageSize, 7), Encryption::kAgile, "Kite847");
    ASSERT_TRUE(ours);
    const auto our = walk(*ours);
    ASSERT_TRUE(our) << our.error().message();
    EXPECT_EQ(our->paths, (std::vector<std::string>{("\x06"
                                                     "DataSpaces/"),
                                                    "EncryptionInfo", "EncryptedPackage",
                                                    ("\x06"
                                                     "DataSpaces/Version"),
                                                    ("\x06"
                                                     "DataSpaces/DataSpaceMap"),
                                                    ("\x06"
                                                     "DataSpaces/DataSpaceInfo/"),
                                                    ("\x06"
                                                     "DataSpaces/TransformInfo/"),
                                                    ("\x06"
                                                     "DataSpaces/DataSpaceInfo/StrongEncryptionDataSpace"),
                                                    ("\x06"
                                                     "DataSpaces/TransformInfo/StrongEncryptionTransform/"),
                                                    ("\x06"
                                                     "DataSpaces/TransformInfo/StrongEncryptionTransform/\x06"
                                                     "Primary")}));
    for (const char* name : {"60320-protected.xlsx", "protected_sha512.xlsx"}) {
      SCOPED_TRACE(name);
      const Walked theirs = walked(name);
      EXPECT_EQ(theirs.paths, our->paths);
      for (const DataSpaceStream& stream : dataSpaceStreams()) {
        EXPECT_EQ(theirs.streams.at(std::string(stream.path)), stream.bytes) << stream.path;
        EXPECT_EQ(our->streams.at(std::string(stream.path)), stream.bytes) << stream.path;
      }
    }
  }
}

TEST_F(SpreadsheetProgramFiles, WriteOurAgileEncryptionInfoButForItsValues) {
  // The reader takes the values from where we write them and fails unless the
  // whole stream written anew from them is the stream read: the version, the
  // reserved flags and every byte of the descriptor outside its salts and
  // encrypted values are ours.
  const Walked theirs = walked("protected_sha512.xlsx");
  const Bytes& info = theirs.streams.at("EncryptionInfo");
  const auto fields = readAgileEncryptionInfo(info);
  ASSERT_TRUE(fields) << fields.error().message();
  const AgileEncryptionInfo rebuilt = buildAgileEncryptionInfo(*fields);
  EXPECT_TRUE(std::equal(rebuilt.begin(), rebuilt.end(), info.begin(), info.end()));
}

}  // namespace
}  // namespace zarvane::crypt
