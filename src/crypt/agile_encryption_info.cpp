#include "crypt/agile_encryption_info.h"

#include <algorithm>
#include <string_view>

#include "base/bytes.h"
#include "cfb/compound_format.h"
#include "crypt/agile_parameters.h"

namespace zarvane::crypt {
namespace {

constexpr std::size_t kVersionSize = 8;  // major, minor, reserved

constexpr std::size_t base64Length(std::size_t bytes) { return (bytes + 2) / 3 * 4; }

// Standard base64 with padding, as xs:base64Binary takes it.
std::uint8_t* writeBase64(std::uint8_t* out, ByteView bytes) {
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    for (int k = 0; k < 4; ++k) *out++ = static_cast<std::uint8_t>(kAlphabet[(v >> (18 - 6 * k)) & 0x3F]);
  }
  if (const std::size_t left = bytes.size() - i; left > 0) {
    const std::uint32_t v = std::uint32_t{bytes[i]} << 16 | (left == 2 ? std::uint32_t{bytes[i + 1]} << 8 : 0);
    *out++ = static_cast<std::uint8_t>(kAlphabet[(v >> 18) & 0x3F]);
    *out++ = static_cast<std::uint8_t>(kAlphabet[(v >> 12) & 0x3F]);
    *out++ = left == 2 ? static_cast<std::uint8_t>(kAlphabet[(v >> 6) & 0x3F]) : '=';
    *out++ = '=';
  }
  return out;
}

enum class Field : std::uint8_t {
  kKeyDataSalt,
  kEncryptedHmacKey,
  kEncryptedHmacValue,
  kPasswordSalt,
  kEncryptedVerifierHashInput,
  kEncryptedVerifierHashValue,
  kEncryptedKeyValue,
  kNone,
};

ByteView valueOf(const AgileEncryptionFields& fields, Field field) {
  switch (field) {
    case Field::kKeyDataSalt: return fields.keyDataSalt;
    case Field::kEncryptedHmacKey: return fields.encryptedHmacKey;
    case Field::kEncryptedHmacValue: return fields.encryptedHmacValue;
    case Field::kPasswordSalt: return fields.passwordSalt;
    case Field::kEncryptedVerifierHashInput: return fields.encryptedVerifierHashInput;
    case Field::kEncryptedVerifierHashValue: return fields.encryptedVerifierHashValue;
    case Field::kEncryptedKeyValue: return fields.encryptedKeyValue;
    case Field::kNone: break;
  }
  return {};
}

constexpr std::size_t sizeOf(Field field) {
  switch (field) {
    case Field::kKeyDataSalt: return sizeof(AgileEncryptionFields::keyDataSalt);
    case Field::kEncryptedHmacKey: return sizeof(AgileEncryptionFields::encryptedHmacKey);
    case Field::kEncryptedHmacValue: return sizeof(AgileEncryptionFields::encryptedHmacValue);
    case Field::kPasswordSalt: return sizeof(AgileEncryptionFields::passwordSalt);
    case Field::kEncryptedVerifierHashInput: return sizeof(AgileEncryptionFields::encryptedVerifierHashInput);
    case Field::kEncryptedVerifierHashValue: return sizeof(AgileEncryptionFields::encryptedVerifierHashValue);
    case Field::kEncryptedKeyValue: return sizeof(AgileEncryptionFields::encryptedKeyValue);
    case Field::kNone: break;
  }
  return 0;
}

// The descriptor as text pieces, each followed by a field's base64 form.
struct Piece {
  std::string_view text;
  Field field;
};

// The parameters below are those of agile_parameters.h and primitives.h.
static_assert(kAgileSpinCount == 100000 && sizeof(Salt) == 16 && sizeof(Aes256Key) == 32 &&
              sizeof(Sha512Digest) == 64 && kAesBlockSize == 16);
constexpr Piece kDescriptor[] = {
    {"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
     "<encryption xmlns=\"http://schemas.microsoft.com/office/2006/encryption\""
     " xmlns:p=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\""
     " xmlns:c=\"http://schemas.microsoft.com/office/2006/keyEncryptor/certificate\">"
     "<keyData saltSize=\"16\" blockSize=\"16\" keyBits=\"256\" hashSize=\"64\" cipherAlgorithm=\"AES\""
     " cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"SHA512\" saltValue=\"",
     Field::kKeyDataSalt},
    {"\"/><dataIntegrity encryptedHmacKey=\"", Field::kEncryptedHmacKey},
    {"\" encryptedHmacValue=\"", Field::kEncryptedHmacValue},
    {"\"/><keyEncryptors><keyEncryptor uri=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\">"
     "<p:encryptedKey spinCount=\"100000\" saltSize=\"16\" blockSize=\"16\" keyBits=\"256\" hashSize=\"64\""
     " cipherAlgorithm=\"AES\" cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"SHA512\" saltValue=\"",
     Field::kPasswordSalt},
    {"\" encryptedVerifierHashInput=\"", Field::kEncryptedVerifierHashInput},
    {"\" encryptedVerifierHashValue=\"", Field::kEncryptedVerifierHashValue},
    {"\" encryptedKeyValue=\"", Field::kEncryptedKeyValue},
    {"\"/></keyEncryptor></keyEncryptors></encryption>", Field::kNone},
};

constexpr std::size_t descriptorSize() {
  std::size_t size = 0;
  for (const Piece& piece : kDescriptor) size += piece.text.size() + base64Length(sizeOf(piece.field));
  return size;
}
static_assert(kVersionSize + descriptorSize() == kAgileEncryptionInfoSize);
static_assert(kAgileEncryptionInfoSize < cfb::format::kMiniStreamCutoff);

}  // namespace

AgileEncryptionInfo buildAgileEncryptionInfo(const AgileEncryptionFields& fields) {
  AgileEncryptionInfo info{};
  std::uint8_t* p = info.data();
  storeU16(p + 0, 4);  // version 4.4
  storeU16(p + 2, 4);
  storeU32(p + 4, 0x40);
  p += kVersionSize;
  for (const Piece& piece : kDescriptor) {
    p = std::copy(piece.text.begin(), piece.text.end(), p);
    p = writeBase64(p, valueOf(fields, piece.field));
  }
  return info;
}

}  // namespace zarvane::crypt
