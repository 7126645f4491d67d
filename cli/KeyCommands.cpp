/*
 * Runs the key conversion commands: import and import-pem turn a readable key into the tool's key
 * file, export and export-pem write a loaded key in another format, and KeyOutputFormat lets
 * keygen and pubkey write their result in a chosen format. Each command checks its option
 * combinations before it reads or asks for anything. It then loads or builds a KeyHolder, renders
 * it to text in a SecretText so the copy is wiped, and hands that text to WriteOutput. The output
 * is marked Secret or Public by whether private material is written.
 */
#include "cli/KeyCommands.h"

#include <algorithm>

#include "cli/Failure.h"
#include "cli/Io.h"
#include "cli/Passphrase.h"
#include "cli/Secret.h"
#include "keys/Pem.h"

namespace Qrsa {

namespace {

using System::AnsiString;

// An absent -o or -i gives an empty path, which is passed on unchanged; the usage table documents
// that as standard output or standard input.
std::string OutputPath(const ParsedArgs& args) { return args.Value("-o").value_or(""); }
std::string InputPath(const ParsedArgs& args) { return args.Value("-i").value_or(""); }

void Write(const ParsedArgs& args, std::string_view data, OutputKind kind) {
  // --force is passed with every write, so a single flag decides whether an existing output file
  // holding a private key may be replaced.
  WriteOutput(OutputPath(args), data, kind, args.Flag("--force"));
}

}  // namespace

std::unique_ptr<KeyHolder> LoadKeyArgument(const ParsedArgs& args) {
  return Qarvex::Keys::ReadKeyFile(args.Required("-k"), KeyReadOptions(args));
}

namespace {

Qarvex::Keys::KeyFormat ParseFormat(const ParsedArgs& args) {
  // Without --format the key is written as a key file ("form"), the same default the usage table
  // states.
  const std::string name = args.Value("--format").value_or("form");
  const auto format = Qarvex::Keys::ParseKeyFormat(name);
  // For example --format xml fails with "--format takes pem, der, pkcs1, openssh, jwk, text or
  // form, not 'xml'" plus the command's usage.
  if (!format)
    throw UsageError("--format takes " + std::string(FormatNames) + ", not '" + name + "'", args.Usage());
  return *format;
}

void RequireEncryptable(const ParsedArgs& args, Qarvex::Keys::KeyFormat format, bool publicOnly) {
  if (publicOnly)
    throw UsageError("--encrypt encrypts a private key: it does not go with --public", args.Usage());
  if (!Qarvex::Keys::CanEncrypt(format))
    throw UsageError(
        "--encrypt takes --format pem, der or openssh, not '" + args.Value("--format").value_or("form") + "'",
        args.Usage());
}

}  // namespace

int RunExport(const ParsedArgs& args) {
  const Qarvex::Keys::KeyFormat format = ParseFormat(args);
  const bool publicOnly = args.Flag("--public");
  const bool encrypt = args.Flag("--encrypt");
  // Option conflicts are rejected before the key is loaded, so no passphrase is asked for a
  // command that cannot run.
  if (encrypt) RequireEncryptable(args, format, publicOnly);
  // A new passphrase source without --encrypt would otherwise be silently ignored.
  if (!encrypt && (args.Value("--new-passphrase-file") || args.Value("--new-passphrase-env")))
    throw UsageError("a new passphrase is for --encrypt", args.Usage());
  const std::string key = args.Required("-k");
  // The existing key is loaded, and its own passphrase asked if needed, before the new passphrase,
  // so the two prompts come in that order.
  const auto holder = LoadKeyArgument(args);
  Qarvex::Keys::WriteOptions options;
  options.PublicOnly = publicOnly;
  options.Comment = args.Value("--comment").value_or("");
  SecretText passphrase;
  if (encrypt) {
    // The key's path is the `what` of the prompt, e.g. "New passphrase for alice.dfm: ".
    passphrase.Text() = NewPassphrase(args, "--new-passphrase-file", "--new-passphrase-env", key);
    // WriteOptions holds a pointer, so `passphrase` must outlive the WriteKey call below; both
    // live in this scope.
    options.Passphrase = &passphrase.Text();
  }
  SecretText text;
  try {
    text.Text() = Qarvex::Keys::WriteKey(*holder, format, options);
  } catch (const KeyError& error) {
    // The library's message gets the key argument as a prefix, so the user sees which key failed.
    throw Failure(key + ": " + error.what());
  }
  Write(args, text.Text(), publicOnly ? OutputKind::Public : OutputKind::Secret);
  return ExitOk;
}

int RunImport(const ParsedArgs& args) {
  const std::string path = InputPath(args);
  const auto holder = Qarvex::Keys::ReadKeyFile(path, KeyReadOptions(args));
  SecretText form(KeyFileText(*holder));
  Write(args, form.Text(), holder->HasPrivateKey() ? OutputKind::Secret : OutputKind::Public);
  return ExitOk;
}

KeyOutputFormat::KeyOutputFormat(const ParsedArgs& args, bool publicOnly, bool keygen)
    : FFormat(ParseFormat(args)), FPublicOnly(publicOnly) {
  // Only keygen honours --encrypt; for pubkey the object stays unencrypted and no passphrase is
  // asked.
  if (!keygen || !args.Flag("--encrypt")) return;
  RequireEncryptable(args, FFormat, publicOnly);
  FEncrypt = true;
  FPassphrase = NewPassphrase(args, "--passphrase-file", "--passphrase-env", "the new key");
}

KeyOutputFormat::~KeyOutputFormat() { Wipe(FPassphrase); }

std::string KeyOutputFormat::Text(KeyHolder& holder) const {
  Qarvex::Keys::WriteOptions options;
  options.PublicOnly = FPublicOnly;
  // Points at the member, which lives as long as this object; the destructor wipes it.
  if (FEncrypt) options.Passphrase = &FPassphrase;
  try {
    return Qarvex::Keys::WriteKey(holder, FFormat, options);
  } catch (const KeyError& error) {
    throw Failure(error.what());
  }
}

Rsa::TKeyBits ParseKeyBits(const std::string& text, const std::string& usage) {
  if (const auto bits = Qarvex::Keys::KeyBitsForNumber(text)) return *bits;
  throw UsageError("key size must be " + KeySizeList() + ", not '" + text + "'", usage);
}

int ImportPem(const ParsedArgs& args) {
  SecretText pem(ReadKeyInput(InputPath(args)));
  Qarvex::Keys::RsaNumbers key = Qarvex::Keys::ReadKey(pem.Text());
  Wipe(pem.Text());
  // The key size is taken from the modulus length, e.g. a 2048-bit n maps to the 2048 setting. Any
  // length without a matching size is refused rather than rounded.
  const unsigned bits = Qarvex::Keys::BitLength(key.n);
  const std::optional<Rsa::TKeyBits> found = KeyBitsForModulus(bits);
  if (!found)
    throw Failure("the RSA modulus has " + std::to_string(bits) + " bits; qrsa takes keys of " +
                  KeySizeList() + " bits");
  const Rsa::TKeyBits keyBits = *found;
  KeyHolder holder;
  Rsa::TRSA& rsa = holder.Rsa();
  rsa.SetKeyBits(keyBits);
  // SetKeyBits must come first: the precision read here depends on it and is used for the second
  // field of each key text.
  const int precision = rsa.GetPrecision();
  // Builds the public key text "e:n", the same two-field form that show public prints.
  rsa.PutPublicKey(KeyFieldText(rsa, key.e, 0) + ":" + KeyFieldText(rsa, key.n, precision));
  if (key.HasPrivate) {
    AnsiString text = KeyFieldText(rsa, key.n, 0) + ":" + KeyFieldText(rsa, key.d, precision);
    rsa.PutPrivateKey(text);
    // The private text "n:d" holds d, so it is burned as soon as the component has taken it.
    rsa.BurnString(text);
  }
  // The parsed numbers, d included, are wiped once both texts are in the component.
  Wipe(&key, sizeof key);
  SecretText form(KeyFileText(holder));
  Write(args, form.Text(), holder.HasPrivateKey() ? OutputKind::Secret : OutputKind::Public);
  return ExitOk;
}

int ExportPem(const ParsedArgs& args) {
  const auto holder = LoadKeyArgument(args);
  Rsa::TRSA& rsa = holder->Rsa();
  const bool publicOnly = args.Flag("--public");
  // A private export also needs the public key, because PrivateKeyPem takes e as well as n and d.
  if (!holder->HasPublicKey())
    throw Failure(args.Required("-k") + " holds no public key" +
                  (publicOnly ? "" : ": a private key is exported together with its public exponent"));
  Rsa::BigNum e{}, n{}, d{};
  rsa.GetPublicKey(e, n);
  SecretText pem;
  if (publicOnly) {
    pem.Text() = Qarvex::Keys::PublicKeyPem(e, n);
  } else {
    if (!holder->HasPrivateKey())
      throw Failure(args.Required("-k") +
                    " holds no private key, only the public one: export that with --public");
    // Overwrites n with the private key's modulus and fills d.
    rsa.GetPrivateKey(n, d);
    pem.Text() = Qarvex::Keys::PrivateKeyPem(e, n, d);
    // Wipes only d; e and n are public.
    Wipe(&d, sizeof d);
  }
  Write(args, pem.Text(), publicOnly ? OutputKind::Public : OutputKind::Secret);
  return ExitOk;
}

}  // namespace Qrsa
