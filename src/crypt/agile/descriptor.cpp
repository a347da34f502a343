#include "crypt/agile/descriptor.h"

#include <pugixml.hpp>

#include <array>
#include <charconv>
#include <string>
#include <string_view>

#include "crypt/standard/parameters.h"

namespace zarvane::crypt {
namespace {

constexpr std::size_t kVersionSize = 8;  // major, minor, reserved
constexpr std::string_view kPasswordEncryptor = "http://schemas.microsoft.com/office/2006/keyEncryptor/password";

// The element's name without its namespace prefix, whichever the writer chose.
std::string_view localName(const pugi::xml_node& node) {
  const std::string_view name = node.name();
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node child(const pugi::xml_node& parent, std::string_view name) {
  for (const pugi::xml_node node : parent.children()) {
    if (node.type() == pugi::node_element && localName(node) == name) return node;
  }
  return {};
}

// xs:base64Binary: the alphabet with padding, white space allowed between.
std::optional<Bytes> base64(std::string_view text) {
  constexpr auto kValues = [] {
    std::array<std::int8_t, 256> values{};
    values.fill(-1);
    constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
      values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    }
    return values;
  }();
  Bytes out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t group = 0;
  int sextets = 0;
  int padding = 0;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const std::int8_t value = kValues[static_cast<unsigned char>(c)];
    if (value < 0 || padding > 0) return std::nullopt;
    group = group << 6 | static_cast<std::uint32_t>(value);
    if (++sextets == 4) {
      out.insert(out.end(), {static_cast<std::uint8_t>(group >> 16), static_cast<std::uint8_t>(group >> 8),
                             static_cast<std::uint8_t>(group)});
      group = 0;
      sextets = 0;
    }
  }
  // A last group of two or three characters carries one or two bytes; its
  // padding, where there is any, fills it to four.
  if (sextets == 1 || (padding > 0 && sextets + padding != 4)) return std::nullopt;
  if (sextets >= 2) out.push_back(static_cast<std::uint8_t>(group >> (6 * sextets - 8)));
  if (sextets == 3) out.push_back(static_cast<std::uint8_t>(group >> 2));
  return out;
}

// What the reading found missing or not readable, for the failure.
std::unexpected<Error> notRead(std::string_view what) {
  return fail("EncryptionInfo: " + std::string(what), ErrorKind::kContent);
}

std::optional<std::uint32_t> number(const pugi::xml_node& node, const char* name) {
  const std::string_view text = node.attribute(name).value();
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<HashAlgorithm> hashNamed(std::string_view name) {
  if (name == "SHA1") return HashAlgorithm::kSha1;
  if (name == "SHA256") return HashAlgorithm::kSha256;
  if (name == "SHA384") return HashAlgorithm::kSha384;
  if (name == "SHA512") return HashAlgorithm::kSha512;
  return std::nullopt;
}

// The cipher parameters that keyData and the password's encryptedKey share.
Result<AgileCipher> readCipher(const pugi::xml_node& node, std::string_view element) {
  const std::string what(element);
  if (std::string_view(node.attribute("cipherAlgorithm").value()) != "AES" ||
      std::string_view(node.attribute("cipherChaining").value()) != "ChainingModeCBC" ||
      number(node, "blockSize") != 16) {
    return notRead(what + ": a cipher other than AES in CBC mode");
  }
  AgileCipher cipher;
  const auto hash = hashNamed(node.attribute("hashAlgorithm").value());
  if (!hash || number(node, "hashSize") != digestSize(*hash)) {
    return notRead(what + ": a hash other than SHA-1 or SHA-2");
  }
  cipher.hash = *hash;
  const auto keyBits = number(node, "keyBits");
  if (!keyBits || *keyBits % 8 != 0 || !isAesKeyLength(*keyBits / 8)) return notRead(what + ": an AES key size");
  cipher.keyBytes = *keyBits / 8;
  auto salt = base64(node.attribute("saltValue").value());
  if (!salt || salt->empty() || number(node, "saltSize") != salt->size()) return notRead(what + ": the salt");
  cipher.salt = std::move(*salt);
  return cipher;
}

// An encrypted value: whole blocks, at least `least` bytes.
std::optional<Bytes> encryptedValue(const pugi::xml_node& node, const char* name, std::size_t least) {
  auto value = base64(node.attribute(name).value());
  if (!value || value->size() < least || value->size() % kAesBlockSize != 0) return std::nullopt;
  return value;
}

}  // namespace

Result<AgileDescriptor> readAgileDescriptor(ByteView encryptionInfo) {
  if (encryptionInfo.size() < kVersionSize || encryptionInfo.size() > kVersionSize + kMaxAgileDescriptorSize) {
    return notRead("the descriptor's size");
  }
  pugi::xml_document document;
  const ByteView xml = encryptionInfo.subspan(kVersionSize);
  if (!document.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8)) {
    return notRead("the descriptor is not well-formed XML");
  }
  const pugi::xml_node encryption = child(document, "encryption");
  const pugi::xml_node keyData = child(encryption, "keyData");
  pugi::xml_node encryptedKey;
  for (const pugi::xml_node node : child(encryption, "keyEncryptors").children()) {
    if (localName(node) == "keyEncryptor" && std::string_view(node.attribute("uri").value()) == kPasswordEncryptor) {
      encryptedKey = child(node, "encryptedKey");
    }
  }
  if (!keyData || !encryptedKey) return notRead("no key data or no password key encryptor");

  AgileDescriptor descriptor;
  auto cipher = readCipher(keyData, "keyData");
  if (!cipher) return fail(cipher.error());
  descriptor.keyData = std::move(*cipher);
  cipher = readCipher(encryptedKey, "encryptedKey");
  if (!cipher) return fail(cipher.error());
  descriptor.passwordKey = std::move(*cipher);
  const auto spinCount = number(encryptedKey, "spinCount");
  if (!spinCount || *spinCount > kMaxAgileSpinCount) return notRead("encryptedKey: the spin count");
  descriptor.spinCount = *spinCount;

  auto input = encryptedValue(encryptedKey, "encryptedVerifierHashInput", descriptor.passwordKey.salt.size());
  auto hash = encryptedValue(encryptedKey, "encryptedVerifierHashValue", digestSize(descriptor.passwordKey.hash));
  auto keyValue = encryptedValue(encryptedKey, "encryptedKeyValue", descriptor.keyData.keyBytes);
  if (!input || !hash || !keyValue) return notRead("encryptedKey: an encrypted value");
  descriptor.encryptedVerifierHashInput = std::move(*input);
  descriptor.encryptedVerifierHashValue = std::move(*hash);
  descriptor.encryptedKeyValue = std::move(*keyValue);

  if (const pugi::xml_node integrity = child(encryption, "dataIntegrity")) {
    const std::size_t hmacSize = digestSize(descriptor.keyData.hash);
    auto hmacKey = encryptedValue(integrity, "encryptedHmacKey", hmacSize);
    auto hmacValue = encryptedValue(integrity, "encryptedHmacValue", hmacSize);
    if (!hmacKey || !hmacValue) return notRead("dataIntegrity: an encrypted value");
    descriptor.integrity = AgileDescriptor::Integrity{std::move(*hmacKey), std::move(*hmacValue)};
  }
  return descriptor;
}

}  // namespace zarvane::crypt
