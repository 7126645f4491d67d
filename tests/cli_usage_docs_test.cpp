// The usage table (cli/Usage.h) against the texts that repeat it: the man page, the bash completion
// and the README name every command and option the table has, and none that it lacks, and the values
// the completion offers (key sizes, formats, schemes) are the tool's. The table's own
// entries are checked against each other too: the help lines name their option, the usage line names
// only options the command takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Args.h"
#include "cli/Usage.h"
#include "keys/KeyFile.h"

namespace {

using Qrsa::CommandUsage;
using Qrsa::UsageItem;
using Words = std::set<std::string>;

std::string Slurp(const std::string& relative) {
  std::ifstream in(std::string(QARVEX_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

Words Split(const std::string& text) {
  Words words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.insert(word);
  return words;
}

std::string Listed(const Words& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

// Every word that looks like an option: "-k", "--bits" (standing alone, or after "[", "(" or "|").
Words OptionTokens(const std::string& text) {
  static const std::regex option(R"re((?:^|[\s\[(|"])(--?[A-Za-z][A-Za-z0-9-]*))re");
  Words tokens;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it)
    tokens.insert((*it)[1]);
  return tokens;
}

Words CommandNames() {
  Words names;
  for (const CommandUsage& command : Qrsa::CommandUsages()) names.insert(command.Name);
  return names;
}

// The options a command takes, with their short spellings.
Words Options(const CommandUsage& command) {
  Words options;
  for (const std::string& name : Qrsa::OptionNames(command)) {
    options.insert(name);
    for (const auto& [alias, option] : Qrsa::OptionAliases)
      if (name == option) options.insert(alias);
  }
  return options;
}

// Options and the words that stand in for them (show's public, private, ...).
Words OptionsAndWords(const CommandUsage& command) {
  Words words = Options(command);
  for (const UsageItem& item : command.Items)
    if (item.What == UsageItem::Word) words.insert(item.Name);
  return words;
}

// Every option of any command, and the tool's own words.
Words AnyOption() {
  Words options = {"--help", "-h", "--version", "-V"};
  for (const CommandUsage& command : Qrsa::CommandUsages()) options.merge(Options(command));
  return options;
}

// The man page's text without roff's escaped hyphens.
std::string Unescaped(std::string line) {
  for (std::size_t at; (at = line.find("\\-")) != std::string::npos;) line.erase(at, 1);
  return line;
}

TEST(UsageTable, EachEntryAgreesWithItself) {
  Words seen;
  for (const CommandUsage& command : Qrsa::CommandUsages()) {
    SCOPED_TRACE(command.Name);
    EXPECT_TRUE(seen.insert(command.Name).second) << "listed twice";
    const std::string start = "qrsa " + command.Name;
    EXPECT_TRUE(command.Usage == start || command.Usage.rfind(start + " ", 0) == 0) << command.Usage;
    EXPECT_TRUE(command.Example == start || command.Example.rfind(start + " ", 0) == 0) << command.Example;
    const std::string help = Qrsa::CommandHelp(command);
    Words options;
    for (const UsageItem& item : command.Items) {
      if (item.What == UsageItem::Option) {
        EXPECT_TRUE(options.insert(item.Name).second) << item.Name << " twice";
      }
      if (item.What == UsageItem::Note) continue;
      if (item.Help.empty()) {
        // Explained in another entry's lines.
        EXPECT_NE(help.find(item.Name), std::string::npos) << item.Name << " is in no help line";
        continue;
      }
      // The lines start with what they explain: "  -k KEYFILE", "  -b, --bits SIZE", "  -i IN, IN".
      std::string alias;
      for (const auto& [shortName, option] : Qrsa::OptionAliases)
        if (item.Name == option) alias = std::string(shortName) + ", ";
      EXPECT_TRUE(item.Help.rfind("  " + item.Name, 0) == 0 ||
                  item.Help.rfind("  " + alias + item.Name, 0) == 0)
          << item.Help;
      EXPECT_EQ(item.Help.back(), '\n') << item.Help;
    }
    // The usage line names no option that the command does not take, and every word it takes.
    const Words named = OptionTokens(command.Usage);
    for (const std::string& option : named)
      EXPECT_TRUE(Options(command).count(option)) << option << " in the usage line";
    for (const UsageItem& item : command.Items) {
      if (item.What == UsageItem::Word) {
        EXPECT_NE(command.Usage.find(item.Name), std::string::npos) << item.Name;
      }
    }
    for (const std::string& option : Qrsa::OptionNames(command))
      EXPECT_NE(Qrsa::FullSynopsis(command).find(option), std::string::npos) << option;
  }
}

// Under COMMANDS, each command has a tagged paragraph whose tag is its full synopsis.
TEST(UsageTable, ManPageShowsEveryCommandWithAllItsOptions) {
  const std::vector<std::string> lines = Lines(Slurp("cli/qrsa.1"));
  ASSERT_FALSE(lines.empty()) << "cli/qrsa.1 not found";
  std::map<std::string, std::string> synopses;
  bool inCommands = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(".SH", 0) == 0) inCommands = lines[i] == ".SH COMMANDS";
    if (!inCommands || lines[i] != ".TP" || i + 1 == lines.size() || lines[i + 1].rfind(".B ", 0) != 0)
      continue;
    const std::string synopsis = Unescaped(lines[i + 1].substr(3));
    synopses[synopsis.substr(0, synopsis.find(' '))] = "qrsa " + synopsis;
  }
  Words described;
  for (const auto& [name, synopsis] : synopses) described.insert(name);
  EXPECT_EQ(Listed(described), Listed(CommandNames()));
  for (const CommandUsage& command : Qrsa::CommandUsages()) {
    if (synopses.count(command.Name)) {
      EXPECT_EQ(synopses[command.Name], Qrsa::FullSynopsis(command));
    }
  }
  // The synopsis of the tool itself names the help and the version.
  const std::string page = Unescaped(Slurp("cli/qrsa.1"));
  for (const char* word : {"qrsa help", "--version", "-V"})
    EXPECT_NE(page.find(word), std::string::npos) << word;
}

TEST(UsageTable, CompletionOffersEveryCommandAndOption) {
  const std::string script = Slurp("cli/qrsa.bash-completion");
  ASSERT_FALSE(script.empty()) << "cli/qrsa.bash-completion not found";
  std::smatch match;
  ASSERT_TRUE(std::regex_search(script, match, std::regex(R"re(local commands="([^"]*)")re")));
  Words commands = CommandNames();
  commands.insert("help");
  EXPECT_EQ(Listed(Split(match[1])), Listed(commands));
  ASSERT_TRUE(std::regex_search(script, match, std::regex(R"re(compgen -W "\$commands ([^"]*)")re")));
  EXPECT_EQ(Listed(Split(match[1])), "--help --version -V");

  // Each command's options, as offered after its name.
  std::map<std::string, Words> offered;
  const std::regex optionsLine(R"re(^\s*([a-z|-]+)\) options="([^"]*)")re");
  for (const std::string& line : Lines(script))
    if (std::regex_search(line, match, optionsLine)) {
      std::string names = match[1];
      const Words options = Split(match[2]);
      for (std::size_t at = 0; at <= names.size();) {
        const std::size_t bar = std::min(names.find('|', at), names.size());
        EXPECT_TRUE(offered.emplace(names.substr(at, bar - at), options).second) << names;
        at = bar + 1;
      }
    }
  for (const CommandUsage& command : Qrsa::CommandUsages()) {
    SCOPED_TRACE(command.Name);
    EXPECT_EQ(Listed(offered[command.Name]), Listed(OptionsAndWords(command)));
  }
  Words names;
  for (const auto& [name, options] : offered) names.insert(name);
  EXPECT_EQ(Listed(names), Listed(CommandNames()));

  // Where a word of its own is the input file, file names are offered beside the options.
  ASSERT_TRUE(std::regex_search(
      script, match, std::regex(R"re(# A word of its own[^\n]*\n\s*case \$cmd in\n\s*([a-z|-]+)\))re")));
  Words positional;
  for (const CommandUsage& command : Qrsa::CommandUsages())
    if (command.InputPositional) positional.insert(command.Name);
  std::string list = match[1];
  std::replace(list.begin(), list.end(), '|', ' ');
  EXPECT_EQ(Listed(Split(list)), Listed(positional));

  // The options after which values are completed are options some command takes.
  const Words known = AnyOption();
  const std::regex valueCase(R"re(^\s*(--?[a-z][a-z0-9|-]*)\))re");
  for (const std::string& line : Lines(script))
    if (std::regex_search(line, match, valueCase)) {
      std::string list = match[1];
      std::replace(list.begin(), list.end(), '|', ' ');
      for (const std::string& option : Split(list))
        EXPECT_TRUE(known.count(option)) << option << ", which no command takes";
    }
}

// The values the completion offers after an option are the ones the tool takes.
TEST(UsageTable, CompletionOffersTheValuesTheToolTakes) {
  const std::string script = Slurp("cli/qrsa.bash-completion");
  ASSERT_FALSE(script.empty()) << "cli/qrsa.bash-completion not found";
  // "a, b or c" and "a|b|c" as words.
  const auto choices = [](std::string text) {
    for (char& c : text)
      if (c == ',' || c == '|') c = ' ';
    Words words = Split(text);
    words.erase("or");
    return Words(words);
  };
  // The first list after the pattern, searched from the line that starts with `after`.
  const auto offered = [&](const std::string& pattern, const std::string& after = "") {
    const std::size_t from = after.empty() ? 0 : script.find("\n    " + after);
    EXPECT_NE(from, std::string::npos) << after;
    const std::string part = from == std::string::npos ? script : script.substr(from);
    std::smatch match;
    EXPECT_TRUE(std::regex_search(part, match,
                                  std::regex(pattern + R"re(\) COMPREPLY=\(\$\(compgen -W "([^"]*)")re")))
        << pattern;
    return Split(match.size() > 1 ? match[1].str() : "");
  };
  // What a command's usage line gives as the option's values ("--scheme oaep|component").
  const auto inUsage = [&](const char* command, const std::string& option) {
    std::smatch match;
    for (const CommandUsage& usage : Qrsa::CommandUsages())
      if (usage.Name == command &&
          std::regex_search(usage.Usage, match, std::regex(option + " ([a-z0-9|]+)")))
        return choices(match[1]);
    ADD_FAILURE() << command << "'s usage line gives no values for " << option;
    return Words();
  };
  EXPECT_EQ(Listed(offered("--bits\\|-b")), Listed(choices(Qarvex::Keys::KeySizeList())));
  EXPECT_EQ(Listed(offered("--format")), Listed(choices(Qrsa::FormatNames)));
  EXPECT_EQ(Listed(offered("--sym-bits")), Listed(inUsage("wrap", "--sym-bits")));
  EXPECT_EQ(Listed(offered("wrap\\|unwrap", "--scheme)")), Listed(inUsage("wrap", "--scheme")));
  EXPECT_EQ(Listed(inUsage("unwrap", "--scheme")), Listed(inUsage("wrap", "--scheme")));
  EXPECT_EQ(Listed(offered("\\*", "--scheme)")), Listed(inUsage("sign", "--scheme")));
  EXPECT_EQ(Listed(inUsage("verify", "--scheme")), Listed(inUsage("sign", "--scheme")));
}

// The usage block under "The qrsa tool" has each command's full synopsis (long ones continued on
// indented lines) and the tool's help and version lines.
TEST(UsageTable, ReadmeShowsEveryCommandWithAllItsOptions) {
  const std::string readme = Slurp("README.md");
  ASSERT_FALSE(readme.empty()) << "README.md not found";
  const std::size_t section = readme.find("\n## The `qrsa` tool\n");
  ASSERT_NE(section, std::string::npos);
  const std::size_t from = readme.find("\n```\nqrsa ", section);
  ASSERT_NE(from, std::string::npos) << "no usage block in the README's section on the tool";
  const std::size_t to = readme.find("\n```\n", from + 5);
  std::vector<std::string> entries;
  for (const std::string& line : Lines(readme.substr(from + 5, to - from - 5))) {
    if (!line.empty() && line[0] == ' ' && !entries.empty()) {
      entries.back().append(1, ' ').append(line, line.find_first_not_of(' '));
    } else {
      entries.push_back(line);
    }
  }
  std::map<std::string, std::string> synopses;
  Words tool;
  for (const std::string& entry : entries) {
    ASSERT_EQ(entry.rfind("qrsa ", 0), 0u) << entry;
    const std::string name = entry.substr(5, entry.find(' ', 5) - 5);
    if (CommandNames().count(name)) {
      EXPECT_TRUE(synopses.emplace(name, entry).second) << name << " twice";
    } else {
      tool.insert(name);
    }
  }
  EXPECT_EQ(Listed(tool), "--version help") << "lines for neither a command nor the tool's help and version";
  for (const CommandUsage& command : Qrsa::CommandUsages()) {
    SCOPED_TRACE(command.Name);
    EXPECT_EQ(synopses[command.Name], Qrsa::FullSynopsis(command));
  }
}

}  // namespace
