#include "crypt/encrypt_package.h"

#include <utility>

#include "crypt/agile/encryptor.h"
#include "crypt/standard/encryptor.h"

namespace zarvane::crypt {

PackageEncryptor::PackageEncryptor(std::unique_ptr<Engine> engine) : engine_(std::move(engine)) {}
PackageEncryptor::PackageEncryptor(PackageEncryptor&&) noexcept = default;
PackageEncryptor& PackageEncryptor::operator=(PackageEncryptor&&) noexcept = default;
PackageEncryptor::~PackageEncryptor() = default;

Result<PackageEncryptor> PackageEncryptor::start(std::uint64_t packageSize, const OutputKey& key, ByteSink sink) {
  auto engine = std::holds_alternative<AgileFileKey>(key)
                    ? startAgileEncryptor(packageSize, std::get<AgileFileKey>(key), std::move(sink))
                    : startStandardEncryptor(packageSize, std::get<FileKey>(key), std::move(sink));
  if (!engine) return fail(std::move(engine.error()));
  return PackageEncryptor(std::move(*engine));
}

Status PackageEncryptor::write(ByteView piece) { return engine_->write(piece); }

Status PackageEncryptor::finish() { return engine_->finish(); }

std::uint64_t PackageEncryptor::fileSize(Encryption encryption, std::uint64_t packageSize) {
  return encryption == Encryption::kAgile ? agileFileSize(packageSize) : standardFileSize(packageSize);
}

Result<Bytes> encryptPackage(ByteView package, Encryption encryption, std::string_view password) {
  const auto key = makeOutputKey(encryption, password);
  if (!key) return fail(key.error());
  Bytes file;
  file.reserve(static_cast<std::size_t>(PackageEncryptor::fileSize(encryption, package.size())));
  auto encryptor = PackageEncryptor::start(package.size(), *key, appendTo(file));
  if (!encryptor) return fail(encryptor.error());
  if (auto written = encryptor->write(package); !written) return fail(written.error());
  if (auto finished = encryptor->finish(); !finished) return fail(finished.error());
  return file;
}

}  // namespace zarvane::crypt
