/*
 * Wraps an OpenSSL RSA key as an independent counterpart for the component's tests: build it from
 * a fixture key or generate one, load its numbers into a TRSA, and sign, verify, OAEP-encrypt or
 * decrypt, or apply the raw key operations. Each operation opens its own EVP_PKEY_CTX on the
 * shared FKey, sets padding and digests through the helpers in the anonymous namespace, and frees
 * the context on return. Failures throw std::runtime_error through Check, except Verify and
 * OaepDecrypt, which report rejection as a result.
 */
#include "support/OpenSslRsa.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "support/FixtureKeys.h"

namespace Testing {

namespace {

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("OpenSSL: ") + what);
}

using Bn = std::unique_ptr<BIGNUM, decltype(&BN_clear_free)>;
// BN_clear_free zeroes the number before freeing it, which matters for d, the primes and the CRT
// exponents held here.
Bn MakeBn(BIGNUM* b) { return Bn(b, &BN_clear_free); }

Bn FromHex(const std::string& hex) {
  BIGNUM* b = nullptr;
  // BN_hex2bn returns the count of characters parsed, so zero means bad or empty text.
  Check(BN_hex2bn(&b, hex.c_str()) != 0, "BN_hex2bn");
  return MakeBn(b);
}

Bn FromBigNum(const Rsa::BigNum& x) {
  unsigned char bytes[4 * Rsa::BigNumDigits];
  // Digit i/4 supplies byte i, lowest byte first: Digits[0] = 0x11223344 gives bytes 44 33 22 11,
  // the little-endian image BN_lebin2bn expects.
  for (unsigned i = 0; i < sizeof bytes; ++i)
    bytes[i] = static_cast<unsigned char>(x.Digits[i / 4] >> (8 * (i % 4)));
  return MakeBn(BN_lebin2bn(bytes, sizeof bytes, nullptr));
}

std::string Hex(const BIGNUM* b) {
  char* text = BN_bn2hex(b);
  std::string s(text);
  OPENSSL_free(text);
  return s;
}

struct Ctx {
  EVP_PKEY_CTX* c;
  explicit Ctx(EVP_PKEY* key) : c(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr)) {
    Check(c != nullptr, "ctx");
  }
  ~Ctx() { EVP_PKEY_CTX_free(c); }
};

void SetSignatureOptions(EVP_PKEY_CTX* c, Hash::THashKind digest, int padding, int saltLength,
                         std::optional<Hash::THashKind> mgf1) {
  Check(EVP_PKEY_CTX_set_rsa_padding(c, padding) > 0, "padding");
  Check(EVP_PKEY_CTX_set_signature_md(c, OpenSslDigest(digest)) > 0, "signature md");
  if (padding == RSA_PKCS1_PSS_PADDING) {
    Check(EVP_PKEY_CTX_set_rsa_pss_saltlen(c, saltLength) > 0, "salt length");
    // With no MGF1 digest given, MGF1 uses the signature digest; salt and MGF1 are set only for
    // PSS padding.
    Check(EVP_PKEY_CTX_set_rsa_mgf1_md(c, OpenSslDigest(mgf1.value_or(digest))) > 0, "mgf1 md");
  }
}

void SetOaepOptions(EVP_PKEY_CTX* c, Hash::THashKind digest, Hash::THashKind mgf1, std::string_view label) {
  Check(EVP_PKEY_CTX_set_rsa_padding(c, RSA_PKCS1_OAEP_PADDING) > 0, "padding");
  Check(EVP_PKEY_CTX_set_rsa_oaep_md(c, OpenSslDigest(digest)) > 0, "oaep md");
  Check(EVP_PKEY_CTX_set_rsa_mgf1_md(c, OpenSslDigest(mgf1)) > 0, "mgf1 md");
  if (!label.empty()) {
    // The set0 call takes ownership of the label buffer, so it gets an OpenSSL-allocated copy
    // rather than the caller's view; an empty label sets nothing.
    auto* copy = static_cast<unsigned char*>(OPENSSL_memdup(label.data(), label.size()));
    Check(EVP_PKEY_CTX_set0_rsa_oaep_label(c, copy, int(label.size())) > 0, "label");
  }
}

const unsigned char* U(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

const EVP_MD* OpenSslDigest(Hash::THashKind kind) {
  switch (kind) {
    case Hash::THashKind::Sha1:
      return EVP_sha1();
    case Hash::THashKind::Sha256:
      return EVP_sha256();
    case Hash::THashKind::Sha384:
      return EVP_sha384();
    case Hash::THashKind::Sha512:
      return EVP_sha512();
  }
  // Reached only for a value outside the four listed kinds.
  throw std::invalid_argument("digest");
}

std::string DigestOf(Hash::THashKind kind, std::string_view message) {
  unsigned char out[Hash::MaxDigestSize];
  Hash::Digest(kind, message.data(), message.size(), out);
  return std::string(reinterpret_cast<char*>(out), Hash::DigestSize(kind));
}

OpenSslRsa::OpenSslRsa(int bits, int which) : FKey(nullptr) {
  const FixtureKey& f = GetFixtureKey(bits, which);
  const Rsa::BigNum e = HexToBigNum(f.E), n = HexToBigNum(f.N), d = HexToBigNum(f.D);
  Rsa::BigNum p, q;
  // The fixture holds only e, n and d, so p and q are recovered from them to build a full CRT key.
  Check(Rsa::RecoverPrimeFactors(e, d, n, p, q), "factors of the fixture key");
  Bn bn = FromHex(f.N), be = FromHex(f.E), bd = FromHex(f.D), bp = FromBigNum(p), bq = FromBigNum(q);
  BN_CTX* ctx = BN_CTX_new();
  Bn one = MakeBn(BN_new()), pm = MakeBn(BN_new()), qm = MakeBn(BN_new()), dp = MakeBn(BN_new()),
     dq = MakeBn(BN_new()), qinv = MakeBn(BN_new());
  BN_one(one.get());
  BN_sub(pm.get(), bp.get(), one.get());
  BN_sub(qm.get(), bq.get(), one.get());
  // CRT parts: dp = d mod (p-1), dq = d mod (q-1), and below qinv = q^-1 mod p, which fails only
  // if p and q share a factor.
  BN_mod(dp.get(), bd.get(), pm.get(), ctx);
  BN_mod(dq.get(), bd.get(), qm.get(), ctx);
  Check(BN_mod_inverse(qinv.get(), bq.get(), bp.get(), ctx) != nullptr, "q^-1 mod p");
  BN_CTX_free(ctx);

  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, bn.get());
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, be.get());
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_D, bd.get());
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_FACTOR1, bp.get());
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_FACTOR2, bq.get());
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_EXPONENT1, dp.get());
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_EXPONENT2, dq.get());
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, qinv.get());
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  // Short-circuits, so fromdata runs only on a context that was created and initialised;
  // everything is freed before Check can throw.
  const bool ok =
      c && EVP_PKEY_fromdata_init(c) > 0 && EVP_PKEY_fromdata(c, &FKey, EVP_PKEY_KEYPAIR, params) > 0;
  EVP_PKEY_CTX_free(c);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  Check(ok, "key from the fixture's numbers");
}

OpenSslRsa OpenSslRsa::Generate(int bits) {
  // Generates a fresh key of the given bit size, with OpenSSL's default public exponent.
  EVP_PKEY* key = EVP_RSA_gen(unsigned(bits));
  Check(key != nullptr, "key generation");
  return OpenSslRsa(key);
}

OpenSslRsa::~OpenSslRsa() { EVP_PKEY_free(FKey); }

std::size_t OpenSslRsa::Bytes() const { return std::size_t(EVP_PKEY_get_size(FKey)); }

std::string OpenSslRsa::Modulus() const {
  BIGNUM* n = nullptr;
  Check(EVP_PKEY_get_bn_param(FKey, OSSL_PKEY_PARAM_RSA_N, &n) > 0, "n");
  // BN_bn2binpad writes n big-endian, zero-padded on the left to the key's byte size.
  std::string out(Bytes(), '\0');
  BN_bn2binpad(n, reinterpret_cast<unsigned char*>(out.data()), int(out.size()));
  BN_free(n);
  return out;
}

void OpenSslRsa::LoadInto(Rsa::TRSA& rsa) const {
  BIGNUM *n = nullptr, *e = nullptr, *d = nullptr;
  Check(EVP_PKEY_get_bn_param(FKey, OSSL_PKEY_PARAM_RSA_N, &n) > 0 &&
            EVP_PKEY_get_bn_param(FKey, OSSL_PKEY_PARAM_RSA_E, &e) > 0 &&
            EVP_PKEY_get_bn_param(FKey, OSSL_PKEY_PARAM_RSA_D, &d) > 0,
        "key numbers");
  // The key size comes from the modulus length in bytes, e.g. 256 bytes gives 2048 bits; the
  // numbers reach TRSA as hex text converted by HexToBigNum.
  rsa.SetKeyBits(KeyBitsFor(int(8 * Bytes())));
  rsa.SetPublicKey(HexToBigNum(Hex(e)), HexToBigNum(Hex(n)));
  rsa.SetPrivateKey(HexToBigNum(Hex(n)), HexToBigNum(Hex(d)));
  BN_free(n);
  BN_free(e);
  BN_clear_free(d);
}

std::string OpenSslRsa::Sign(Hash::THashKind digest, int padding, std::string_view messageDigest,
                             int saltLength, std::optional<Hash::THashKind> mgf1) const {
  Ctx c(FKey);
  Check(EVP_PKEY_sign_init(c.c) > 0, "sign init");
  SetSignatureOptions(c.c, digest, padding, saltLength, mgf1);
  // size enters as the buffer capacity and leaves as the signature's length, which the resize
  // applies.
  std::size_t size = Bytes();
  std::string out(size, '\0');
  Check(EVP_PKEY_sign(c.c, reinterpret_cast<unsigned char*>(out.data()), &size, U(messageDigest),
                      messageDigest.size()) > 0,
        "sign");
  out.resize(size);
  return out;
}

bool OpenSslRsa::Verify(Hash::THashKind digest, int padding, std::string_view messageDigest,
                        std::string_view signature, int saltLength,
                        std::optional<Hash::THashKind> mgf1) const {
  Ctx c(FKey);
  Check(EVP_PKEY_verify_init(c.c) > 0, "verify init");
  SetSignatureOptions(c.c, digest, padding, saltLength, mgf1);
  // Only a return of 1 counts as a match; 0 or a negative error both give false instead of
  // throwing.
  return EVP_PKEY_verify(c.c, U(signature), signature.size(), U(messageDigest), messageDigest.size()) == 1;
}

std::string OpenSslRsa::OaepEncrypt(Hash::THashKind digest, Hash::THashKind mgf1, std::string_view label,
                                    std::string_view message) const {
  Ctx c(FKey);
  Check(EVP_PKEY_encrypt_init(c.c) > 0, "encrypt init");
  SetOaepOptions(c.c, digest, mgf1, label);
  std::size_t size = Bytes();
  std::string out(size, '\0');
  Check(EVP_PKEY_encrypt(c.c, reinterpret_cast<unsigned char*>(out.data()), &size, U(message),
                         message.size()) > 0,
        "encrypt");
  out.resize(size);
  return out;
}

std::optional<std::string> OpenSslRsa::OaepDecrypt(Hash::THashKind digest, Hash::THashKind mgf1,
                                                   std::string_view label, std::string_view cipher) const {
  Ctx c(FKey);
  Check(EVP_PKEY_decrypt_init(c.c) > 0, "decrypt init");
  SetOaepOptions(c.c, digest, mgf1, label);
  std::size_t size = Bytes();
  std::string out(size, '\0');
  // A rejected ciphertext gives nullopt rather than an exception, so tests can check that bad
  // inputs are refused.
  if (EVP_PKEY_decrypt(c.c, reinterpret_cast<unsigned char*>(out.data()), &size, U(cipher), cipher.size()) <=
      0)
    return std::nullopt;
  out.resize(size);
  return out;
}

std::string OpenSslRsa::RawPrivate(std::string_view block) const {
  Ctx c(FKey);
  // Without padding this is the bare private-key operation on the block, read as a big-endian
  // number; OpenSSL expects the block to be exactly Bytes() long and below the modulus.
  Check(EVP_PKEY_decrypt_init(c.c) > 0 && EVP_PKEY_CTX_set_rsa_padding(c.c, RSA_NO_PADDING) > 0, "raw init");
  std::size_t size = Bytes();
  std::string out(size, '\0');
  Check(
      EVP_PKEY_decrypt(c.c, reinterpret_cast<unsigned char*>(out.data()), &size, U(block), block.size()) > 0,
      "raw private");
  // The result is always Bytes() long, so it is returned without resizing.
  return out;
}

std::string OpenSslRsa::RawPublic(std::string_view block) const {
  Ctx c(FKey);
  // The bare public-key operation, with the same block length rule as RawPrivate.
  Check(EVP_PKEY_encrypt_init(c.c) > 0 && EVP_PKEY_CTX_set_rsa_padding(c.c, RSA_NO_PADDING) > 0, "raw init");
  std::size_t size = Bytes();
  std::string out(size, '\0');
  Check(
      EVP_PKEY_encrypt(c.c, reinterpret_cast<unsigned char*>(out.data()), &size, U(block), block.size()) > 0,
      "raw public");
  return out;
}

}  // namespace Testing
