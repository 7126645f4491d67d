// qrsa: the TRSA component on the command line.
#include <openssl/crypto.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "cli/Args.h"
#include "cli/Commands.h"
#include "cli/Failure.h"
#include "cli/Io.h"
#include "cli/ProcessGuard.h"
#include "cli/Usage.h"
#include "host/core/SysUtils.h"
#include "rsa/RSA.h"

#ifndef QRSA_VERSION
#define QRSA_VERSION "unknown"
#endif

namespace {

const Qrsa::Command* FindCommand(const std::string& name) {
  for (const Qrsa::Command& command : Qrsa::Commands())
    if (name == command.Name()) return &command;
  return nullptr;
}

// A component message as the tool reports it: as it stands, with what to do where the tool knows.
std::string ToolMessage(const Sysutils::Exception& error) {
  std::string message = error.Message().str();
  if (dynamic_cast<const Rsa::EInvalidKey*>(&error) != nullptr && message == "Public exponent not valid")
    message +=
        ": the component's own schemes take an odd public exponent from 50001 (as qrsa keygen makes) "
        "below the modulus; the standard schemes (--scheme pkcs1, pss or oaep) take any odd one from 3";
  return message;
}

int Fail(int status, const std::string& message) {
  std::fprintf(stderr, "qrsa: %s\n", message.c_str());
  return status;
}

int Run(const std::vector<std::string>& words) {
  if (words.empty()) {
    std::fprintf(stderr, "%s\n", Qrsa::ShortUsage);
    return Qrsa::ExitUsage;
  }
  const std::string& name = words[0];
  const auto among = [&](const auto& words) {
    return std::find(std::begin(words), std::end(words), name) != std::end(words);
  };
  if (among(Qrsa::VersionWords)) {
    Rsa::TRSA probe(nullptr);
    std::printf("qrsa %s (TRSA %s, %s)\n", QRSA_VERSION, probe.GetVersion().c_str(),
                OpenSSL_version(OPENSSL_VERSION));
    return Qrsa::ExitOk;
  }
  if (among(Qrsa::HelpWords)) {
    if (words.size() == 1) {
      std::fputs(Qrsa::ToolHelp().c_str(), stdout);
      return Qrsa::ExitOk;
    }
    const Qrsa::Command* command = FindCommand(words[1]);
    if (!command || words.size() > 2)
      throw Qrsa::UsageError(command ? "help takes one command name" : "unknown command '" + words[1] + "'",
                             Qrsa::HelpUsage);
    std::fputs(Qrsa::CommandHelp(*command->Usage).c_str(), stdout);
    return Qrsa::ExitOk;
  }
  const Qrsa::Command* command = FindCommand(name);
  if (!command) throw Qrsa::UsageError("unknown command '" + name + "'", "");
  const std::vector<std::string> rest(words.begin() + 1, words.end());
  for (const std::string& word : rest) {
    if (word == "--") break;
    if (word == "--help" || word == "-h") {
      std::fputs(Qrsa::CommandHelp(*command->Usage).c_str(), stdout);
      return Qrsa::ExitOk;
    }
  }
  const Qrsa::ParsedArgs args(rest, command->Syntax);
  // An output never replaces a file the command still reads (-i x -o x is fine: the input is read
  // before the output replaces it). seal takes -k more than once: each one counts.
  std::vector<std::pair<std::string, std::optional<std::string>>> inputs = {{"-s", args.Value("-s")}};
  for (const std::string& key : args.Values("-k")) inputs.emplace_back("-k", key);
  Qrsa::RequireOutputApart(args.Value("-o"), inputs, args.Usage());
  return command->Run(args);
}

// Not inlined: its frame lies below main's, where WipeStackBelow reaches.
__attribute__((noinline)) int RunTool(int argc, char** argv) {
  try {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const Qrsa::UsageError& error) {
    Fail(Qrsa::ExitUsage, error.what());
    std::fprintf(stderr, "%s\n",
                 error.Usage().empty() ? Qrsa::ShortUsage : ("usage: " + error.Usage()).c_str());
    return Qrsa::ExitUsage;
  } catch (const Qrsa::OutputRefused& error) {
    return Fail(Qrsa::ExitUsage, error.what());
  } catch (const Sysutils::Exception& error) {
    return Fail(Qrsa::ExitFailure, ToolMessage(error));
  } catch (const Qrsa::Failure& error) {
    return Fail(Qrsa::ExitFailure, error.what());
  } catch (const std::bad_alloc&) {
    return Fail(Qrsa::ExitFailure, "out of memory");
  } catch (const std::exception& error) {
    return Fail(Qrsa::ExitFailure, error.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // libcrypto's allocators can be set only before its first allocation.
  Qrsa::GuardLibcryptoMemory();
  Qrsa::GuardProcessMemory();
  Qrsa::InstallSignalCleanup();
  const int status = RunTool(argc, argv);
  Qrsa::WipeStackBelow();
  return status;
}
