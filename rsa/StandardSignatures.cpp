// RSASSA-PKCS1-v1_5 and RSASSA-PSS (RFC 8017, 8.1 and 8.2) on the component's key store.
#include <cstdint>
#include <cstring>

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

// A signature that verifies at all: exactly k bytes and below n.
bool SignatureInRange(TSchemeKey& key, std::string_view signature) {
  // The size test runs first, so BelowModulusVarTime reads exactly k bytes. Both tests look only
  // at the signature itself.
  return signature.size() == key.Bytes() && key.BelowModulusVarTime(Bytes(signature));
}

// ---- PKCS #1 v1.5 ----

void RequirePkcs1v15Key(TSchemeKey& key, THashKind digest) {
  // SHA-1 and unknown kinds are refused before Pkcs1v15MinimumBytes is asked about them.
  RequireSignatureDigest(key, digest);
  if (key.Bytes() < Pkcs1v15MinimumBytes(digest))
    key.Fail<EInvalidKey>("Key too small for RSASSA-PKCS1-v1_5 with " + DigestTitle(digest));
}

// The encoded block fills k bytes of em and is raised to d by key.Private. The result is always k
// bytes.
std::string Pkcs1v15SignWith(TSchemeKey& key, THashKind digest, const unsigned char* messageDigest) {
  unsigned char em[MaxEncodedBytes];
  EncodePkcs1v15(digest, messageDigest, em, key.Bytes());
  std::string signature(key.Bytes(), '\0');
  key.Private(em, reinterpret_cast<unsigned char*>(signature.data()));
  return signature;
}

bool Pkcs1v15VerifyWith(TSchemeKey& key, THashKind digest, const unsigned char* messageDigest,
                        std::string_view signature) {
  // An out-of-range signature is a false result, not an exception.
  if (!SignatureInRange(key, signature)) return false;
  unsigned char recovered[MaxEncodedBytes], expected[MaxEncodedBytes];
  key.Public(Bytes(signature), recovered);
  EncodePkcs1v15(digest, messageDigest, expected, key.Bytes());
  // The whole recovered block must equal the expected one. Any other encoding of the same digest
  // fails here.
  return EqualMask(recovered, expected, key.Bytes()) != 0;
}

// ---- PSS ----

struct PssSetup {
  THashKind digest, mgf1;
  // emBits is one below the modulus's bit length; emBytes is emBits rounded up to whole bytes.
  std::size_t emBits, emBytes;
  long salt;  // bytes, or -1 for any (verification)
};

PssSetup RequirePssKey(TSchemeKey& key, const TPssParameters& p, bool verifying) {
  // SaltLength resolves as follows: 0 or more is used as given, and PssSaltDigestLength becomes
  // hLen (32 for SHA-256). PssSaltAuto becomes -1 only when verifying, and any other negative
  // value is refused.
  RequireSignatureDigest(key, p.Digest);
  const THashKind mgf1 = p.Mgf1Digest.value_or(p.Digest);
  RequireDigestKind(key, mgf1);
  const std::size_t hLen = Hash::DigestSize(p.Digest);
  long salt;
  if (p.SaltLength >= 0)
    salt = p.SaltLength;
  else if (p.SaltLength == PssSaltDigestLength)
    salt = long(hLen);
  else if (p.SaltLength == PssSaltAuto && verifying)
    salt = -1;
  else
    key.Fail<Sysutils::ERangeError>(
        verifying ? "Salt length not valid" : "Salt length not valid (any length is for verification only)");
  // Keeping EM one bit shorter than n makes the encoded value always below the modulus.
  const std::size_t emBits = key.ModulusBits() - 1;
  // For example, a 1024-bit modulus gives emBits 1023 and emBytes 128, equal to k. A 1025-bit
  // modulus gives emBits 1024 and emBytes 128, with k 129.
  const std::size_t emBytes = (emBits + 7) / 8;
  // Summed in 64 bits, so a huge salt cannot wrap the total. With -1 (any length) only hLen + 2 is
  // required.
  const std::uint64_t needed = std::uint64_t(hLen) + std::uint64_t(salt < 0 ? 0 : salt) + 2;
  // For example, SHA-512 (64) with a 64-byte salt needs 130 bytes and is refused on a 1024-bit key
  // (128).
  if (emBytes < needed) {
    std::string message = "Key too small for RSASSA-PSS with " + DigestTitle(p.Digest);
    if (salt >= 0) message += " and a " + std::to_string(salt) + "-byte salt";
    key.Fail<EInvalidKey>(message);
  }
  return {p.Digest, mgf1, emBits, emBytes, salt};
}

std::string PssSignWith(TSchemeKey& key, const PssSetup& s, const unsigned char* messageDigest) {
  const std::size_t k = key.Bytes();
  unsigned char salt[MaxEncodedBytes], block[MaxEncodedBytes];
  // s.salt is never negative here, because signing refuses PssSaltAuto in RequirePssKey.
  System::RandBytes(salt, std::size_t(s.salt));
  // EM fills the block's low emBytes bytes; a modulus of 8(k-1)+1 bits leaves the top byte zero.
  std::memset(block, 0, k - s.emBytes);
  EncodePss(s.digest, s.mgf1, messageDigest, salt, std::size_t(s.salt), block + (k - s.emBytes), s.emBytes,
            s.emBits);
  std::string signature(k, '\0');
  // The zero prefix written above keeps the block's top byte as the modulus requires.
  key.Private(block, reinterpret_cast<unsigned char*>(signature.data()));
  return signature;
}

bool PssVerifyWith(TSchemeKey& key, const PssSetup& s, const unsigned char* messageDigest,
                   std::string_view signature) {
  if (!SignatureInRange(key, signature)) return false;
  const std::size_t k = key.Bytes();
  unsigned char block[MaxEncodedBytes];
  key.Public(Bytes(signature), block);
  // When k exceeds emBytes, the extra leading byte must be zero for a valid encoding.
  if (k > s.emBytes && block[0] != 0) return false;
  // A salt of -1 is passed through as accepting any length.
  return VerifyPssVarTime(s.digest, s.mgf1, messageDigest, block + (k - s.emBytes), s.emBytes, s.emBits,
                          s.salt);
}

// The temporary lives until the end of the full expression that creates it, so bytes stays valid
// for the call it is passed to.
struct MessageDigest {
  unsigned char bytes[Hash::MaxDigestSize];
  MessageDigest(THashKind digest, std::string_view message) {
    Hash::Digest(digest, message.data(), message.size(), bytes);
  }
};

}  // namespace

std::string Pkcs1v15Sign(TRSA& Key, THashKind Digest, std::string_view Message) {
  TSchemeKey key(Key, TSchemeKey::TUse::Private);
  // Parameters are refused before the message is hashed.
  RequirePkcs1v15Key(key, Digest);
  return Pkcs1v15SignWith(key, Digest, MessageDigest(Digest, Message).bytes);
}

std::string Pkcs1v15SignDigest(TRSA& Key, THashKind Digest, std::string_view Digested) {
  TSchemeKey key(Key, TSchemeKey::TUse::Private);
  RequirePkcs1v15Key(key, Digest);
  // The key and digest refusals come before the length check, so a wrong key is reported first.
  RequireDigestLength(key, Digest, Digested.size());
  return Pkcs1v15SignWith(key, Digest, Bytes(Digested));
}

bool Pkcs1v15Verify(TRSA& Key, THashKind Digest, std::string_view Message, std::string_view Signature) {
  TSchemeKey key(Key, TSchemeKey::TUse::Public);
  RequirePkcs1v15Key(key, Digest);
  // Refused parameters still throw; only a bad signature gives false.
  return Pkcs1v15VerifyWith(key, Digest, MessageDigest(Digest, Message).bytes, Signature);
}

bool Pkcs1v15VerifyDigest(TRSA& Key, THashKind Digest, std::string_view Digested,
                          std::string_view Signature) {
  TSchemeKey key(Key, TSchemeKey::TUse::Public);
  RequirePkcs1v15Key(key, Digest);
  RequireDigestLength(key, Digest, Digested.size());
  return Pkcs1v15VerifyWith(key, Digest, Bytes(Digested), Signature);
}

std::string PssSign(TRSA& Key, const TPssParameters& Parameters, std::string_view Message) {
  TSchemeKey key(Key, TSchemeKey::TUse::Private);
  // false: signing refuses PssSaltAuto, since a salt length must be chosen.
  const PssSetup setup = RequirePssKey(key, Parameters, false);
  return PssSignWith(key, setup, MessageDigest(setup.digest, Message).bytes);
}

std::string PssSignDigest(TRSA& Key, const TPssParameters& Parameters, std::string_view Digested) {
  TSchemeKey key(Key, TSchemeKey::TUse::Private);
  const PssSetup setup = RequirePssKey(key, Parameters, false);
  // setup.digest is the digest already checked by RequirePssKey.
  RequireDigestLength(key, setup.digest, Digested.size());
  return PssSignWith(key, setup, Bytes(Digested));
}

bool PssVerify(TRSA& Key, const TPssParameters& Parameters, std::string_view Message,
               std::string_view Signature) {
  TSchemeKey key(Key, TSchemeKey::TUse::Public);
  // true: PssSaltAuto is allowed and becomes a salt of -1.
  const PssSetup setup = RequirePssKey(key, Parameters, true);
  return PssVerifyWith(key, setup, MessageDigest(setup.digest, Message).bytes, Signature);
}

bool PssVerifyDigest(TRSA& Key, const TPssParameters& Parameters, std::string_view Digested,
                     std::string_view Signature) {
  TSchemeKey key(Key, TSchemeKey::TUse::Public);
  const PssSetup setup = RequirePssKey(key, Parameters, true);
  // A wrong digest length is an exception here, not a false result.
  RequireDigestLength(key, setup.digest, Digested.size());
  return PssVerifyWith(key, setup, Bytes(Digested), Signature);
}

}  // namespace Rsa
