// RSAES-OAEP (RFC 8017, 7.1) on the component's key store.
#include <cstring>

#include "bignum/Declassify.h"
#include "host/core/Random.h"
#include "rsa/SchemeEncoding.h"
#include "rsa/SchemeKey.h"
#include "rsa/SchemeParameters.h"
#include "rsa/StandardSchemes.h"

namespace Rsa {

using namespace Schemes;
using Hash::THashKind;

namespace {

// Views the same characters as unsigned bytes without copying them.
const unsigned char* Bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Holds everything the parameters and the key fix before any encoding. labelDigest holds the
// label's hash, with hLen bytes in use.
struct OaepSetup {
  THashKind digest, mgf1;
  std::size_t hLen, maxMessage;
  unsigned char labelDigest[Hash::MaxDigestSize];
};

OaepSetup RequireOaepKey(TSchemeKey& key, const TOaepParameters& p) {
  RequireDigestKind(key, p.Digest);
  // Digest is checked before DigestSize reads it. MGF1 defaults to the main digest and is checked
  // on its own line next.
  OaepSetup s{p.Digest, p.Mgf1Digest.value_or(p.Digest), Hash::DigestSize(p.Digest), 0, {}};
  RequireDigestKind(key, s.mgf1);
  // For example, SHA-256 (hLen 32) on a 512-bit key (k 64) needs 66 bytes and is refused. A
  // 1024-bit key (k 128) allows 62-byte messages.
  if (key.Bytes() < 2 * s.hLen + 2)
    key.Fail<EInvalidKey>("Key too small for RSAES-OAEP with " + DigestTitle(p.Digest));
  // Cannot underflow: the check above has already refused any k below 2*hLen + 2.
  s.maxMessage = key.Bytes() - 2 * s.hLen - 2;
  Hash::Digest(p.Digest, p.Label.data(), p.Label.size(), s.labelDigest);
  return s;
}

}  // namespace

std::size_t OaepMaxMessage(TRSA& Key, const TOaepParameters& Parameters) {
  // Only the public key is required, as for OaepEncrypt.
  TSchemeKey key(Key, TSchemeKey::TUse::Public);
  return RequireOaepKey(key, Parameters).maxMessage;
}

std::string OaepEncrypt(TRSA& Key, const TOaepParameters& Parameters, std::string_view Message) {
  TSchemeKey key(Key, TSchemeKey::TUse::Public);
  const OaepSetup s = RequireOaepKey(key, Parameters);
  if (Message.size() > s.maxMessage)
    key.Fail<Sysutils::ERangeError>("Message too long for RSAES-OAEP with this key (at most " +
                                    std::to_string(s.maxMessage) + " bytes)");
  // Both buffers are sized for the largest key; only hLen and k bytes are used.
  unsigned char seed[Hash::MaxDigestSize], em[MaxEncodedBytes];
  // A fresh seed on each call is why two encryptions of one message differ.
  System::RandBytes(seed, s.hLen);
  EncodeOaep(s.digest, s.mgf1, s.labelDigest, Bytes(Message), Message.size(), seed, em, key.Bytes());
  std::string cipher(key.Bytes(), '\0');
  key.Public(em, reinterpret_cast<unsigned char*>(cipher.data()));
  // The seed and the encoded block both reveal the message, so they are wiped once the public
  // operation no longer needs them.
  System::WipeBytes(seed, sizeof seed);
  System::WipeBytes(em, sizeof em);
  return cipher;
}

System::TWipedString OaepDecrypt(TRSA& Key, const TOaepParameters& Parameters, std::string_view CipherText) {
  // One text for every failure, so callers cannot tell which check refused.
  static constexpr const char* Failure = "Decryption error";
  TSchemeKey key(Key, TSchemeKey::TUse::Private);
  const OaepSetup s = RequireOaepKey(key, Parameters);
  // Length and range are properties of the public cipher text; they fail the same way as the rest.
  if (CipherText.size() != key.Bytes() || !key.BelowModulusVarTime(Bytes(CipherText)))
    key.Fail<Sysutils::EConvertError>(Failure);

  unsigned char em[MaxEncodedBytes], message[MaxEncodedBytes];
  std::size_t size = 0;
  // em receives the k-byte block that DecodeOaep checks in constant time.
  key.Private(Bytes(CipherText), em);
  const bool valid = ConstantTime::Declassify(
                         DecodeOaep(s.digest, s.mgf1, s.labelDigest, em, key.Bytes(), message, size)) != 0;
  System::WipeBytes(em, sizeof em);
  if (!valid) {
    System::WipeBytes(message, sizeof message);
    key.Fail<Sysutils::EConvertError>(Failure);
  }
  // The length is what the caller receives; the bytes go straight into wiped storage on the heap.
  size = ConstantTime::Declassify(size);
  System::TWipedString plain;
  plain.reserve(key.Bytes());
  plain.assign(reinterpret_cast<const char*>(message), size);
  System::WipeBytes(message, sizeof message);
  return plain;
}

}  // namespace Rsa
