// Runs a program with its standard error on a pseudo-terminal, for tests of what the tool shows only to
// a person watching (stage lines, the progress line).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace Testing {

struct TerminalResult {
  int Status = -1;    // the wait status, as waitpid reports it; -1 when the program did not start
  std::string Shown;  // what appeared on the terminal
};

// Runs `program` with the arguments `argv` (argv[0] first) with standard error on a fresh pseudo-terminal
// and standard output on /dev/null. Standard input is the descriptor `input` (opened close-on-exec, so
// the child keeps only its copy as standard input), or /dev/null when it is -1. `meanwhile` runs in the
// test once the program has started, before the terminal is read. The terminal is read until the
// program closes its side or 20 s pass with nothing shown.
TerminalResult StandardErrorOnATerminal(const std::string& program, const std::vector<std::string>& argv,
                                        int input = -1, const std::function<void()>& meanwhile = {});

}  // namespace Testing
