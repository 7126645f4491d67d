// The envelope commands: seal a file for the owners of one or more keys, and open it again.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Commands.h"
#include "cli/Failure.h"
#include "cli/InputStream.h"
#include "cli/Io.h"
#include "cli/KeyCommands.h"
#include "cli/Passphrase.h"
#include "cli/Progress.h"
#include "envelope/Envelope.h"
#include "keys/KeyReader.h"

namespace Qrsa {

namespace {

// Thin wrappers so both commands read options the same way; a missing -o or -i becomes an empty
// path, which means a standard stream.
std::unique_ptr<KeyHolder> LoadKey(const ParsedArgs& args) { return LoadKeyArgument(args); }
std::string OutputPath(const ParsedArgs& args) { return args.Value("-o").value_or(""); }
std::string InputPath(const ParsedArgs& args) { return args.Value("-i").value_or(""); }
bool Force(const ParsedArgs& args) { return args.Flag("--force"); }

// The library's refusals, with the tool's hint where one helps.
[[noreturn]] void Refuse(const Qarvex::Envelope::EnvelopeError& error) {
  // Only messages containing "does not start with" get the hint pointing to 'qrsa decrypt'; every
  // other refusal passes through as it is.
  std::string message = error.what();
  if (message.find("does not start with") != std::string::npos)
    message += "; a cipher text of 'qrsa encrypt' is read by 'qrsa decrypt'";
  throw Failure(message);
}

}  // namespace

int RunSeal(const ParsedArgs& args) {
  RequireOneStandardInput(args, {{"-k", false}, {"-i", true}});
  const std::vector<std::string> keyFiles = args.Values("-k");
  if (keyFiles.empty()) args.Required("-k");
  // The recipient count is checked before any key file is read.
  if (keyFiles.size() > Qarvex::Envelope::MaxRecipients)
    throw UsageError("an envelope is sealed for at most " + std::to_string(Qarvex::Envelope::MaxRecipients) +
                         " recipients; " + std::to_string(keyFiles.size()) + " -k options were given",
                     args.Usage());
  // holders owns each key while recipients keeps raw pointers into them; since each KeyHolder sits
  // behind a unique_ptr, growing holders does not move it, so the pointers stay valid through
  // Seal.
  std::vector<std::unique_ptr<KeyHolder>> holders;
  std::vector<Rsa::TRSA*> recipients;
  for (const std::string& file : keyFiles) {
    holders.push_back(Qarvex::Keys::ReadKeyFile(file, KeyReadOptions(args)));
    KeyHolder& holder = *holders.back();
    if (!holder.HasPublicKey()) throw Failure(file + " holds no public key to seal for");
    // Keys under 1024 bits are refused here, before any output file is created.
    if (KeyBitsNumber(holder.Rsa().KeyBits()) < 1024)
      throw Failure(file + " holds a " + std::to_string(KeyBitsNumber(holder.Rsa().KeyBits())) +
                    "-bit key, too small to seal for (the file key's OAEP wrapping needs 1024 bits or more)");
    recipients.push_back(&holder.Rsa());
  }
  InputStream in(InputPath(args));
  Qarvex::Envelope::SealOptions options;
  options.Armor = args.Flag("--armor");
  // The armoured form is text, which may go to a terminal.
  Output output(OutputPath(args), OutputKind::Public, Force(args),
                options.Armor ? OutputForm::Text : OutputForm::Binary);
  Progress progress(in.Size(), args.Flag("--quiet"));
  try {
    // Seal pulls plain text through the read callback, pushes the envelope through the write
    // callback and reports the byte count done to the progress line.
    Qarvex::Envelope::Seal(
        recipients, [&](void* data, std::size_t size) { return in.Read(data, size); },
        [&](const void* data, std::size_t size) {
          output.Write(std::string_view(static_cast<const char*>(data), size));
        },
        [&](std::uint64_t done) { progress.Update(done); }, options);
  } catch (const Qarvex::Envelope::EnvelopeError& error) {
    progress.Finish();
    Refuse(error);
  }
  progress.Finish();
  // Only reached when Seal returned normally; on any exception the Output destructor discards its
  // temporary, so no partial envelope replaces the target.
  output.Commit();
  return ExitOk;
}

int RunOpen(const ParsedArgs& args) {
  RequireOneStandardInput(args, {{"-k", false}, {"-i", true}});
  const auto holder = LoadKey(args);
  // Opening needs the private half; a public-only key file is refused before input or output is
  // touched.
  if (!holder->HasPrivateKey()) throw Failure(args.Required("-k") + " holds no private key to open with");
  InputStream in(InputPath(args));
  // Secret output is written with owner-only access and refuses a symbolic link or non-regular
  // target.
  Output output(OutputPath(args), OutputKind::Secret, Force(args));
  Progress progress(in.Size(), args.Flag("--quiet"));
  try {
    Qarvex::Envelope::Open(
        holder->Rsa(), [&](void* data, std::size_t size) { return in.Read(data, size); },
        [&](const void* data, std::size_t size) {
          output.Write(std::string_view(static_cast<const char*>(data), size));
        },
        [&](std::uint64_t done) { progress.Update(done); });
  } catch (const Qarvex::Envelope::EnvelopeError& error) {
    progress.Finish();
    Refuse(error);
  }
  progress.Finish();
  output.Commit();  // a file appears only once every chunk authenticated
  return ExitOk;
}

}  // namespace Qrsa
