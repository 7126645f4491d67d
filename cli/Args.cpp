/*
 * Sorts a command line's words into flags, option values and positional words by the rules of a
 * CommandSyntax, raising a UsageError that carries the syntax's usage line for anything the syntax
 * refuses. The constructor fills FValues with the first value of each option and FRepeated with
 * every value in order, and the accessors only read these. Listed builds the word lists that
 * messages use, and RequireOneStandardInput uses both to refuse a command line on which two
 * options would read standard input.
 */
#include "cli/Args.h"

#include <algorithm>

#include "cli/Failure.h"

namespace Qrsa {

namespace {

bool Contains(const std::vector<std::string>& list, const std::string& word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

}  // namespace

ParsedArgs::ParsedArgs(const std::vector<std::string>& words, const CommandSyntax& syntax)
    : FUsage(syntax.Usage) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // A word shorter than two characters is positional, so a lone "-" is kept as a word, as is
    // every word after "--".
    if (optionsEnded || word.size() < 2 || word[0] != '-') {
      FPositionals.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = word;
    std::optional<std::string> inlineValue;
    // Only words starting with "--" are split at '='. A word such as "-k=x" is looked up whole and
    // so ends up as an unknown option.
    if (const auto eq = word.find('='); word.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = word.substr(0, eq);
      inlineValue = word.substr(eq + 1);
    }
    // An alias is replaced only when this syntax takes its long name as a value option. So "-b 512
    // --bits 1024" becomes "--bits" twice and is refused at the duplicate check.
    for (const auto& [alias, option] : OptionAliases)
      if (name == alias && Contains(syntax.ValueOptions, option)) name = option;
    if (Contains(syntax.Flags, name)) {
      if (inlineValue) throw UsageError("option " + name + " takes no value", FUsage);
      if (Contains(FFlags, name)) throw UsageError("option " + name + " given twice", FUsage);
      FFlags.push_back(name);
    } else if (Contains(syntax.ValueOptions, name)) {
      const bool repeatable = Contains(syntax.RepeatableOptions, name);
      // The duplicate check comes before the value is read, so "-k a -k" reports the repetition
      // rather than the missing value.
      if (FValues.count(name) && !repeatable) throw UsageError("option " + name + " given twice", FUsage);
      std::string value;
      if (inlineValue) {
        value = *inlineValue;
      } else if (i + 1 < words.size()) {
        value = words[++i];
      } else {
        throw UsageError("option " + name + " needs a value", FUsage);
      }
      // try_emplace leaves an earlier value in place, so Value gives the first one given, while
      // FRepeated collects each value in order.
      FValues.try_emplace(name, value);
      FRepeated[name].push_back(value);
    } else {
      throw UsageError("unknown option " + name, FUsage);
    }
  }
  if (FPositionals.size() < syntax.MinPositionals) throw UsageError("missing argument", FUsage);
  // Runs after every option is parsed, so -i is caught wherever it stood. With MaxPositionals 1
  // and an input positional, "a b" makes b the -i value, while "a b c" falls to the next branch,
  // where extra is 2 and the message names c and, as the input, b.
  if (syntax.InputPositional && FPositionals.size() == syntax.MaxPositionals + 1) {
    const std::string input = FPositionals.back();
    if (FValues.count("-i"))
      throw UsageError("the input is given twice: with -i " + FValues["-i"] + " and as '" + input + "'",
                       FUsage);
    FValues["-i"] = input;
    FPositionals.pop_back();
  } else if (FPositionals.size() > syntax.MaxPositionals) {
    const std::size_t extra = syntax.MaxPositionals + (syntax.InputPositional ? 1 : 0);
    throw UsageError(
        "unexpected argument '" + FPositionals[extra] + "'" +
            (syntax.InputPositional ? " (the input file is already '" + FPositionals[extra - 1] + "')" : ""),
        FUsage);
  }
}

std::optional<std::string> ParsedArgs::Value(const std::string& option) const {
  const auto it = FValues.find(option);
  if (it == FValues.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> ParsedArgs::Values(const std::string& option) const {
  const auto it = FRepeated.find(option);
  return it == FRepeated.end() ? std::vector<std::string>{} : it->second;
}

std::string ParsedArgs::Required(const std::string& option) const {
  const auto value = Value(option);
  if (!value) throw UsageError("option " + option + " is required", FUsage);
  return *value;
}

bool ParsedArgs::Flag(const std::string& flag) const { return Contains(FFlags, flag); }

// {"a","b","c"} with "and" gives "a, b and c". One word gives just that word, and an empty list
// gives "".
std::string Listed(const std::vector<std::string>& words, const char* last) {
  std::string list;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0 && i + 1 == words.size()) {
      list += ' ';
      list += last;
      list += ' ';
    } else if (i > 0) {
      list += ", ";
    }
    list += words[i];
  }
  return list;
}

void RequireOneStandardInput(const ParsedArgs& args,
                             std::initializer_list<std::pair<const char*, bool>> readers) {
  std::vector<std::string> users;
  // An option left out counts as a reader only when marked true, and each "-" among its values
  // counts once more.
  for (const auto& [option, byDefault] : readers) {
    const std::vector<std::string> values = args.Values(option);  // a repeatable option counts each time
    if (values.empty() && byDefault) users.push_back(option);
    for (const std::string& value : values)
      if (value == "-") users.push_back(option);
  }
  if (users.size() < 2) return;
  throw UsageError(
      "standard input can be read only once, but " +
          (users.size() == 2 ? "both " + Listed(users, "and") + " read it; name a file for one of them"
                             : Listed(users, "and") + " all read it; name files for all of them but one"),
      args.Usage());
}

}  // namespace Qrsa
