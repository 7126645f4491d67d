// The tool's commands: each takes the words after the command name and returns the exit status.
#pragma once

#include <string>
#include <vector>

#include "cli/Args.h"
#include "cli/Usage.h"

namespace Qrsa {

// A command of the usage table, with the routine that runs it.
struct Command {
  const CommandUsage* Usage;  // its entry in cli/Usage.cpp: name, usage line, help
  CommandSyntax Syntax;       // what its command line accepts, from that entry
  int (*Run)(const ParsedArgs& args);
  const std::string& Name() const { return Usage->Name; }
};

// Every command, in the order the help lists them.
const std::vector<Command>& Commands();

// seal and open (cli/EnvelopeCommands.cpp).
int RunSeal(const ParsedArgs& args);
int RunOpen(const ParsedArgs& args);

// The walk-through of a session-key exchange between a sender and a receiver.
int RunDemo(const ParsedArgs& args);

}  // namespace Qrsa
