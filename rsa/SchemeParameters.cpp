// The standard schemes' parameter checks.
#include "rsa/SchemeParameters.h"

namespace Rsa::Schemes {

// Gives the digest's name for refusal messages; a value outside the four kinds falls out of the
// switch to the generic wording.
std::string DigestTitle(Hash::THashKind Digest) {
  switch (Digest) {
    case Hash::THashKind::Sha1:
      return "SHA-1";
    case Hash::THashKind::Sha256:
      return "SHA-256";
    case Hash::THashKind::Sha384:
      return "SHA-384";
    case Hash::THashKind::Sha512:
      return "SHA-512";
  }
  return "an unknown digest";
}

void RequireDigestKind(TSchemeKey& Key, Hash::THashKind Digest) {
  // Comparing as unsigned refuses every value above Sha512 through the key's Fail. This assumes
  // the valid kinds run from zero up to Sha512.
  if (unsigned(Digest) > unsigned(Hash::THashKind::Sha512))
    Key.Fail<Sysutils::ERangeError>("Digest not valid");
}

void RequireSignatureDigest(TSchemeKey& Key, Hash::THashKind Digest) {
  // The kind is checked first, so a value that is not a digest at all reports "Digest not valid"
  // before the SHA-1 test runs.
  RequireDigestKind(Key, Digest);
  if (Digest == Hash::THashKind::Sha1)
    Key.Fail<Sysutils::ERangeError>("SHA-1 is not accepted for signatures");
}

void RequireDigestLength(TSchemeKey& Key, Hash::THashKind Digest, std::size_t Size) {
  // Used only for caller-computed digests. For example, 20 bytes offered as SHA-256 (32) are
  // refused.
  if (Size != Hash::DigestSize(Digest)) Key.Fail<Sysutils::ERangeError>("Digest has incorrect length");
}

}  // namespace Rsa::Schemes
