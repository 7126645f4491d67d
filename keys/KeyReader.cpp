// Finds a key's format from its content, never from the file name, reads it and checks the key.
#include "keys/KeyReader.h"

#include "keys/KeyError.h"
#include "keys/KeyFormats.h"
#include "keys/KeyInput.h"
#include "keys/KeySecret.h"
#include "keys/KeyTexts.h"

namespace Qarvex::Keys {

namespace Internal {

std::string AskPassphrase(const ReadOptions& options, const std::string& path) {
  if (!options.Passphrase) throw KeyError(path + " is encrypted and no passphrase was given");
  std::string passphrase;
  options.Passphrase(path, passphrase);
  return passphrase;
}

void WrongPassphrase(const std::string& path) {
  throw KeyError("wrong passphrase for " + path + ", or the key is damaged");
}

}  // namespace Internal

namespace {

using namespace Internal;

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// DER is one SEQUENCE whose definite length covers the whole input exactly (a key text may start
// with the character '0', which is the SEQUENCE tag).
bool LooksLikeDer(const std::string& data) {
  if (data.size() < 2 || static_cast<unsigned char>(data[0]) != 0x30) return false;
  const std::size_t first = static_cast<unsigned char>(data[1]);
  std::size_t header = 2, length = first;
  if (first >= 0x80) {
    const std::size_t count = first & 0x7f;
    if (count == 0 || count > 4 || data.size() < 2 + count) return false;
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | static_cast<unsigned char>(data[2 + i]);
    header += count;
  }
  return length == data.size() - header;
}

// A public line starts with a key type word of OpenSSH's.
bool LooksLikeSshPublicLine(const std::string& text) {
  for (const char* type :
       {"ssh-rsa ", "ssh-ed25519 ", "ssh-dss ", "ecdsa-sha2-", "sk-ssh-", "sk-ecdsa-", "ssh-ed448 "})
    if (StartsWith(text, type)) return true;
  return false;
}

}  // namespace

std::unique_ptr<KeyHolder> ReadKeyText(const std::string& content, const std::string& path,
                                       const ReadOptions& options) {
  // DER is binary, read as it stands.
  if (LooksLikeDer(content)) {
    KeyParts parts;
    ReadPemOrDer(content, false, path, options, parts);
    return LoadCheckedKey(parts, path);
  }
  SecretText trimmed(TrimTrailing(content));
  const std::string& text = trimmed.Text();
  const auto start = text.find_first_not_of(" \t\r\n");
  if (LooksLikeForm(text)) {
    auto holder = ReadKeyForm(text, path);
    CheckLoadedKey(*holder, path);
    return holder;
  }
  if (StartsWith(text, "qarvex-envelope")) throw KeyError(path + " is a sealed envelope, not a key file");
  KeyParts parts;
  if (start != std::string::npos && text[start] == '{') {
    ReadJwk(text, path, parts);
  } else if (text.find("-----BEGIN OPENSSH PRIVATE KEY-----") != std::string::npos) {
    ReadOpenSshPrivate(text, path, options, parts);
  } else if (text.find("---- BEGIN SSH2 PUBLIC KEY ----") != std::string::npos) {
    ReadSsh2PublicBlock(text, path, parts);
  } else if (LooksLikeSshPublicLine(text)) {
    ReadSshPublicLine(text, path, parts);
  } else if (text.find("-----BEGIN") != std::string::npos) {
    ReadPemOrDer(text, true, path, options, parts);
  } else if (text.find(':') != std::string::npos && text.find_first_of("\r\n") == std::string::npos) {
    auto holder = LoadBareKeyText(text, path);
    CheckLoadedKey(*holder, path);
    return holder;
  } else {
    throw KeyError(path + " is neither a key file nor a key text, nor a PEM, DER, OpenSSH or JWK key");
  }
  return LoadCheckedKey(parts, path);
}

std::unique_ptr<KeyHolder> ReadKeyFile(const std::string& path, const ReadOptions& options) {
  SecretText content(ReadKeyInput(path));
  return ReadKeyText(content.Text(), path, options);
}

}  // namespace Qarvex::Keys
