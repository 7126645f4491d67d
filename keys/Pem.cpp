#include "keys/Pem.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>

#include <memory>
#include <vector>

#include "keys/DerScan.h"
#include "keys/KeyError.h"
#include "keys/KeyFormats.h"
#include "keys/OpenSslKey.h"
#include "keys/PemShape.h"

namespace Qarvex::Keys {

namespace {

using Internal::EncodeKey;
using Internal::FailWithOpenSslReason;
using Internal::RsaKeyFromParams;

Bn NewBn() {
  Bn bn(BN_secure_new());
  if (!bn) FailWithOpenSslReason("out of memory");
  return bn;
}

constexpr int ImageBytes = int(4 * Rsa::BigNumDigits);

// The little-endian bytes of a key store number, and back.
void ImageToBytes(const Rsa::BigNum& x, unsigned char* image) {
  for (unsigned i = 0; i < Rsa::BigNumDigits; ++i)
    for (unsigned b = 0; b < 4; ++b) image[4 * i + b] = static_cast<unsigned char>(x.Digits[i] >> (8 * b));
}

void BytesToImage(Rsa::BigNum& x, const unsigned char* image) {
  for (unsigned i = 0; i < Rsa::BigNumDigits; ++i) {
    x.Digits[i] = 0;
    for (unsigned b = 0; b < 4; ++b) x.Digits[i] |= Rsa::Digit(image[4 * i + b]) << (8 * b);
  }
}

Bn ToBn(const Rsa::BigNum& x) {
  unsigned char image[ImageBytes];
  ImageToBytes(x, image);
  Bn bn(BN_lebin2bn(image, ImageBytes, nullptr));
  OPENSSL_cleanse(image, sizeof image);
  if (!bn) FailWithOpenSslReason("out of memory");
  return bn;
}

Rsa::BigNum FromBn(const BIGNUM* bn, const char* what) {
  if (BN_is_negative(bn)) throw KeyError(std::string("the key's ") + what + " is negative");
  if (BN_num_bytes(bn) > ImageBytes) throw KeyError(std::string("the key's ") + what + " is too large");
  unsigned char image[ImageBytes];
  BN_bn2lebinpad(bn, image, ImageBytes);
  Rsa::BigNum x{};
  BytesToImage(x, image);
  OPENSSL_cleanse(image, sizeof image);
  return x;
}

// An optional number of the key: null when the key does not hold it.
Bn KeyParam(const EVP_PKEY* key, const char* name) {
  BIGNUM* bn = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &bn) != 1) {
    ERR_clear_error();
    return nullptr;
  }
  return Bn(bn);
}

// Refuses prompting for a pass phrase: encrypted keys are read only with the passphrase given.
int NoPassphrase(char*, size_t, size_t*, const OSSL_PARAM[], void*) { return 0; }

// The key libcrypto decodes from the whole input (PEM or DER), with the passphrase when one is given;
// null when it decodes none. `rest` receives the number of bytes after the key, when asked.
Pkey Decode(const std::string& input, bool pem, const std::string* passphrase, std::size_t* rest) {
  EVP_PKEY* raw = nullptr;
  DecoderCtx ctx(
      OSSL_DECODER_CTX_new_for_pkey(&raw, pem ? "PEM" : "DER", nullptr, nullptr, 0, nullptr, nullptr));
  if (!ctx || OSSL_DECODER_CTX_get_num_decoders(ctx.get()) == 0)
    FailWithOpenSslReason("OpenSSL cannot read PEM keys");
  if (passphrase)
    OSSL_DECODER_CTX_set_passphrase(ctx.get(), reinterpret_cast<const unsigned char*>(passphrase->data()),
                                    passphrase->size());
  else
    OSSL_DECODER_CTX_set_passphrase_cb(ctx.get(), NoPassphrase, nullptr);
  const auto* data = reinterpret_cast<const unsigned char*>(input.data());
  size_t length = input.size();
  if (OSSL_DECODER_from_data(ctx.get(), &data, &length) != 1 || raw == nullptr) {
    ERR_clear_error();
    return nullptr;
  }
  if (rest) *rest = length;
  return Pkey(raw);
}

}  // namespace

unsigned BitLength(const Rsa::BigNum& x) {
  for (unsigned i = Rsa::BigNumDigits; i-- > 0;) {
    if (x.Digits[i] == 0) continue;
    unsigned bits = 32 * i;
    for (Rsa::Digit top = x.Digits[i]; top != 0; top >>= 1) ++bits;
    return bits;
  }
  return 0;
}

RsaNumbers ReadKey(const std::string& pem) {
  const bool isPem = pem.find("-----BEGIN") != std::string::npos;
  const Internal::PemShape shape = isPem ? Internal::InspectPem(pem, "the input") : Internal::InspectDer(pem);
  if (shape.Encrypted)
    throw KeyError(std::string(isPem ? "the PEM key" : "the DER key") +
                   " is encrypted: decrypt it first (openssl pkey -in KEY -out PLAIN)");
  {
    std::string der = isPem ? Internal::PemBody(pem) : pem;
    const std::string problem = Internal::BadInteger(der);
    OPENSSL_cleanse(der.data(), der.size());
    if (!problem.empty()) throw KeyError("the key holds " + problem + ", which no key has");
  }
  const Pkey key = Decode(pem, isPem, nullptr, nullptr);
  if (!key)
    throw KeyError(isPem ? "the input is not a PEM key that OpenSSL can read"
                         : "the input is neither a PEM nor a DER key that OpenSSL can read");
  if (!EVP_PKEY_is_a(key.get(), "RSA")) {
    const char* type = EVP_PKEY_get0_type_name(key.get());
    throw KeyError(std::string("the PEM key is ") + (type ? type : "of another type") + ", not an RSA key");
  }
  const Bn n = KeyParam(key.get(), OSSL_PKEY_PARAM_RSA_N);
  const Bn e = KeyParam(key.get(), OSSL_PKEY_PARAM_RSA_E);
  if (!n || !e) throw KeyError("the PEM key does not hold n and e");
  if (BN_is_zero(n.get())) throw KeyError("the key's modulus is zero");
  RsaNumbers numbers;
  numbers.n = FromBn(n.get(), "modulus");
  numbers.e = FromBn(e.get(), "public exponent");
  if (const Bn d = KeyParam(key.get(), OSSL_PKEY_PARAM_RSA_D)) {
    if (BN_is_zero(d.get())) throw KeyError("the key is a private key whose private exponent d is 0");
    numbers.d = FromBn(d.get(), "private exponent");
    numbers.HasPrivate = true;
  }
  return numbers;
}

namespace Internal {

PemShape InspectPem(const std::string& text, const std::string& path) {
  PemShape shape;
  std::vector<std::string> labels;
  static const std::string begin = "-----BEGIN ";
  for (std::size_t at = text.find(begin); at != std::string::npos; at = text.find(begin, at + 1)) {
    if (at != 0 && text[at - 1] != '\n') continue;  // only at the start of a line
    const auto end = text.find("-----", at + begin.size());
    if (end == std::string::npos) continue;
    labels.push_back(text.substr(at + begin.size(), end - at - begin.size()));
    // The traditional encryption names itself in the block's header lines, before the first blank line.
    const auto bodyEnd = text.find("-----END", end);
    const auto blank = text.find("\n\n", end);
    const auto headers = text.substr(end, (blank < bodyEnd ? blank : bodyEnd) - end);
    if (labels.back().find("PRIVATE KEY") != std::string::npos &&
        headers.find("\nProc-Type: 4,ENCRYPTED") != std::string::npos)
      shape.Encrypted = true;
  }
  if (labels.size() > 1) {
    std::string held;
    for (const std::string& label : labels) held += (held.empty() ? "" : ", ") + label;
    throw KeyError(path + " holds " + std::to_string(labels.size()) + " PEM blocks (" + held +
                   "); a key file holds one key");
  }
  if (labels.empty()) throw KeyError(path + " is not a PEM key: it has no BEGIN line");
  shape.Label = labels[0];
  if (shape.Label == "ENCRYPTED PRIVATE KEY") shape.Encrypted = true;
  return shape;
}

PemShape InspectDer(const std::string& der) {
  PemShape shape;
  // EncryptedPrivateKeyInfo: SEQUENCE { AlgorithmIdentifier, OCTET STRING }, the whole input.
  const auto* data = reinterpret_cast<const unsigned char*>(der.data());
  X509_SIG* sig = d2i_X509_SIG(nullptr, &data, long(der.size()));
  if (sig) {
    shape.Encrypted = data == reinterpret_cast<const unsigned char*>(der.data()) + der.size();
    X509_SIG_free(sig);
  }
  ERR_clear_error();
  return shape;
}

// The bytes of a key's number, big-endian; refused when negative.
bool ParamBytes(const EVP_PKEY* key, const char* name, const std::string& what, const char* field,
                std::string& out) {
  const Bn bn = KeyParam(key, name);
  if (!bn) return false;
  if (BN_is_negative(bn.get())) throw KeyError(what + ": its " + field + " is negative");
  out.assign(std::size_t(BN_num_bytes(bn.get())), '\0');
  BN_bn2bin(bn.get(), reinterpret_cast<unsigned char*>(out.data()));
  return true;
}

void ReadPemOrDer(const std::string& data, bool pem, const std::string& path, const ReadOptions& options,
                  KeyParts& parts) {
  const PemShape shape = pem ? InspectPem(data, path) : InspectDer(data);
  if (pem) {
    static const struct {
      const char* Label;
      const char* Format;
    } known[] = {{"RSA PRIVATE KEY", "a PEM PKCS#1 private key"},
                 {"RSA PUBLIC KEY", "a PEM PKCS#1 public key"},
                 {"PRIVATE KEY", "a PEM PKCS#8 private key"},
                 {"PUBLIC KEY", "a PEM public key"},
                 {"ENCRYPTED PRIVATE KEY", "an encrypted PEM PKCS#8 private key"}};
    for (const auto& k : known)
      if (shape.Label == k.Label) parts.Format = k.Format;
    if (parts.Format.empty()) throw KeyError(path + " is a PEM " + shape.Label + ", not an RSA key");
    if (shape.Encrypted && shape.Label == "RSA PRIVATE KEY")
      parts.Format = "an encrypted PEM PKCS#1 private key";
  } else {
    parts.Format = shape.Encrypted ? "an encrypted DER PKCS#8 private key" : "a DER key";
  }
  const std::string what = path + " (" + parts.Format + ")";
  if (!shape.Encrypted) {
    SecretText der(pem ? PemBody(data) : data);
    const std::string problem = BadInteger(der.Text());
    if (!problem.empty()) throw KeyError(what + " holds " + problem + ", which no key has");
  }
  SecretText passphrase;
  if (shape.Encrypted) passphrase.Text() = AskPassphrase(options, path);
  std::size_t rest = 0;
  const Pkey key = Decode(data, pem, shape.Encrypted ? &passphrase.Text() : nullptr, &rest);
  if (!key) {
    if (shape.Encrypted) WrongPassphrase(path);
    throw KeyError(pem ? what + " is damaged or truncated: OpenSSL cannot read it"
                       : path + " is neither a key file, a PEM, DER, OpenSSH key nor a JWK that can be read");
  }
  if (!pem && rest != 0) throw KeyError(what + ": bytes follow the key; a key file holds one key");
  if (!EVP_PKEY_is_a(key.get(), "RSA")) {
    const char* type = EVP_PKEY_get0_type_name(key.get());
    throw KeyError(what + " is " + (type ? std::string("an ") + type + " key" : "a key of another type") +
                   ", not an RSA key");
  }
  if (const Bn third = KeyParam(key.get(), OSSL_PKEY_PARAM_RSA_FACTOR3))
    throw KeyError(what + " has more than two prime factors, which is not supported");
  parts.HasN = ParamBytes(key.get(), OSSL_PKEY_PARAM_RSA_N, what, "modulus n", parts.N);
  parts.HasE = ParamBytes(key.get(), OSSL_PKEY_PARAM_RSA_E, what, "public exponent e", parts.E);
  parts.HasD = ParamBytes(key.get(), OSSL_PKEY_PARAM_RSA_D, what, "private exponent d", parts.D);
  if (!parts.HasD) return;
  // Every parameter is read, present or not, so that each one found is checked and copied.
  const bool hasP = ParamBytes(key.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, what, "prime p", parts.P);
  const bool hasQ = ParamBytes(key.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, what, "prime q", parts.Q);
  const bool hasDp = ParamBytes(key.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1, what, "CRT exponent dp", parts.Dp);
  const bool hasDq = ParamBytes(key.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2, what, "CRT exponent dq", parts.Dq);
  const bool hasQi =
      ParamBytes(key.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, what, "CRT coefficient qi", parts.Qi);
  parts.HasFactors = hasP && hasQ;
  parts.HasCrt = parts.HasFactors && hasDp && hasDq && hasQi;
}

}  // namespace Internal

std::string PublicKeyPem(const Rsa::BigNum& e, const Rsa::BigNum& n) {
  const Bn bnE = ToBn(e), bnN = ToBn(n);
  ParamBuild bld(OSSL_PARAM_BLD_new());
  if (!bld || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, bnN.get()) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, bnE.get()))
    FailWithOpenSslReason("out of memory");
  const Pkey key = RsaKeyFromParams(bld.get(), EVP_PKEY_PUBLIC_KEY);
  PkeyCtx check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  if (!check || EVP_PKEY_public_check(check.get()) != 1)
    FailWithOpenSslReason("OpenSSL refuses the public key");
  return EncodeKey(key.get(), OSSL_KEYMGMT_SELECT_PUBLIC_KEY, "PEM", "SubjectPublicKeyInfo");
}

std::string PrivateKeyPem(const Rsa::BigNum& e, const Rsa::BigNum& n, const Rsa::BigNum& d) {
  BnCtx ctx(BN_CTX_secure_new());
  if (!ctx) FailWithOpenSslReason("out of memory");
  const Bn bnE = ToBn(e), bnN = ToBn(n), bnD = ToBn(d);
  // The component recovers the factors (p > q, as PKCS#1 lists them) from e, d and n.
  Rsa::BigNum factor1, factor2;
  const bool split = Rsa::RecoverPrimeFactors(e, d, n, factor1, factor2);
  const Bn p = ToBn(factor1), q = ToBn(factor2);
  OPENSSL_cleanse(factor1.Digits, sizeof factor1.Digits);
  OPENSSL_cleanse(factor2.Digits, sizeof factor2.Digits);
  if (!split) throw KeyError("the private key is not valid: n cannot be factored with e and d");
  Bn pMinus1 = NewBn(), qMinus1 = NewBn(), dp = NewBn(), dq = NewBn(), qInv = NewBn();
  if (!BN_copy(pMinus1.get(), p.get()) || !BN_sub_word(pMinus1.get(), 1) ||
      !BN_copy(qMinus1.get(), q.get()) || !BN_sub_word(qMinus1.get(), 1) ||
      !BN_mod(dp.get(), bnD.get(), pMinus1.get(), ctx.get()) ||
      !BN_mod(dq.get(), bnD.get(), qMinus1.get(), ctx.get()) ||
      !BN_mod_inverse(qInv.get(), q.get(), p.get(), ctx.get()))
    FailWithOpenSslReason("cannot compute the CRT values of the key");

  ParamBuild bld(OSSL_PARAM_BLD_new());
  if (!bld || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, bnN.get()) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, bnE.get()) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_D, bnD.get()) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, p.get()) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, q.get()) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1, dp.get()) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2, dq.get()) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, qInv.get()))
    FailWithOpenSslReason("out of memory");
  const Pkey key = RsaKeyFromParams(bld.get(), EVP_PKEY_KEYPAIR);
  PkeyCtx check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  if (!check || EVP_PKEY_check(check.get()) != 1) FailWithOpenSslReason("OpenSSL refuses the private key");
  return EncodeKey(key.get(), OSSL_KEYMGMT_SELECT_KEYPAIR, "PEM", "PrivateKeyInfo");
}

}  // namespace Qarvex::Keys
