/*
 * Runs a program through fork and execv with standard error on the slave side of a new
 * pseudo-terminal, and collects what it writes from the master side. The test can act through
 * `meanwhile` while the program runs. Failures to open the terminal or to fork come back as text
 * in Shown, with Status left at -1.
 */
#include "support/PseudoTerminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Testing {

TerminalResult StandardErrorOnATerminal(const std::string& program, const std::vector<std::string>& argv,
                                        int input, const std::function<void()>& meanwhile) {
  TerminalResult result;
  int terminal = -1, errSide = -1;
  // terminal is the master side read by the test; errSide is the slave side given to the child.
  if (openpty(&terminal, &errSide, nullptr, nullptr, nullptr) != 0) {
    result.Shown = "openpty failed";
    return result;
  }
  // Built before the fork: the child of a threaded test calls only what is safe there.
  std::vector<const char*> args;
  for (const std::string& arg : argv) args.push_back(arg.c_str());
  args.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    dup2(errSide, STDERR_FILENO);
    const int null = open("/dev/null", O_RDWR);
    dup2(input >= 0 ? input : null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    close(terminal);
    execv(program.c_str(), const_cast<char* const*>(args.data()));
    // Reached only when execv fails; the child then reports exit status 127.
    _exit(127);
  }
  // The parent drops its slave copy, so that the reads end once the child's copies close; this is
  // done before the fork check so it also happens on failure.
  close(errSide);
  if (child < 0) {
    close(terminal);
    result.Shown = "fork failed";
    return result;
  }
  if (meanwhile) meanwhile();
  char buffer[4096];
  for (;;) {
    pollfd ready{terminal, POLLIN, 0};
    // A 20000 ms timeout with nothing to read, or a poll error, ends the reading.
    if (poll(&ready, 1, 20000) <= 0) break;
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got <= 0) break;  // the program closed its side
    result.Shown.append(buffer, std::size_t(got));
  }
  close(terminal);
  waitpid(child, &result.Status, 0);
  return result;
}

}  // namespace Testing
