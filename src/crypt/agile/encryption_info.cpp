#include "crypt/agile/encryption_info.h"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/bytes.h"
#include "cfb/compound_format.h"
#include "crypt/agile/parameters.h"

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

// A field's bytes in fields, const or not.
template <class Fields>
auto valueOf(Fields& fields, Field field) {
  using View = std::span<std::conditional_t<std::is_const_v<Fields>, const std::uint8_t, std::uint8_t>>;
  switch (field) {
    case Field::kKeyDataSalt: return View(fields.keyDataSalt);
    case Field::kEncryptedHmacKey: return View(fields.encryptedHmacKey);
    case Field::kEncryptedHmacValue: return View(fields.encryptedHmacValue);
    case Field::kPasswordSalt: return View(fields.passwordSalt);
    case Field::kEncryptedVerifierHashInput: return View(fields.encryptedVerifierHashInput);
    case Field::kEncryptedVerifierHashValue: return View(fields.encryptedVerifierHashValue);
    case Field::kEncryptedKeyValue: return View(fields.encryptedKeyValue);
    case Field::kNone: break;
  }
  return View();
}

// The bytes of base64 text; false for a character outside the alphabet.
bool readBase64(ByteView text, std::span<std::uint8_t> out) {
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::uint32_t bits = 0;
  int count = 0;
  std::size_t produced = 0;
  for (const std::uint8_t c : text) {
    if (c == '=') break;
    const std::size_t value = kAlphabet.find(static_cast<char>(c));
    if (value == std::string_view::npos) return false;
    bits = bits << 6 | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      if (produced == out.size()) return false;
      out[produced++] = static_cast<std::uint8_t>(bits >> count);
    }
  }
  return produced == out.size();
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

Result<AgileEncryptionFields> readAgileEncryptionInfo(ByteView stream) {
  if (stream.size() != kAgileEncryptionInfoSize) {
    return fail("EncryptionInfo is " + std::to_string(stream.size()) + " bytes");
  }
  // The values first, from where the writer puts them; then the whole stream
  // written anew from them must be the stream read.
  AgileEncryptionFields fields{};
  std::size_t at = kVersionSize;
  for (const Piece& piece : kDescriptor) {
    at += piece.text.size();
    const std::size_t length = base64Length(sizeOf(piece.field));
    if (!readBase64(stream.subspan(at, length), valueOf(fields, piece.field))) {
      return fail("EncryptionInfo: a value is not base64 at byte " + std::to_string(at));
    }
    at += length;
  }
  const AgileEncryptionInfo expected = buildAgileEncryptionInfo(fields);
  const auto differs = std::mismatch(expected.begin(), expected.end(), stream.begin());
  if (differs.first != expected.end()) {
    return fail("EncryptionInfo differs at byte " + std::to_string(differs.first - expected.begin()));
  }
  return fields;
}

}  // namespace zarvane::crypt
