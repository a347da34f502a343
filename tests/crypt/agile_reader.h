// A reader of files protected with Agile Encryption, for the tests: it parses
// EncryptionInfo's XML with pugixml, checks the password with the verifier and
// the package with the HMAC, and decrypts the package, segment by segment. The
// derivations it shares with the writer (agile_derive_key.h) are pinned by
// agile_known_answer_test.cpp against an independent writer's file.
#pragma once

#include <pugixml.hpp>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/error.h"
#include "cfb/compound_reader.h"
#include "crypt/agile/derive_key.h"
#include "crypt/agile/parameters.h"
#include "crypt/password.h"
#include "crypt/primitives.h"

namespace zarvane::crypt::test {

// Gathers six bits a character and takes a byte off the top once eight are there. For "TW", 19 and
// 22 give 19 * 64 + 22 = 1238 with 12 bits; 1238 >> 4 is 77, the letter M, and four bits stay for
// the next character. Bits already used remain above and are dropped by the cast to a byte. Fewer
// than eight bits left at the end are discarded.
inline Bytes fromBase64(std::string_view text) {
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  Bytes bytes;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    const std::size_t value = kAlphabet.find(c);
    // Whatever is outside the alphabet is skipped the same way, line breaks included, and is not
    // reported.
    if (value == std::string_view::npos) continue;  // padding
    bits = bits << 6 | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<std::uint8_t>(bits >> count));
    }
  }
  return bytes;
}

// Fits bytes to a fixed size without reporting a mismatch: shorter input is filled up with zeros,
// longer input is cut.
template <class Array>
Array toArray(const Bytes& bytes) {
  Array a{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), a.size()), a.begin());
  return a;
}

// EncryptionInfo as read: the version, and every attribute of keyData,
// dataIntegrity and the password's encryptedKey ("keyData.saltValue", ...),
// the binary ones decoded on demand.
struct AgileInfo {
  std::uint16_t major = 0, minor = 0;
  std::uint32_t reserved = 0;
  std::map<std::string, std::string> attributes;
  // Kept as read and not compared with anything here.
  std::string keyEncryptorUri;
  // An absent attribute gives empty Bytes, not an error, and toArray would make an all-zero salt
  // of them.
  Bytes binary(const std::string& name) const {
    const auto found = attributes.find(name);
    return found == attributes.end() ? Bytes{} : fromBase64(found->second);
  }
};

// Two 16-bit version numbers, 32 reserved bits, then the XML from byte 8 to the end of the stream.
inline Result<AgileInfo> parseAgileInfo(ByteView stream) {
  if (stream.size() < 8) return fail("EncryptionInfo too short");
  AgileInfo info;
  info.major = loadU16(stream.data());
  info.minor = loadU16(stream.data() + 2);
  info.reserved = loadU32(stream.data() + 4);
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer(stream.data() + 8, stream.size() - 8);
  if (!parsed) return fail(std::string("EncryptionInfo XML: ") + parsed.description());
  const pugi::xml_node encryption = document.child("encryption");
  // pugixml does not resolve namespaces: xmlns is an attribute like any other, and a prefix is
  // part of the name, hence "p:encryptedKey" below. If the element is missing, the null node's
  // attribute reads as an empty string and is refused here as well.
  if (std::string_view(encryption.attribute("xmlns").value()) !=
      "http://schemas.microsoft.com/office/2006/encryption") {
    return fail("EncryptionInfo XML: no encryption element in its namespace");
  }
  // Takes the first keyEncryptor. A missing step gives a null node whose children are null too, so
  // the chain needs no checks and the loop below reports the missing element.
  const pugi::xml_node keyEncryptor = encryption.child("keyEncryptors").child("keyEncryptor");
  info.keyEncryptorUri = keyEncryptor.attribute("uri").value();
  const std::pair<const char*, pugi::xml_node> elements[] = {
      {"keyData", encryption.child("keyData")},
      {"dataIntegrity", encryption.child("dataIntegrity")},
      {"encryptedKey", keyEncryptor.child("p:encryptedKey")},
  };
  for (const auto& [name, node] : elements) {
    if (!node) return fail(std::string("EncryptionInfo XML: no ") + name);
    for (const pugi::xml_attribute attribute : node.attributes()) {
      // The element's name goes in front because keyData and encryptedKey have attributes of the
      // same name, saltValue among them. The text is copied into the map, since pugixml's strings
      // end with the document when this function returns.
      info.attributes[std::string(name) + "." + attribute.name()] = attribute.value();
    }
  }
  return info;
}

// Removes no padding: the result is as long as the input, and callers cut it to the length they
// know. A wrong key is not noticed here either; it just yields other bytes.
inline Result<Bytes> decryptCbc(const Aes256Key& key, const AesIv& iv, ByteView encrypted) {
  auto cipher = AesCbc::create(key, AesCbc::Direction::kDecrypt);
  if (!cipher) return fail(cipher.error());
  Bytes plain(encrypted.size());
  if (auto done = cipher->run(iv, encrypted.data(), plain.data(), encrypted.size() / kAesBlockSize); !done) {
    return fail(done.error());
  }
  return plain;
}

// The keys the password gives for the password key encryptor's salt.
struct PasswordKeys {
  // The first two serve only to check the password; the third decrypts the package key.
  Aes256Key verifierInputKey, verifierHashKey, keyValueKey;
};

inline Result<PasswordKeys> passwordKeys(std::string_view password, const Salt& salt) {
  const auto units = passwordBytes(password);
  if (!units) return fail(units.error());
  // The costly step, with its many rounds, runs once, and the three keys are then made from its
  // one result.
  const auto hash = agilePasswordHash(*units, salt);
  if (!hash) return fail(hash.error());
  auto sha512 = Sha512::create();
  if (!sha512) return fail(sha512.error());
  return PasswordKeys{agileKey(*sha512, *hash, kVerifierInputBlockKey), agileKey(*sha512, *hash, kVerifierHashBlockKey),
                      agileKey(*sha512, *hash, kKeyValueBlockKey)};
}

// The package from the EncryptedPackage stream (its size field, then the
// segments), each segment decrypted under its own IV.
inline Result<Bytes> decryptPackage(ByteView stream, const Aes256Key& packageKey, const Salt& keyDataSalt) {
  if (stream.size() < 8) return fail("EncryptedPackage too short");
  const std::uint64_t size = loadU64(stream.data());
  const ByteView encrypted = stream.subspan(8);
  // The size may be smaller than the data because the last block is padded: a package of 10001
  // bytes has 10016 encrypted ones. A larger size is refused, or the resize at the end would make
  // up zeros.
  if (size > encrypted.size() || encrypted.size() % kAesBlockSize != 0) return fail("EncryptedPackage size field");
  auto sha512 = Sha512::create();
  if (!sha512) return fail(sha512.error());
  Bytes plain;
  // Each piece decrypts to its own length, so plain.size() is also the offset of the next segment.
  // With segments of 4096 bytes, 10016 encrypted bytes go in pieces of 4096, 4096 and 1824. The
  // segment number must keep step with them, as it determines the IV.
  for (std::uint32_t segment = 0; plain.size() < encrypted.size(); ++segment) {
    const ByteView piece =
        encrypted.subspan(plain.size(), std::min(kAgileSegmentSize, encrypted.size() - plain.size()));
    const auto decrypted = decryptCbc(packageKey, segmentIv(*sha512, keyDataSalt, segment), piece);
    if (!decrypted) return fail(decrypted.error());
    plain.insert(plain.end(), decrypted->begin(), decrypted->end());
  }
  // Cuts the last block's padding, which had to be decrypted with the rest.
  plain.resize(static_cast<std::size_t>(size));
  return plain;
}

// What a reader needs of a protected file, opened with the password.
struct AgileOpened {
  AgileInfo info;
  Bytes encryptedPackage;  // the whole stream
  Aes256Key packageKey;
  Bytes hmacKey;
  Bytes storedHmac;    // decrypted from encryptedHmacValue
  Bytes computedHmac;  // over encryptedPackage
  Bytes package;
};

// Errors: "password refused" when the verifier does not check; the HMAC is
// left to the caller to compare.
inline Result<AgileOpened> openAgile(ByteView file, std::string_view password) {
  auto compound = cfb::CompoundFile::open(file);
  if (!compound) return fail(compound.error());
  const auto infoStream = compound->readRootStream("EncryptionInfo");
  const auto packageStream = compound->readRootStream("EncryptedPackage");
  if (!infoStream || !packageStream) return fail("streams missing");
  auto info = parseAgileInfo(*infoStream);
  if (!info) return fail(info.error());
  // The empty members are filled step by step below. Any failure returns an error instead, so a
  // caller never sees a half-filled result.
  AgileOpened opened{*info, *packageStream, {}, {}, {}, {}, {}};

  const auto passwordSalt = toArray<Salt>(info->binary("encryptedKey.saltValue"));
  const auto keyDataSalt = toArray<Salt>(info->binary("keyData.saltValue"));
  const auto keys = passwordKeys(password, passwordSalt);
  if (!keys) return fail(keys.error());
  const auto verifierInput =
      decryptCbc(keys->verifierInputKey, passwordSalt, info->binary("encryptedKey.encryptedVerifierHashInput"));
  const auto verifierHash =
      decryptCbc(keys->verifierHashKey, passwordSalt, info->binary("encryptedKey.encryptedVerifierHashValue"));
  // This is a failure of the cipher, not of the password: a wrong password still decrypts without
  // error, and only the hash comparison below tells.
  if (!verifierInput || !verifierHash) return fail("verifier not decrypted");
  auto sha512 = Sha512::create();
  if (!sha512) return fail(sha512.error());
  const Sha512Digest expected = sha512OfShort(*sha512, {*verifierInput});
  // The size comes first because std::equal would read past the end of a shorter value. Bytes
  // after the digest are ignored.
  if (verifierHash->size() < expected.size() || !std::equal(expected.begin(), expected.end(), verifierHash->begin())) {
    return fail("password refused");
  }

  const auto keyValue = decryptCbc(keys->keyValueKey, passwordSalt, info->binary("encryptedKey.encryptedKeyValue"));
  if (!keyValue) return fail(keyValue.error());
  opened.packageKey = toArray<Aes256Key>(*keyValue);
  // Both integrity values are encrypted under the package key, each with its own IV, made from the
  // key data's salt and a block key. The password's salt has no part from here on.
  const auto hmacKey = decryptCbc(opened.packageKey, agileIv(*sha512, keyDataSalt, kHmacKeyBlockKey),
                                  info->binary("dataIntegrity.encryptedHmacKey"));
  const auto storedHmac = decryptCbc(opened.packageKey, agileIv(*sha512, keyDataSalt, kHmacValueBlockKey),
                                     info->binary("dataIntegrity.encryptedHmacValue"));
  if (!hmacKey || !storedHmac) return fail("integrity values not decrypted");
  opened.hmacKey = *hmacKey;
  opened.storedHmac = *storedHmac;
  auto hmac = Hmac::create(HashAlgorithm::kSha512, opened.hmacKey);
  if (!hmac) return fail(hmac.error());
  if (auto done = hmac->update(opened.encryptedPackage); !done) return fail(done.error());
  const auto computed = hmac->finish();
  if (!computed) return fail(computed.error());
  opened.computedHmac.assign(computed->view().begin(), computed->view().end());
  // Runs whether or not the two HMACs agree, so a test can look at both and at the package of an
  // altered file.
  const auto package = decryptPackage(opened.encryptedPackage, opened.packageKey, keyDataSalt);
  if (!package) return fail(package.error());
  opened.package = *package;
  return opened;
}

}  // namespace zarvane::crypt::test
