/*
 * Runs the tool's commands and builds the table that ties each usage entry to its runner. The
 * runners shown parse and check their options first, so a bad option is reported before any file
 * is read. They then load the key through LoadKeyArgument and open an Output of kind Secret or
 * Public, in text or binary form. Next they do the work and call Commit only after everything is
 * written. WithContext and ParseOption turn the component's exceptions and option parse failures
 * into a Failure or a UsageError with a message that names the file and what to try. Commands
 * builds its list once, on the first call, and throws logic_error when the usage table and the
 * runners disagree.
 */
#include "cli/Commands.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "cli/CipherText.h"
#include "cli/ComponentUnwrap.h"
#include "cli/Digest.h"
#include "cli/Failure.h"
#include "cli/Hex.h"
#include "cli/InputStream.h"
#include "cli/Io.h"
#include "cli/KeyCommands.h"
#include "cli/Progress.h"
#include "cli/Secret.h"
#include "envelope/Envelope.h"
#include "rsa/StandardSchemes.h"

namespace Qrsa {

namespace {

using System::AnsiString;

// An option value that does not parse is a usage error, like an unknown option.
template <class F>
auto ParseOption(const ParsedArgs& args, F parse) {
  // A Failure thrown by the parser is rethrown as a UsageError with the same text and the
  // command's usage line. Any other exception passes through unchanged.
  try {
    return parse();
  } catch (const Failure& error) {
    throw UsageError(error.what(), args.Usage());
  }
}

// Only these exact strings match, so "0128" or " 128" is refused.
Rsa::TSymKeyLength ParseSymBits(const std::string& text, const std::string& usage) {
  if (text == "64") return Rsa::sk64;
  if (text == "128") return Rsa::sk128;
  if (text == "192") return Rsa::sk192;
  if (text == "256") return Rsa::sk256;
  throw UsageError("session key size must be 64, 128, 192 or 256 bits, not '" + text + "'", usage);
}

// The bytes of a session key of this size: 8, 16, 24 or 32.
std::size_t SymKeyBytes(Rsa::TSymKeyLength length) {
  switch (length) {
    case Rsa::sk64:
      return 8;
    case Rsa::sk128:
      return 16;
    case Rsa::sk192:
      return 24;
    case Rsa::sk256:
      return 32;
  }
  // Reached only for a value outside the four enumerators, which gives 0.
  return 0;
}

std::string OutputPath(const ParsedArgs& args) { return args.Value("-o").value_or(""); }
std::string InputPath(const ParsedArgs& args) { return args.Value("-i").value_or(""); }
bool Force(const ParsedArgs& args) { return args.Flag("--force"); }
bool Quiet(const ParsedArgs& args) { return args.Flag("--quiet"); }

// How an input is named in messages.
std::string InputName(const std::string& path) { return IsStandardStream(path) ? "standard input" : path; }

// The schemes a command offers, by the names --scheme takes.
enum class Scheme { Component, Pkcs1, Pss, Oaep };

// Gives nullopt when --scheme is absent, so each caller picks its own default. With offered
// {"oaep","component"} and "--scheme rsa", the error reads "--scheme must be oaep or component,
// not 'rsa'".
std::optional<Scheme> ParseScheme(const ParsedArgs& args,
                                  std::initializer_list<std::pair<const char*, Scheme>> offered) {
  const auto name = args.Value("--scheme");
  if (!name) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& [word, scheme] : offered) {
    if (*name == word) return scheme;
    names.push_back(word);
  }
  throw UsageError("--scheme must be " + Listed(names, "or") + ", not '" + *name + "'", args.Usage());
}

std::unique_ptr<KeyHolder> LoadKey(const ParsedArgs& args) { return LoadKeyArgument(args); }

// The component's messages come out with the tool's context after them: which file, what to try.
template <class F>
auto WithContext(const std::string& context, F operation) {
  // EInvalidKey is caught before the general Sysutils::Exception. Only its "Key too small"
  // messages get the context appended; any other EInvalidKey is rethrown as it is.
  try {
    return operation();
  } catch (const Rsa::EInvalidKey& error) {
    // A key too small for a standard scheme: the context names the key file and what may fit.
    if (error.Message().str().starts_with("Key too small"))
      throw Failure(error.Message().str() + ": " + context);
    throw;  // the key's fault, not the input's: main gives it the key's context
  } catch (const Sysutils::Exception& error) {
    // Any other component exception becomes a Failure of the form "message: context", so its type
    // is lost from here on.
    throw Failure(error.Message().str() + ": " + context);
  }
}

// Calls args.Required("-k") only when it fails, to name the key file in the message.
void RequirePrivateKey(KeyHolder& holder, const ParsedArgs& args, const char* command) {
  if (!holder.HasPrivateKey())
    throw Failure(
        "Private key not loaded: " + args.Required("-k") + " holds no private key; " + command +
        " needs the key file with the private key (as keygen or import-pem wrote it), not a public one");
}

void RequirePublicKey(KeyHolder& holder, const ParsedArgs& args, const char* command) {
  if (!holder.HasPublicKey())
    throw Failure(
        "Public key not loaded: " + args.Required("-k") + " holds no public key, which " + command +
        " needs (a bare private key text n:d has none; use the key file keygen wrote, or pubkey's)");
}

// Writes to the -o path with the --force setting, as public data unless told otherwise.
void Write(const ParsedArgs& args, std::string_view data, OutputKind kind = OutputKind::Public) {
  WriteOutput(OutputPath(args), data, kind, Force(args));
}

// The most bytes Sign and Verify take with this component's key size: K-4.
std::size_t SignCapacity(Rsa::TRSA& rsa) { return std::size_t(4 * rsa.GetPrecision() - 4); }

// An empty input is refused because the component's check would accept any signature for it.
// Anything over SignCapacity, which is K - 4 bytes, is refused with a pointer to --digest.
void RequireSignable(Rsa::TRSA& rsa, const std::string& data, const char* verb) {
  if (data.empty())
    throw Failure(std::string("nothing to ") + verb +
                  ": the input is empty (an empty input matches every signature)");
  if (data.size() > SignCapacity(rsa))
    throw Failure("the input has " + std::to_string(data.size()) + " bytes; a " +
                  std::to_string(KeyBitsNumber(rsa.KeyBits())) + "-bit key signs at most " +
                  std::to_string(SignCapacity(rsa)) +
                  " bytes (sign a digest of longer data: --digest sha256)");
}

// The data to sign or verify: the input itself, or the DER DigestInfo of its digest.
std::string SignedBytes(const ParsedArgs& args, Rsa::TRSA& rsa, const char* verb) {
  // Without --digest, the whole input is read into memory and signed as it is. With --digest, only
  // its digest, wrapped in a DER DigestInfo, is signed.
  const auto digestName = args.Value("--digest");
  if (!digestName) {
    std::string data = ReadInput(InputPath(args));
    RequireSignable(rsa, data, verb);
    return data;
  }
  // An unknown digest name becomes a usage error through ParseOption.
  const Hash::THashKind kind = ParseOption(args, [&] { return ParseDigest(*digestName); });
  std::string info = DigestInfo(kind, InputDigest(kind, InputPath(args)));
  // The DigestInfo can be too long for a small key even though the raw input would have fit, hence
  // a separate message that suggests sha256.
  if (info.size() > SignCapacity(rsa))
    throw Failure(std::string("a ") + std::to_string(KeyBitsNumber(rsa.KeyBits())) +
                  "-bit key signs at most " + std::to_string(SignCapacity(rsa)) + " bytes, too few for the " +
                  *digestName + " DigestInfo (" + std::to_string(info.size()) +
                  " bytes); use sha256 or a larger key");
  return info;
}

// ---- Options of the standard schemes ----

// An option that belongs to other schemes than the one chosen.
void RequireNoOption(const ParsedArgs& args, const char* option, const char* belongsTo) {
  // Only the option's presence matters, so even an empty value is refused.
  if (args.Value(option)) throw UsageError(std::string(option) + " is for " + belongsTo, args.Usage());
}

// Gives the fallback when the option is absent. withSha1 is handed to ParseDigest, which decides
// whether SHA-1 is allowed.
Hash::THashKind DigestOption(const ParsedArgs& args, const char* option, Hash::THashKind fallback,
                             bool withSha1) {
  const auto name = args.Value(option);
  if (!name) return fallback;
  // The inner catch prefixes the option's name, and the outer ParseOption then turns the result
  // into a usage error. A bad --mgf1-digest is thus reported as "--mgf1-digest: ...".
  return ParseOption(args, [&] {
    try {
      return ParseDigest(*name, withSha1);
    } catch (const Failure& error) {
      throw Failure(std::string(option) + ": " + error.what());
    }
  });
}

// --salt-length N, and for verification N or auto (any length; the default there).
int SaltLengthOption(const ParsedArgs& args, bool verifying) {
  // Signing defaults to a salt as long as the digest, and verification defaults to auto, which
  // accepts any length.
  const auto text = args.Value("--salt-length");
  if (!text) return verifying ? Rsa::PssSaltAuto : Rsa::PssSaltDigestLength;
  if (verifying && *text == "auto") return Rsa::PssSaltAuto;
  // At most four decimal digits, so std::stoi cannot overflow and the largest value is 9999. A
  // sign or a space is refused, and "auto" passes only while verifying.
  if (text->empty() || text->size() > 4 || text->find_first_not_of("0123456789") != std::string::npos)
    throw UsageError(std::string("--salt-length must be a number of bytes") + (verifying ? " or auto" : "") +
                         ", not '" + *text + "'",
                     args.Usage());
  return std::stoi(*text);
}

// PSS refuses SHA-1 for --digest (withSha1 false) but allows it for --mgf1-digest. When
// --mgf1-digest is absent, Mgf1Digest keeps the value TPssParameters starts with.
Rsa::TPssParameters PssOptions(const ParsedArgs& args, bool verifying) {
  Rsa::TPssParameters parameters;
  parameters.Digest = DigestOption(args, "--digest", Hash::THashKind::Sha256, false);
  if (args.Value("--mgf1-digest"))
    parameters.Mgf1Digest = DigestOption(args, "--mgf1-digest", parameters.Digest, true);
  parameters.SaltLength = SaltLengthOption(args, verifying);
  return parameters;
}

Rsa::TOaepParameters OaepOptions(const ParsedArgs& args) {
  Rsa::TOaepParameters parameters;
  // OAEP, unlike PSS, accepts SHA-1 as its --digest.
  parameters.Digest = DigestOption(args, "--digest", Hash::THashKind::Sha256, true);
  if (args.Value("--mgf1-digest"))
    parameters.Mgf1Digest = DigestOption(args, "--mgf1-digest", parameters.Digest, true);
  // An empty --label is the same as none. An odd number of hex digits is refused before decoding,
  // and otherwise exactly half as many bytes are decoded.
  if (const auto label = args.Value("--label"); label && !label->empty()) {
    if (label->size() % 2 != 0)
      throw UsageError("--label must be hex digits in pairs, one pair a byte", args.Usage());
    parameters.Label =
        ParseOption(args, [&] { return HexDecodeBytes(*label, label->size() / 2, "--label"); });
  }
  return parameters;
}

// The options that only the component's scheme, or only the standard ones, take.
void RequireSchemeOptions(const ParsedArgs& args, Scheme scheme) {
  // --salt-length belongs only to pss, --mgf1-digest to pss and oaep, and --label only to oaep.
  // Any of them given with another scheme is a usage error.
  if (scheme != Scheme::Pss) {
    RequireNoOption(args, "--salt-length", "--scheme pss");
    if (scheme != Scheme::Oaep) RequireNoOption(args, "--mgf1-digest", "--scheme pss and --scheme oaep");
  }
  if (scheme != Scheme::Oaep) RequireNoOption(args, "--label", "--scheme oaep");
  if (scheme == Scheme::Component) RequireNoOption(args, "--mgf1-digest", "--scheme pss and --scheme oaep");
}

// The component's radix-64 texts (signatures, wrapped keys) are never k bytes long; raw standard
// signatures and cipher texts always are.
bool IsComponentText(const std::string& bytes, Rsa::TRSA& rsa) {
  // Input exactly K bytes long counts as a raw standard signature or cipher text even if every
  // byte happens to be a radix-64 character. Otherwise the trimmed text must be non-empty and use
  // only the listed characters.
  const std::string text = TrimText(bytes);
  if (bytes.size() == std::size_t(4 * rsa.GetPrecision()) || text.empty()) return false;
  return text.find_first_not_of("+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") ==
         std::string::npos;
}

std::string KeyContext(const ParsedArgs& args, Rsa::TRSA& rsa) {
  return args.Required("-k") + " holds a " + std::to_string(KeyBitsNumber(rsa.KeyBits())) +
         "-bit key (a shorter --digest, or a larger key, may fit)";
}

// Shows each status text on standard error with the time since the command started.
class StatusPrinter {
 public:
  // The status handler is installed only when not quiet. The destructor removes it, so the
  // component never calls a lambda that holds a dangling this, and copying is deleted for the same
  // reason.
  StatusPrinter(Rsa::TRSA& rsa, bool quiet) : FRsa(rsa), FStart(std::chrono::steady_clock::now()) {
    if (!quiet) FRsa.SetOnStatusUpdate([this](System::TObject*) { Print(); });
  }
  ~StatusPrinter() { FRsa.SetOnStatusUpdate(nullptr); }
  StatusPrinter(const StatusPrinter&) = delete;
  StatusPrinter& operator=(const StatusPrinter&) = delete;

 private:
  void Print() {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - FStart;
    // Prints seconds since construction with two decimals, then flushes so each line shows at once
    // even when stderr is buffered.
    std::fprintf(stderr, "[%7.2fs] %s\n", elapsed.count(), FRsa.Status().c_str());
    std::fflush(stderr);
  }
  Rsa::TRSA& FRsa;
  std::chrono::steady_clock::time_point FStart;
};

// The fingerprint is computed from the public exponent and modulus alone.
std::string Fingerprint(KeyHolder& holder) {
  Rsa::BigNum e{}, n{};
  holder.Rsa().GetPublicKey(e, n);
  return Qarvex::Envelope::Fingerprint(e, n);
}

// ---- The commands --------------------------------------------------------------------------------

int Keygen(const ParsedArgs& args) {
  // The key size defaults to 3072 bits when --bits is absent.
  const Rsa::TKeyBits bits = ParseKeyBits(args.Value("--bits").value_or("3072"), args.Usage());
  KeyHolder holder;
  Rsa::TRSA& rsa = holder.Rsa();
  rsa.SetKeyBits(bits);
  // Both seeds are parsed as hex numbers of half the key's precision in digits, and default to
  // "0".
  const unsigned seedDigits = unsigned(rsa.GetPrecision() / 2);
  Rsa::BigNum seed1 = ParseOption(
      args, [&] { return ParseHexNumber(args.Value("--seed1").value_or("0"), seedDigits, "--seed1"); });
  Rsa::BigNum seed2 = ParseOption(
      args, [&] { return ParseHexNumber(args.Value("--seed2").value_or("0"), seedDigits, "--seed2"); });
  // Refuse to replace a private key, or a wrong format, before spending the time on a new one.
  const KeyOutputFormat format(args, false, true);
  // The Output is opened before generation, so a refusal to overwrite comes before the long wait.
  Output output(OutputPath(args), OutputKind::Secret, Force(args));
  if (KeyBitsNumber(bits) == 512 && !Quiet(args))
    std::fprintf(stderr, "qrsa: warning: 512-bit keys can be factored; use them for tests only\n");
  {
    // The stage lines are for a person watching; a log or a pipe gets none.
    StatusPrinter printer(rsa, Quiet(args) || !::isatty(STDERR_FILENO));
    // Kept in its own scope so the printer detaches its handler before the key is written out.
    rsa.MakeKeyPair(seed1, seed2);
  }
  // The seeds are wiped as soon as generation is done, before the key text is formatted.
  Wipe(&seed1, sizeof seed1);
  Wipe(&seed2, sizeof seed2);
  SecretText text(format.Text(holder));
  output.Write(text.Text());
  output.Commit();
  return ExitOk;
}

int Pubkey(const ParsedArgs& args) {
  // Copies only the key size, session-key length and public key into a fresh holder, so the text
  // written can hold no private part.
  const auto source = LoadKey(args);
  RequirePublicKey(*source, args, "pubkey");
  KeyHolder holder;
  holder.Rsa().SetKeyBits(source->Rsa().KeyBits());
  holder.Rsa().SetSymKeyLength(source->Rsa().SymKeyLength());
  holder.Rsa().PutPublicKey(source->Rsa().PublicKey());
  Write(args, KeyOutputFormat(args, true, false).Text(holder));
  return ExitOk;
}

int Show(const ParsedArgs& args) {
  // The kind is checked against the list before the key is loaded, so a misspelt kind is a usage
  // error even when -k names a bad file.
  const std::string what = args.Positionals().at(0);
  static const char* const kinds[] = {"public",      "private",         "signature",     "bits",
                                      "fingerprint", "ssh-fingerprint", "jwk-thumbprint"};
  if (std::find_if(std::begin(kinds), std::end(kinds), [&](const char* k) { return what == k; }) ==
      std::end(kinds))
    throw UsageError(
        "show takes public, private, signature, bits, fingerprint, ssh-fingerprint or jwk-thumbprint, not '" +
            what + "'",
        args.Usage());
  const auto holder = LoadKey(args);
  Rsa::TRSA& rsa = holder->Rsa();
  SecretText text;
  OutputKind kind = OutputKind::Public;
  if (what == "public") {
    RequirePublicKey(*holder, args, "show public");
    text.Text() = rsa.PublicKey().str();
  } else if (what == "private") {
    RequirePrivateKey(*holder, args, "show private");
    // Room for the line break first: an append that moved the text would leave a copy behind.
    text.Text().reserve(std::size_t(rsa.PrivateKey().Length()) + 1);
    text.Text().assign(rsa.PrivateKey().str());
    kind = OutputKind::Secret;
  } else if (what == "signature") {
    if (rsa.Signature().IsEmpty())
      throw Failure(
          "Signature not loaded: " + args.Required("-k") +
          " holds no signature text; the key files that keygen, pubkey and import-pem write never hold one,"
          " and sign writes its signatures to a file of their own (-o FILE)");
    text.Text() = rsa.Signature().str();
  } else if (what == "bits") {
    text.Text() = std::to_string(KeyBitsNumber(rsa.KeyBits()));
  } else {
    // All three fingerprint kinds are computed from the public key, so a file without one is
    // refused.
    if (!holder->HasPublicKey())
      throw Failure(args.Required("-k") + " holds no public key, which the fingerprint is taken of");
    text.Text() = what == "ssh-fingerprint"  ? Qarvex::Keys::SshFingerprint(*holder)
                  : what == "jwk-thumbprint" ? Qarvex::Keys::JwkThumbprint(*holder)
                                             : Fingerprint(*holder);
  }
  text.Text() += '\n';
  Write(args, text.Text(), kind);
  return ExitOk;
}

int Encrypt(const ParsedArgs& args) {
  // -k reads standard input only when given as "-", while the input reads it also when -i is left
  // out.
  RequireOneStandardInput(args, {{"-k", false}, {"-i", true}});
  const auto holder = LoadKey(args);
  RequirePublicKey(*holder, args, "encrypt");
  Output output(OutputPath(args), OutputKind::Public, Force(args));
  InputStream in(InputPath(args));
  // The size of the input lets Progress report a fraction of the whole, and Update is fed the
  // running byte count from EncryptText.
  Progress progress(in.Size(), Quiet(args));
  EncryptText(
      holder->Rsa(), [&](void* data, std::size_t size) { return in.Read(data, size); },
      [&](std::string_view text) { output.Write(text); }, [&](std::uint64_t done) { progress.Update(done); });
  progress.Finish();
  output.Commit();
  return ExitOk;
}

int Decrypt(const ParsedArgs& args) {
  RequireOneStandardInput(args, {{"-k", false}, {"-i", true}});
  const auto holder = LoadKey(args);
  RequirePrivateKey(*holder, args, "decrypt");
  Output output(OutputPath(args), OutputKind::Secret, Force(args));
  InputStream in(InputPath(args));
  Progress progress(in.Size(), Quiet(args));
  // String encryption is deterministic: encrypting the result again must give the input back.
  const bool check = holder->HasPublicKey();
  // The context names the input and the key size, and is attached only to component exceptions
  // thrown while decrypting.
  WithContext(InputName(InputPath(args)) + " is not a cipher text of 'qrsa encrypt' for this " +
                  std::to_string(KeyBitsNumber(holder->Rsa().KeyBits())) + "-bit key",
              [&] {
                DecryptText(
                    holder->Rsa(), check, [&](void* data, std::size_t size) { return in.Read(data, size); },
                    [&](std::string_view plain) { output.Write(plain); },
                    [&](std::uint64_t done) { progress.Update(done); });
              });
  progress.Finish();
  // The note is printed after decryption succeeds, and is not printed with --quiet.
  if (!check && !Quiet(args))
    std::fprintf(stderr, "qrsa: note: %s holds no public key, so the result could not be checked\n",
                 args.Required("-k").c_str());
  output.Commit();
  return ExitOk;
}

// The component's wrapping: a session key of --sym-bits in hex, the radix-64 text of its block.
int WrapComponent(const ParsedArgs& args) {
  // --sym-bits is required here, and it fixes how many bytes the session key must have before the
  // key is read.
  const Rsa::TSymKeyLength length = ParseSymBits(args.Required("--sym-bits"), args.Usage());
  const auto holder = LoadKey(args);
  Rsa::TRSA& rsa = holder->Rsa();
  RequirePublicKey(*holder, args, "wrap");
  rsa.SetSymKeyLength(length);
  const std::size_t count = std::size_t(rsa.GetSymKeyBytes());
  SecretText bytes;
  // The key comes from --key in hex, or from the input as trimmed hex text capped at
  // SmallInputLimit, and both are decoded to exactly count bytes.
  if (const auto option = args.Value("--key")) {
    bytes.Text() = ParseOption(args, [&] { return HexDecodeBytes(*option, count, "the session key"); });
  } else {
    SecretText hex(TrimText(ReadInput(InputPath(args), SmallInputLimit, "a session key")));
    bytes.Text() = HexDecodeBytes(hex.Text(), count, "the session key");
  }
  Rsa::TSymKey key{};
  std::memcpy(key, bytes.Text().data(), bytes.Text().size());
  const AnsiString wrapped = rsa.EncryptKey(key);
  // The stack copy of the session key is wiped once the component has wrapped it.
  Wipe(key, sizeof key);
  Write(args, Line(wrapped.str()));
  return ExitOk;
}

// OAEP: the session key's bytes (from --key in hex, or raw from a file or standard input), the raw
// k-byte cipher text.
int WrapOaep(const ParsedArgs& args) {
  // The OAEP options and --sym-bits are parsed before the key file is loaded, so their faults come
  // first.
  const Rsa::TOaepParameters parameters = OaepOptions(args);
  std::optional<std::size_t> symBytes;
  if (const auto bits = args.Value("--sym-bits")) symBytes = SymKeyBytes(ParseSymBits(*bits, args.Usage()));
  SecretText key;
  if (const auto option = args.Value("--key")) {
    // Without --sym-bits, the byte count is taken from the hex length, so an odd length must be
    // refused here. With it, HexDecodeBytes checks against the count it names.
    if (!symBytes && option->size() % 2 != 0)
      throw UsageError("the session key must be hex digits in pairs, one pair a byte", args.Usage());
    key.Text() = ParseOption(args, [&] {
      return HexDecodeBytes(*option, symBytes.value_or(option->size() / 2), "the session key");
    });
  }
  const auto holder = LoadKey(args);
  Rsa::TRSA& rsa = holder->Rsa();
  RequirePublicKey(*holder, args, "wrap");
  Output output(OutputPath(args), OutputKind::Public, Force(args), OutputForm::Binary);
  if (!args.Value("--key")) key.Text() = ReadInput(InputPath(args), SmallInputLimit, "a session key");
  const std::string source = args.Value("--key") ? "the session key" : InputName(InputPath(args));
  // An empty key is refused before any size check, with the message naming its source.
  if (key.Text().empty()) throw Failure("nothing to wrap: " + source + " is empty");
  if (symBytes && key.Text().size() != *symBytes)
    throw Failure(source + " has " + std::to_string(key.Text().size()) + " bytes, not the " +
                  std::to_string(*symBytes) + " that --sym-bits " + *args.Value("--sym-bits") + " names");
  // Run under WithContext so that a key too small for this digest gets a message naming the key
  // file.
  const std::size_t most =
      WithContext(KeyContext(args, rsa), [&] { return Rsa::OaepMaxMessage(rsa, parameters); });
  if (key.Text().size() > most)
    throw Failure(source + " has " + std::to_string(key.Text().size()) + " bytes; OAEP with " +
                  Hash::HashName(parameters.Digest) + " under a " +
                  std::to_string(KeyBitsNumber(rsa.KeyBits())) + "-bit key wraps at most " +
                  std::to_string(most));
  const std::string cipher =
      WithContext(KeyContext(args, rsa), [&] { return Rsa::OaepEncrypt(rsa, parameters, key.Text()); });
  output.Write(cipher);
  output.Commit();
  return ExitOk;
}

int Wrap(const ParsedArgs& args) {
  // The input counts as reading standard input by default only when --key does not supply the
  // session key.
  RequireOneStandardInput(args, {{"-k", false}, {"-i", !args.Value("--key")}});
  if (args.Value("--key") && args.Value("-i"))
    throw UsageError("give the session key with either --key HEX or -i FILE", args.Usage());
  const Scheme scheme =
      ParseScheme(args, {{"oaep", Scheme::Oaep}, {"component", Scheme::Component}}).value_or(Scheme::Oaep);
  RequireSchemeOptions(args, scheme);
  if (scheme == Scheme::Component) {
    RequireNoOption(args, "--digest", "--scheme oaep");
    return WrapComponent(args);
  }
  return WrapOaep(args);
}

int UnwrapComponent(const ParsedArgs& args, KeyHolder& holder, const std::string& wrapped, Output& output) {
  Rsa::TRSA& rsa = holder.Rsa();
  rsa.SetSymKeyLength(ParseSymBits(args.Required("--sym-bits"), args.Usage()));
  const int K = 4 * rsa.GetPrecision();
  Rsa::TSymKey key{};
  // A K-byte block is written as (4K + 2) / 3 radix-64 characters, so for K = 256 the message asks
  // for 342.
  WithContext(InputName(InputPath(args)) + " is not a wrapped-key text for this " +
                  std::to_string(KeyBitsNumber(rsa.KeyBits())) + "-bit key (" +
                  std::to_string((4 * K + 2) / 3) +
                  " radix-64 characters, as wrap --scheme component writes it)",
              [&] { ComponentUnwrap(rsa, TrimText(wrapped), key); });
  // The session key's bytes are hex-encoded into a SecretText, and the stack copy is wiped right
  // after.
  SecretText hex(
      HexEncode(std::string_view(reinterpret_cast<const char*>(key), std::size_t(rsa.GetSymKeyBytes()))));
  Wipe(key, sizeof key);
  output.Write(hex.Text());
  output.Write("\n");  // apart: an append could move the key's text and leave a copy behind
  output.Commit();
  return ExitOk;
}

int UnwrapOaep(const ParsedArgs& args, KeyHolder& holder, const std::string& wrapped, Output& output) {
  Rsa::TRSA& rsa = holder.Rsa();
  const Rsa::TOaepParameters parameters = OaepOptions(args);
  const std::string source = InputName(InputPath(args));
  const std::size_t K = std::size_t(4 * rsa.GetPrecision());
  // The guess runs only when --scheme is absent, turning a likely wrong default into a usage hint.
  if (!args.Value("--scheme") && IsComponentText(wrapped, rsa))
    throw UsageError(
        source +
            " holds a wrapped-key text of the component's scheme: unwrap it with --scheme component"
            " (the default, OAEP, reads the raw " +
            std::to_string(K) + "-byte cipher text)",
        args.Usage());
  // The length must be exactly K bytes, so a file with a line break added after the cipher text is
  // refused.
  if (wrapped.size() != K)
    throw Failure(source + " has " + std::to_string(wrapped.size()) +
                  " bytes; an OAEP cipher text for this " + std::to_string(KeyBitsNumber(rsa.KeyBits())) +
                  "-bit key has " + std::to_string(K));
  System::TWipedString plain;
  // Only EConvertError is rewritten with hints about the key, the digests and the label; other
  // exceptions pass through.
  try {
    plain = Rsa::OaepDecrypt(rsa, parameters, wrapped);
  } catch (const Sysutils::EConvertError& error) {
    throw Failure(
        error.Message().str() +
        ": the wrapped key was not made for this key, or it is damaged, or it was wrapped with another"
        " --digest, --mgf1-digest or --label");
  }
  // --sym-bits is optional for OAEP; when given, it is checked against the decrypted length.
  if (const auto bits = args.Value("--sym-bits")) {
    const std::size_t expected = SymKeyBytes(ParseSymBits(*bits, args.Usage()));
    if (plain.size() != expected)
      throw Failure("the unwrapped key has " + std::to_string(plain.size()) + " bytes, not the " +
                    std::to_string(expected) + " that --sym-bits " + *bits + " names");
  }
  output.Write(std::string_view(plain.data(), plain.size()));
  output.Commit();
  return ExitOk;
}

int Unwrap(const ParsedArgs& args) {
  RequireOneStandardInput(args, {{"-k", false}, {"-i", true}});
  const Scheme scheme =
      ParseScheme(args, {{"oaep", Scheme::Oaep}, {"component", Scheme::Component}}).value_or(Scheme::Oaep);
  RequireSchemeOptions(args, scheme);
  if (scheme == Scheme::Component) {
    RequireNoOption(args, "--digest", "--scheme oaep");
    ParseSymBits(args.Required("--sym-bits"), args.Usage());
  } else {
    OaepOptions(args);  // option faults before any file is touched
    if (const auto bits = args.Value("--sym-bits")) ParseSymBits(*bits, args.Usage());
  }
  const auto holder = LoadKey(args);
  RequirePrivateKey(*holder, args, "unwrap");
  // OAEP gives the key's raw bytes; the component's scheme its hex.
  Output output(OutputPath(args), OutputKind::Secret, Force(args),
                scheme == Scheme::Oaep ? OutputForm::Binary : OutputForm::Text);
  const std::string wrapped = ReadInput(InputPath(args), SmallInputLimit, "a wrapped key");
  const std::string text = TrimText(wrapped);
  // Checked on the trimmed text, so leading white space does not hide an envelope.
  if (text.starts_with("qarvex-envelope") || text.starts_with("-----BEGIN QARVEX ENVELOPE"))
    throw Failure(InputName(InputPath(args)) +
                  " is a sealed envelope, not a wrapped key: open it with 'qrsa open'");
  return scheme == Scheme::Component ? UnwrapComponent(args, *holder, wrapped, output)
                                     : UnwrapOaep(args, *holder, wrapped, output);
}

int Sign(const ParsedArgs& args) {
  // -k counts only as "-", while the input counts also when -i is left out.
  RequireOneStandardInput(args, {{"-k", false}, {"-i", true}});
  const Scheme scheme =
      ParseScheme(args, {{"pkcs1", Scheme::Pkcs1}, {"pss", Scheme::Pss}, {"component", Scheme::Component}})
          .value_or(Scheme::Pkcs1);
  RequireSchemeOptions(args, scheme);
  // The PSS options are parsed only for pss. --digest is parsed for every scheme and refuses
  // SHA-1.
  const Rsa::TPssParameters pss = scheme == Scheme::Pss ? PssOptions(args, false) : Rsa::TPssParameters{};
  const Hash::THashKind digest = DigestOption(args, "--digest", Hash::THashKind::Sha256, false);
  const auto holder = LoadKey(args);
  Rsa::TRSA& rsa = holder->Rsa();
  RequirePrivateKey(*holder, args, "sign");
  // The standard schemes' signatures are raw bytes; the component's is a text.
  Output output(OutputPath(args), OutputKind::Public, Force(args),
                scheme == Scheme::Component ? OutputForm::Text : OutputForm::Binary);
  if (scheme == Scheme::Component) {
    // SignedBytes has already refused empty data, so data.size() - 1 is never negative.
    const std::string data = SignedBytes(args, rsa, "sign");
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    rsa.Sign(bytes, int(data.size()) - 1, int(data.size()));
    output.Write(Line(rsa.Signature().str()));
  } else {
    // The standard schemes sign the digest of the input, which InputDigest computes from the input
    // path.
    const std::string hashed = InputDigest(digest, InputPath(args));
    output.Write(WithContext(KeyContext(args, rsa), [&] {
      return scheme == Scheme::Pss ? Rsa::PssSignDigest(rsa, pss, hashed)
                                   : Rsa::Pkcs1v15SignDigest(rsa, digest, hashed);
    }));
  }
  output.Commit();
  return ExitOk;
}

bool VerifyComponent(const ParsedArgs& args, Rsa::TRSA& rsa, const std::string& signatureBytes) {
  // The signature's source is named in the message as the -s file, or as the --signature text.
  const auto sigFile = args.Value("-s");
  const std::string signature = TrimText(signatureBytes);
  const std::string data = SignedBytes(args, rsa, "verify");
  const int K = 4 * rsa.GetPrecision();
  WithContext((sigFile ? InputName(*sigFile) : std::string("the --signature text")) +
                  " is not a signature text for this " + std::to_string(KeyBitsNumber(rsa.KeyBits())) +
                  "-bit key (" + std::to_string((4 * K + 2) / 3) +
                  " radix-64 characters, as sign --scheme component writes it)",
              [&] { rsa.PutSignature(signature); });
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  return rsa.Verify(bytes, int(data.size()) - 1, int(data.size()));
}

int Verify(const ParsedArgs& args) {
  const auto sigFile = args.Value("-s");
  const auto sigText = args.Value("--signature");
  // Exactly one of -s and --signature must be given.
  if (sigFile.has_value() == sigText.has_value())
    throw UsageError("give the signature with either -s SIGFILE or --signature TEXT", args.Usage());
  // -s "-" also reads standard input, so it conflicts with the default input.
  RequireOneStandardInput(args, {{"-k", false}, {"-s", false}, {"-i", true}});
  const auto chosen =
      ParseScheme(args, {{"pkcs1", Scheme::Pkcs1}, {"pss", Scheme::Pss}, {"component", Scheme::Component}});
  // --signature carries only component text, so it is refused with any other explicit scheme.
  if (sigText && chosen && *chosen != Scheme::Component)
    throw UsageError("--signature takes the component's signature text; give a raw " +
                         *args.Value("--scheme") + " signature in a file with -s SIGFILE",
                     args.Usage());
  // Without --scheme, the checks use pkcs1's rules, so --salt-length or --label is refused unless
  // a scheme is named.
  RequireSchemeOptions(args, chosen.value_or(Scheme::Pkcs1));
  // Parsed even when the scheme is not PSS. In verification its salt defaults to auto.
  const Rsa::TPssParameters pss = PssOptions(args, true);
  const Hash::THashKind digest = DigestOption(args, "--digest", Hash::THashKind::Sha256, false);
  const auto holder = LoadKey(args);
  Rsa::TRSA& rsa = holder->Rsa();
  RequirePublicKey(*holder, args, "verify");
  const std::string signature = sigFile ? ReadInput(*sigFile, SmallInputLimit, "a signature") : *sigText;
  // Without --scheme the signature's form decides: the component's text (as signatures made before
  // the standard schemes are) or the raw k bytes of PKCS#1 v1.5.
  const Scheme scheme = chosen                                       ? *chosen
                        : sigText || IsComponentText(signature, rsa) ? Scheme::Component
                                                                     : Scheme::Pkcs1;
  bool valid = false;
  if (scheme == Scheme::Component) {
    valid = VerifyComponent(args, rsa, signature);
  } else {
    const std::string hashed = InputDigest(digest, InputPath(args));
    valid = WithContext(KeyContext(args, rsa), [&] {
      return scheme == Scheme::Pss ? Rsa::PssVerifyDigest(rsa, pss, hashed, signature)
                                   : Rsa::Pkcs1v15VerifyDigest(rsa, digest, hashed, signature);
    });
  }
  // Prints "valid" or "invalid" either way. An invalid signature makes the exit code ExitMismatch
  // rather than an error.
  WriteOutput("", Line(valid ? "valid" : "invalid"));
  return valid ? ExitOk : ExitMismatch;
}

}  // namespace

const std::vector<Command>& Commands() {
  // Built on the first call and kept, so the checks below run once per process.
  static const std::vector<Command> commands = [] {
    const std::pair<const char*, int (*)(const ParsedArgs&)> runners[] = {{"seal", RunSeal},
                                                                          {"open", RunOpen},
                                                                          {"keygen", Keygen},
                                                                          {"pubkey", Pubkey},
                                                                          {"show", Show},
                                                                          {"encrypt", Encrypt},
                                                                          {"decrypt", Decrypt},
                                                                          {"wrap", Wrap},
                                                                          {"unwrap", Unwrap},
                                                                          {"sign", Sign},
                                                                          {"verify", Verify},
                                                                          {"import", RunImport},
                                                                          {"export", RunExport},
                                                                          {"import-pem", ImportPem},
                                                                          {"export-pem", ExportPem},
                                                                          {"demo", RunDemo}};
    std::vector<Command> list;
    for (const CommandUsage& usage : CommandUsages()) {
      // Each usage entry is matched to its runner by name, and an entry with no runner throws
      // logic_error.
      const auto runner = std::find_if(std::begin(runners), std::end(runners),
                                       [&](const auto& entry) { return usage.Name == entry.first; });
      if (runner == std::end(runners))
        throw std::logic_error("the usage table names " + usage.Name + ", which nothing runs");
      list.push_back({&usage, SyntaxOf(usage), runner->second});
    }
    // The list must have as many entries as there are runners, so a runner that no usage entry
    // names is caught here.
    if (list.size() != std::size(runners))
      throw std::logic_error("a command runs that the usage table does not name");
    return list;
  }();
  return commands;
}

}  // namespace Qrsa
