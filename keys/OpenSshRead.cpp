// OpenSSH's key formats read: the public line and the RFC 4716 block hold the public key blob
// (string "ssh-rsa", mpint e, mpint n); the OPENSSH PRIVATE KEY file ("openssh-key-v1") holds the
// public blob and a private section, encrypted with a key and IV from bcrypt_pbkdf when a cipher is
// named. The section starts with two equal check words (so a wrong passphrase shows) and ends in
// padding bytes 1, 2, 3, ...
#include <openssl/evp.h>

#include <cstring>

#include "keys/Base64.h"
#include "keys/BcryptPbkdf.h"
#include "keys/KeyError.h"
#include "keys/KeyFormats.h"
#include "keys/SshWire.h"

namespace Qarvex::Keys::Internal {

namespace {

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

[[noreturn]] void NotRsa(const std::string& path, const std::string& format, std::string_view type) {
  throw KeyError(path + " is " + format + " of type " + std::string(type) + ", not an RSA key");
}

// The public blob's e and n.
void ReadPublicBlob(std::string_view blob, const std::string& path, const std::string& format,
                    KeyParts& parts) {
  SshReader in(blob, path + " (" + format + ")");
  const std::string_view type = in.String("key type");
  if (type != "ssh-rsa") NotRsa(path, format, type);
  parts.E = in.Mpint("public exponent e");
  parts.N = in.Mpint("modulus n");
  parts.HasE = parts.HasN = true;
  if (in.Left() != 0) throw KeyError(path + " (" + format + ") is damaged: bytes follow the public key");
}

struct SshCipher {
  const char* Name;
  const EVP_CIPHER* (*Cipher)();
  std::size_t KeyBytes, IvBytes, BlockBytes, TagBytes;
};

const SshCipher Ciphers[] = {
    {"none", nullptr, 0, 0, 8, 0},
    {"aes128-ctr", EVP_aes_128_ctr, 16, 16, 16, 0},
    {"aes192-ctr", EVP_aes_192_ctr, 24, 16, 16, 0},
    {"aes256-ctr", EVP_aes_256_ctr, 32, 16, 16, 0},
    {"aes128-cbc", EVP_aes_128_cbc, 16, 16, 16, 0},
    {"aes192-cbc", EVP_aes_192_cbc, 24, 16, 16, 0},
    {"aes256-cbc", EVP_aes_256_cbc, 32, 16, 16, 0},
    {"aes256-gcm@openssh.com", EVP_aes_256_gcm, 32, 12, 16, 16},
};

// Decrypts the private section in place; false when a GCM tag does not match.
bool Decrypt(const SshCipher& cipher, const unsigned char* keyIv, std::string& section,
             std::string_view tag) {
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  const EVP_CIPHER* type = cipher.Cipher();
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), type, nullptr, nullptr, nullptr) != 1)
    throw KeyError("the cipher " + std::string(cipher.Name) + " is not available");
  if (cipher.TagBytes &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(cipher.IvBytes), nullptr) != 1)
    throw KeyError("the cipher " + std::string(cipher.Name) + " is not available");
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  if (EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, keyIv, keyIv + cipher.KeyBytes) != 1)
    throw KeyError("the cipher " + std::string(cipher.Name) + " is not available");
  auto* data = reinterpret_cast<unsigned char*>(section.data());
  int outLength = 0;
  if (EVP_DecryptUpdate(ctx.get(), data, &outLength, data, int(section.size())) != 1) return false;
  if (cipher.TagBytes && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(cipher.TagBytes),
                                             const_cast<char*>(tag.data())) != 1)
    return false;
  int finalLength = 0;
  return EVP_DecryptFinal_ex(ctx.get(), data + outLength, &finalLength) == 1;
}

// The base64 body between an armour's BEGIN and END lines.
std::string ArmourBody(const std::string& text, const std::string& begin, const std::string& end,
                       const std::string& path, const std::string& format) {
  const auto from = text.find(begin);
  const auto to = text.find(end, from);
  if (from == std::string::npos || to == std::string::npos)
    throw KeyError(path + " (" + format + ") is truncated: its END line is missing");
  return text.substr(from + begin.size(), to - from - begin.size());
}

}  // namespace

void ReadSshPublicLine(const std::string& text, const std::string& path, KeyParts& parts) {
  const std::string format = "an OpenSSH public key";
  parts.Format = format;
  if (text.find('\n') != std::string::npos)
    throw KeyError(path + " holds more than one line; an OpenSSH public key file holds one key");
  const auto space = text.find(' ');
  const std::string type = text.substr(0, space);
  if (space == std::string::npos)
    throw KeyError(path + " (" + format + ") is truncated: no key follows " + type);
  auto end = text.find(' ', space + 1);
  if (end == std::string::npos) end = text.size();
  const auto blob = Base64Decode(std::string_view(text).substr(space + 1, end - space - 1), false);
  if (!blob) throw KeyError(path + " (" + format + ") is damaged: its key is not base64");
  if (type != "ssh-rsa") NotRsa(path, format, type);
  ReadPublicBlob(*blob, path, format, parts);
}

void ReadSsh2PublicBlock(const std::string& text, const std::string& path, KeyParts& parts) {
  const std::string format = "an SSH2 public key (RFC 4716)";
  parts.Format = format;
  const std::string begin = "---- BEGIN SSH2 PUBLIC KEY ----", end = "---- END SSH2 PUBLIC KEY ----";
  if (text.find(begin, text.find(begin) + 1) != std::string::npos)
    throw KeyError(path + " holds more than one SSH2 public key; a key file holds one");
  const std::string body = ArmourBody(text, begin, end, path, format);
  // Header lines ("Comment: ...", continued by a final backslash) come before the base64 lines.
  std::string base64;
  bool continued = false;
  for (std::size_t at = 0; at < body.size();) {
    auto next = body.find('\n', at);
    if (next == std::string::npos) next = body.size();
    std::string line = body.substr(at, next - at);
    at = next + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (continued || line.find(':') != std::string::npos) {
      continued = !line.empty() && line.back() == '\\';
      continue;
    }
    base64 += line;
  }
  const auto blob = Base64Decode(base64, true);
  if (!blob) throw KeyError(path + " (" + format + ") is damaged: its key is not base64");
  ReadPublicBlob(*blob, path, format, parts);
}

void ReadOpenSshPrivate(const std::string& text, const std::string& path, const ReadOptions& options,
                        KeyParts& parts) {
  const std::string format = "an OpenSSH private key";
  parts.Format = format;
  const std::string begin = "-----BEGIN OPENSSH PRIVATE KEY-----", end = "-----END OPENSSH PRIVATE KEY-----";
  if (text.find(begin, text.find(begin) + 1) != std::string::npos)
    throw KeyError(path + " holds more than one OpenSSH private key; a key file holds one");
  const auto decoded = Base64Decode(ArmourBody(text, begin, end, path, format), true);
  if (!decoded) throw KeyError(path + " (" + format + ") is damaged: its body is not base64");
  SecretText file(*decoded);
  static const char magic[] = "openssh-key-v1";
  SshReader in(file.Text(), path + " (" + format + ")");
  if (std::memcmp(in.Bytes(sizeof magic, "header").data(), magic, sizeof magic) != 0)
    throw KeyError(path + " (" + format + ") is damaged: it does not start with openssh-key-v1");
  const std::string cipherName(in.String("cipher name"));
  const std::string kdfName(in.String("key derivation name"));
  const std::string_view kdfOptions = in.String("key derivation options");
  const std::uint32_t keys = in.Uint32("key count");
  if (keys != 1)
    throw KeyError(path + " (" + format + ") holds " + std::to_string(keys) + " keys; a key file holds one");
  KeyParts publicParts;
  ReadPublicBlob(in.String("public key"), path, format, publicParts);
  const SshCipher* cipher = nullptr;
  for (const SshCipher& c : Ciphers)
    if (cipherName == c.Name) cipher = &c;
  if (!cipher)
    throw KeyError(path + " (" + format + ") is encrypted with " + cipherName + ", which is not supported");
  const std::string_view encrypted = in.String("private section");
  const std::string_view tag = in.Bytes(cipher->TagBytes, "authentication tag");
  if (encrypted.size() % cipher->BlockBytes != 0)
    throw KeyError(path + " (" + format + ") is damaged: its private section is not whole blocks");
  SecretText section{std::string(encrypted)};
  const bool isEncrypted = cipher->Cipher != nullptr;
  if (isEncrypted) {
    if (kdfName != "bcrypt")
      throw KeyError(path + " (" + format + ") uses the key derivation " + kdfName +
                     ", which is not supported");
    SshReader kdf(kdfOptions, path + " (" + format + ")");
    const std::string salt(kdf.String("salt"));
    const std::uint32_t rounds = kdf.Uint32("round count");
    if (rounds == 0 || rounds > 1000000)
      throw KeyError(path + " (" + format + ") is damaged: its round count is out of range");
    SecretText passphrase(AskPassphrase(options, path));
    unsigned char keyIv[64];
    BcryptPbkdf(passphrase.Text(), salt, rounds, keyIv, cipher->KeyBytes + cipher->IvBytes);
    const bool ok = Decrypt(*cipher, keyIv, section.Text(), tag);
    OPENSSL_cleanse(keyIv, sizeof keyIv);
    if (!ok) WrongPassphrase(path);
  } else if (kdfName != "none") {
    throw KeyError(path + " (" + format + ") is damaged: a key derivation without a cipher");
  }
  SshReader priv(section.Text(), path + " (" + format + ")");
  const std::uint32_t check1 = priv.Uint32("check word"), check2 = priv.Uint32("check word");
  if (check1 != check2) {
    if (isEncrypted) WrongPassphrase(path);
    throw KeyError(path + " (" + format + ") is damaged: its check words differ");
  }
  const std::string_view type = priv.String("key type");
  if (type != "ssh-rsa") NotRsa(path, format, type);
  parts.N = priv.Mpint("modulus n");
  parts.E = priv.Mpint("public exponent e");
  parts.D = priv.Mpint("private exponent d");
  parts.Qi = priv.Mpint("CRT coefficient");
  parts.P = priv.Mpint("prime p");
  parts.Q = priv.Mpint("prime q");
  priv.String("comment");
  const std::string_view padding = priv.Rest();
  for (std::size_t i = 0; i < padding.size(); ++i)
    if (static_cast<unsigned char>(padding[i]) != i + 1)
      throw KeyError(path + " (" + format + ") is damaged: its padding is wrong");
  // dp and dq are not stored; qi is checked with the factors.
  parts.HasN = parts.HasE = parts.HasD = parts.HasFactors = parts.HasQi = true;
  if (publicParts.N != parts.N || publicParts.E != parts.E)
    throw KeyError(path + " (" + format + ") is damaged: its public and private keys differ");
}

}  // namespace Qarvex::Keys::Internal
