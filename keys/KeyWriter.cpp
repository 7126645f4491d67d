#include "keys/KeyWriter.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include "keys/Base64.h"
#include "keys/BcryptPbkdf.h"
#include "keys/KeyError.h"
#include "keys/KeyParts.h"
#include "keys/KeySecret.h"
#include "keys/OpenSslKey.h"
#include "keys/SshWire.h"

namespace Qarvex::Keys {

namespace {

using Internal::KeyParts;

using Internal::EncodeKey;
using Internal::FailWithOpenSslReason;
using Internal::RsaKeyFromParams;

constexpr int Pbkdf2Iterations = 600000;
constexpr unsigned OpenSshRounds = 16;

std::string BigNumBytes(const Rsa::BigNum& x) {
  std::string bytes;
  for (unsigned i = Rsa::BigNumDigits; i-- > 0;)
    for (int s = 24; s >= 0; s -= 8) {
      const char byte = static_cast<char>((x.Digits[i] >> s) & 0xff);
      if (bytes.empty() && byte == 0) continue;
      bytes += byte;
    }
  return bytes;
}

Bn ToBn(const std::string& bytes) {
  Bn bn(BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()), BN_secure_new()));
  if (!bn) FailWithOpenSslReason("out of memory");
  BN_set_flags(bn.get(), BN_FLG_CONSTTIME);
  return bn;
}

std::string FromBn(const BIGNUM* bn) {
  std::string out(std::size_t(BN_num_bytes(bn)), '\0');
  BN_bn2bin(bn, reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

// The key's numbers; with the private key, the factors recovered and the CRT values computed.
void Numbers(KeyHolder& holder, bool withPrivate, KeyParts& parts) {
  Rsa::TRSA& rsa = holder.Rsa();
  if (!holder.HasPublicKey())
    throw KeyError(
        withPrivate
            ? "the key holds no public key: a private key is written together with its public exponent"
            : "the key holds no public key");
  Rsa::BigNum e{}, n{}, d{}, p{}, q{};
  rsa.GetPublicKey(e, n);
  parts.E = BigNumBytes(e);
  parts.N = BigNumBytes(n);
  parts.HasE = parts.HasN = true;
  if (!withPrivate) return;
  if (!holder.HasPrivateKey())
    throw KeyError("the key holds no private key, only the public one: write that with --public");
  rsa.GetPrivateKey(n, d);
  const bool split = Rsa::RecoverPrimeFactors(e, d, n, p, q);
  parts.D = BigNumBytes(d);
  parts.P = BigNumBytes(p);
  parts.Q = BigNumBytes(q);
  OPENSSL_cleanse(&d, sizeof d);
  OPENSSL_cleanse(&p, sizeof p);
  OPENSSL_cleanse(&q, sizeof q);
  if (!split) throw KeyError("the private key is not valid: n cannot be factored with e and d");
  BnCtx ctx(BN_CTX_secure_new());
  const Bn bd = ToBn(parts.D), bp = ToBn(parts.P), bq = ToBn(parts.Q);
  Bn t(BN_secure_new()), r(BN_secure_new());
  if (!ctx || !t || !r) FailWithOpenSslReason("out of memory");
  if (!BN_sub(t.get(), bp.get(), BN_value_one()) || !BN_mod(r.get(), bd.get(), t.get(), ctx.get()))
    FailWithOpenSslReason("out of memory");
  parts.Dp = FromBn(r.get());
  if (!BN_sub(t.get(), bq.get(), BN_value_one()) || !BN_mod(r.get(), bd.get(), t.get(), ctx.get()))
    FailWithOpenSslReason("out of memory");
  parts.Dq = FromBn(r.get());
  if (!BN_mod_inverse(r.get(), bq.get(), bp.get(), ctx.get()))
    FailWithOpenSslReason("cannot compute the CRT values of the key");
  parts.Qi = FromBn(r.get());
  parts.HasD = parts.HasFactors = parts.HasCrt = true;
}

Pkey ToPkey(const KeyParts& parts) {
  ParamBuild bld(OSSL_PARAM_BLD_new());
  std::vector<Bn> numbers;
  auto push = [&](const char* name, const std::string& bytes) {
    numbers.push_back(ToBn(bytes));
    if (!OSSL_PARAM_BLD_push_BN(bld.get(), name, numbers.back().get()))
      FailWithOpenSslReason("out of memory");
  };
  if (!bld) FailWithOpenSslReason("out of memory");
  push(OSSL_PKEY_PARAM_RSA_N, parts.N);
  push(OSSL_PKEY_PARAM_RSA_E, parts.E);
  if (parts.HasD) {
    push(OSSL_PKEY_PARAM_RSA_D, parts.D);
    push(OSSL_PKEY_PARAM_RSA_FACTOR1, parts.P);
    push(OSSL_PKEY_PARAM_RSA_FACTOR2, parts.Q);
    push(OSSL_PKEY_PARAM_RSA_EXPONENT1, parts.Dp);
    push(OSSL_PKEY_PARAM_RSA_EXPONENT2, parts.Dq);
    push(OSSL_PKEY_PARAM_RSA_COEFFICIENT1, parts.Qi);
  }
  return RsaKeyFromParams(bld.get(), parts.HasD ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY);
}

// What of the key an encoder writes: the whole key pair, or the public key alone.
int Selection(bool priv) { return priv ? OSSL_KEYMGMT_SELECT_KEYPAIR : OSSL_KEYMGMT_SELECT_PUBLIC_KEY; }

// PBES2 encrypted PKCS#8: PBKDF2-HMAC-SHA256 and AES-256-CBC, random salt and IV.
std::string EncryptedPkcs8(const EVP_PKEY* key, const std::string& passphrase, bool pem, int iterations) {
  std::unique_ptr<PKCS8_PRIV_KEY_INFO, decltype(&PKCS8_PRIV_KEY_INFO_free)> info(EVP_PKEY2PKCS8(key),
                                                                                 PKCS8_PRIV_KEY_INFO_free);
  if (!info) FailWithOpenSslReason("OpenSSL cannot write this key");
  X509_ALGOR* algorithm =
      PKCS5_pbe2_set_iv_ex(EVP_aes_256_cbc(), iterations, nullptr, 0, nullptr, NID_hmacWithSHA256, nullptr);
  if (!algorithm) FailWithOpenSslReason("OpenSSL cannot set up PBES2");
  std::unique_ptr<X509_SIG, decltype(&X509_SIG_free)> sig(
      PKCS8_set0_pbe(passphrase.data(), int(passphrase.size()), info.get(), algorithm), X509_SIG_free);
  if (!sig) {
    X509_ALGOR_free(algorithm);
    FailWithOpenSslReason("OpenSSL cannot encrypt the key");
  }
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_secmem()), BIO_free);
  if (!bio || (pem ? PEM_write_bio_PKCS8(bio.get(), sig.get()) : i2d_PKCS8_bio(bio.get(), sig.get())) != 1)
    FailWithOpenSslReason("OpenSSL cannot write the encrypted key");
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, std::size_t(length));
}

std::string SshPublicBlob(const KeyParts& parts) {
  std::string blob;
  Internal::PutString(blob, "ssh-rsa");
  Internal::PutMpint(blob, parts.E);
  Internal::PutMpint(blob, parts.N);
  return blob;
}

std::string Random(std::size_t bytes) {
  std::string out(bytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), int(bytes)) != 1)
    FailWithOpenSslReason("no random bytes");
  return out;
}

std::string OpenSshPrivate(const KeyParts& parts, const WriteOptions& options) {
  const bool encrypt = options.Passphrase != nullptr;
  const std::size_t block = encrypt ? 16 : 8;
  SecretText section;
  std::string& s = section.Text();
  const std::string check = Random(4);
  s += check;
  s += check;
  Internal::PutString(s, "ssh-rsa");
  for (const std::string* x : {&parts.N, &parts.E, &parts.D, &parts.Qi, &parts.P, &parts.Q})
    Internal::PutMpint(s, *x);
  Internal::PutString(s, options.Comment);
  for (char pad = 1; s.size() % block != 0; ++pad) s += pad;

  std::string file("openssh-key-v1", 15);
  std::string kdfOptions;
  if (encrypt) {
    const std::string salt = Random(16);
    const std::uint32_t rounds = options.OpenSshRounds ? options.OpenSshRounds : OpenSshRounds;
    Internal::PutString(kdfOptions, salt);
    Internal::PutUint32(kdfOptions, rounds);
    unsigned char keyIv[48];
    BcryptPbkdf(*options.Passphrase, salt, rounds, keyIv, sizeof keyIv);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    int length = 0;
    auto* data = reinterpret_cast<unsigned char*>(s.data());
    const bool ok = ctx &&
                    EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ctr(), nullptr, keyIv, keyIv + 32) == 1 &&
                    EVP_EncryptUpdate(ctx.get(), data, &length, data, int(s.size())) == 1;
    OPENSSL_cleanse(keyIv, sizeof keyIv);
    if (!ok) FailWithOpenSslReason("cannot encrypt the key");
    Internal::PutString(file, "aes256-ctr");
    Internal::PutString(file, "bcrypt");
  } else {
    Internal::PutString(file, "none");
    Internal::PutString(file, "none");
  }
  Internal::PutString(file, kdfOptions);
  Internal::PutUint32(file, 1);
  Internal::PutString(file, SshPublicBlob(parts));
  Internal::PutString(file, s);
  SecretText body(Internal::Base64Encode(file));
  Wipe(file);
  std::string out = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
  for (std::size_t at = 0; at < body.Text().size(); at += 70) out += body.Text().substr(at, 70) + "\n";
  return out + "-----END OPENSSH PRIVATE KEY-----\n";
}

std::string Thumbprint(const KeyParts& parts) {
  const std::string canonical = "{\"e\":\"" + Internal::Base64UrlEncode(parts.E) +
                                "\",\"kty\":\"RSA\",\"n\":\"" + Internal::Base64UrlEncode(parts.N) + "\"}";
  unsigned char digest[32];
  unsigned int length = 0;
  if (EVP_Digest(canonical.data(), canonical.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    FailWithOpenSslReason("no SHA-256");
  return Internal::Base64UrlEncode(std::string(reinterpret_cast<char*>(digest), length));
}

std::string Jwk(const KeyParts& parts) {
  std::string out = "{\"kty\":\"RSA\",\"n\":\"" + Internal::Base64UrlEncode(parts.N) + "\",\"e\":\"" +
                    Internal::Base64UrlEncode(parts.E) + "\"";
  if (parts.HasD) {
    const std::pair<const char*, const std::string*> members[] = {{"d", &parts.D},   {"p", &parts.P},
                                                                  {"q", &parts.Q},   {"dp", &parts.Dp},
                                                                  {"dq", &parts.Dq}, {"qi", &parts.Qi}};
    out.reserve(out.size() + 8 * parts.N.size() + 200);  // no reallocation leaves a copy behind
    for (const auto& [name, value] : members) {
      SecretText encoded(Internal::Base64UrlEncode(*value));
      out += ",\"";
      out += name;
      out += "\":\"";
      out += encoded.Text();
      out += "\"";
    }
  }
  return out + ",\"kid\":\"" + Thumbprint(parts) + "\"}\n";
}

}  // namespace

std::optional<KeyFormat> ParseKeyFormat(const std::string& name) {
  static const std::pair<const char*, KeyFormat> names[] = {
      {"pem", KeyFormat::Pem},         {"der", KeyFormat::Der}, {"pkcs1", KeyFormat::Pkcs1},
      {"openssh", KeyFormat::OpenSsh}, {"jwk", KeyFormat::Jwk}, {"text", KeyFormat::Text},
      {"form", KeyFormat::Form}};
  for (const auto& [n, f] : names)
    if (name == n) return f;
  return std::nullopt;
}

bool CanEncrypt(KeyFormat format) {
  return format == KeyFormat::Pem || format == KeyFormat::Der || format == KeyFormat::OpenSsh;
}

std::string WriteKey(KeyHolder& holder, KeyFormat format, const WriteOptions& options) {
  const bool priv = !options.PublicOnly;
  if (options.Passphrase && (!priv || !CanEncrypt(format)))
    throw KeyError("only a private key in pem, der or openssh form can be encrypted");
  if (options.Passphrase && options.Passphrase->empty()) throw KeyError("an empty passphrase is refused");
  Rsa::TRSA& rsa = holder.Rsa();
  if (format == KeyFormat::Text) {
    if (priv) {
      if (!holder.HasPrivateKey())
        throw KeyError("the key holds no private key, only the public one: write that with --public");
      return rsa.PrivateKey().str() + "\n";
    }
    if (!holder.HasPublicKey()) throw KeyError("the key holds no public key");
    return rsa.PublicKey().str() + "\n";
  }
  if (format == KeyFormat::Form) {
    if (priv) {
      if (!holder.HasPrivateKey())
        throw KeyError("the key holds no private key, only the public one: write that with --public");
      return KeyFileText(holder);
    }
    if (!holder.HasPublicKey()) throw KeyError("the key holds no public key");
    KeyHolder copy;
    copy.Rsa().SetKeyBits(rsa.KeyBits());
    copy.Rsa().SetSymKeyLength(rsa.SymKeyLength());
    copy.Rsa().PutPublicKey(rsa.PublicKey());
    return KeyFileText(copy);
  }
  KeyParts parts;
  Numbers(holder, priv, parts);
  switch (format) {
    case KeyFormat::Pem:
    case KeyFormat::Der: {
      const Pkey key = ToPkey(parts);
      const bool pem = format == KeyFormat::Pem;
      if (options.Passphrase)
        return EncryptedPkcs8(key.get(), *options.Passphrase, pem,
                              options.OpenSshRounds ? int(options.OpenSshRounds) : Pbkdf2Iterations);
      return EncodeKey(key.get(), Selection(priv), pem ? "PEM" : "DER",
                       priv ? "PrivateKeyInfo" : "SubjectPublicKeyInfo");
    }
    case KeyFormat::Pkcs1:
      return EncodeKey(ToPkey(parts).get(), Selection(priv), "PEM", "type-specific");
    case KeyFormat::OpenSsh:
      if (priv) return OpenSshPrivate(parts, options);
      return "ssh-rsa " + Internal::Base64Encode(SshPublicBlob(parts)) +
             (options.Comment.empty() ? "" : " " + options.Comment) + "\n";
    case KeyFormat::Jwk:
      return Jwk(parts);
    default:
      break;
  }
  throw KeyError("unknown key format");
}

std::string JwkThumbprint(KeyHolder& holder) {
  KeyParts parts;
  Numbers(holder, false, parts);
  return Thumbprint(parts);
}

std::string SshFingerprint(KeyHolder& holder) {
  KeyParts parts;
  Numbers(holder, false, parts);
  const std::string blob = SshPublicBlob(parts);
  unsigned char digest[32];
  unsigned int length = 0;
  if (EVP_Digest(blob.data(), blob.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    FailWithOpenSslReason("no SHA-256");
  std::string text = Internal::Base64Encode(std::string(reinterpret_cast<char*>(digest), length));
  while (!text.empty() && text.back() == '=') text.pop_back();
  return "SHA256:" + text;
}

}  // namespace Qarvex::Keys
