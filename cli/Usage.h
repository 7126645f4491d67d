// The tool's usage in one table: every command with its options, their help lines, the command's
// one-line summary and an example. `qrsa --help`, `qrsa help COMMAND`, the usage line that usage errors
// show and the grammar the parser accepts all come from it; a test checks that the man page, the bash
// completion and the README name the same commands and options.
#pragma once

#include <string>
#include <vector>

#include "cli/Args.h"

namespace Qrsa {

// One entry of a command's help: an option, a word the command takes in place of an option (show's
// public, private, ...), or a note. Entries appear in `qrsa help COMMAND` in the table's order.
struct UsageItem {
  enum Kind { Option, Word, Note };
  Kind What;
  std::string Name;   // "-k", "--bits"; a word's text; empty for a note
  std::string Value;  // what an option takes ("KEYFILE"); empty for a flag, a word or a note
  std::string Help;   // its lines in `qrsa help COMMAND`, verbatim; empty when another entry's lines
                      // explain it (keygen's --passphrase-file, in --encrypt's)
};

struct CommandUsage {
  std::string Name;
  std::string Usage;    // the short usage line, also shown on usage errors
  std::string Summary;  // one line for `qrsa --help`
  std::vector<UsageItem> Items;
  std::string Example;
  std::size_t MinPositionals = 0;
  std::size_t MaxPositionals = 0;
  // One more positional word than MaxPositionals is the input file, as if given with -i.
  bool InputPositional = false;
  std::vector<std::string> RepeatableOptions = {};  // value options that may be given more than once
};

// Every command, in the order the help lists them.
const std::vector<CommandUsage>& CommandUsages();

// What the command line accepts for this command.
CommandSyntax SyntaxOf(const CommandUsage& command);
// Every option the command takes ("-k", "--bits", ...; aliases such as -b not included).
std::vector<std::string> OptionNames(const CommandUsage& command);
// The usage line with every option it leaves out appended ("[--format NAME]"): the synopsis that the
// man page and the README show.
std::string FullSynopsis(const CommandUsage& command);

// `qrsa help` (and --help, -h).
std::string ToolHelp();
// `qrsa help COMMAND` (and COMMAND --help).
std::string CommandHelp(const CommandUsage& command);
// What a command line without a command, or a usage error outside any command, shows.
extern const char* const ShortUsage;
// The usage line of the help command's own usage errors.
extern const char* const HelpUsage;

// The tool's own words beside the commands: the help and the version.
inline const char* const HelpWords[] = {"help", "--help", "-h"};
inline const char* const VersionWords[] = {"--version", "-V", "version"};

// The names --format takes, as messages list them.
extern const char* const FormatNames;

}  // namespace Qrsa
