/*
 * Gets passphrases for reading encrypted keys and for encrypting new ones, from a file's first
 * line, an environment variable, or a prompt on /dev/tty. Terminal opens the terminal directly, so
 * standard input stays free for data. Terminal turns echo off around one line and restores it.
 * KeyReadOptions returns a callback that the key reader calls only when a key turns out to be
 * encrypted. NewPassphrase asks at once and, when prompting, asks twice.
 */
#include "cli/Passphrase.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli/Failure.h"
#include "cli/Secret.h"
#include "keys/KeyInput.h"

namespace Qrsa {

namespace {

// The first line of a passphrase file, without its line break.
std::string FromFile(const std::string& path) {
  SecretText content(Qarvex::Keys::ReadKeyInput(path));
  const std::string& text = content.Text();
  // Only the first line counts. "secret\r\nrest" gives "secret", a file without a line break is
  // taken whole, and an empty file gives "".
  std::size_t end = text.find('\n');
  if (end == std::string::npos) end = text.size();
  if (end > 0 && text[end - 1] == '\r') --end;
  return text.substr(0, end);
}

std::string FromEnvironment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) throw Failure("the environment variable " + name + " is not set");
  return value;
}

// A terminal opened for one question; echo is off while the answer is typed.
class Terminal {
 public:
  // O_NOCTTY keeps /dev/tty from becoming the controlling terminal. O_CLOEXEC keeps the descriptor
  // out of any child process. A failed open leaves -1, which Open reports.
  Terminal() : FFd(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
  ~Terminal() {
    if (FFd >= 0) ::close(FFd);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  bool Open() const { return FFd >= 0; }

  // Prints the prompt and reads one line with echo off.
  std::string Ask(const std::string& prompt) {
    Put(prompt);
    termios saved{};
    const bool isTerminal = ::tcgetattr(FFd, &saved) == 0;
    if (isTerminal) {
      termios quiet = saved;
      quiet.c_lflag &= ~tcflag_t(ECHO);
      // ECHONL still echoes the final newline, so the next output starts on a fresh line although
      // the typed characters stay hidden.
      quiet.c_lflag |= ECHONL;
      ::tcsetattr(FFd, TCSAFLUSH, &quiet);
    }
    std::string line;
    // With 1024 bytes reserved and at most 1023 kept, the string never reallocates, so no partial
    // copy of the passphrase is left in freed memory.
    line.reserve(1024);
    char c = 0;
    for (;;) {
      const ssize_t got = ::read(FFd, &c, 1);
      if (got < 0 && errno == EINTR) continue;
      // Reading ends at end of input, an error or a newline. Bytes past the 1023rd are read and
      // dropped, not kept.
      if (got <= 0 || c == '\n') break;
      if (line.size() < 1023) line += c;
    }
    // Clears the last byte read, which may be a passphrase character.
    c = 0;
    if (isTerminal) ::tcsetattr(FFd, TCSAFLUSH, &saved);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }

 private:
  void Put(const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t put = ::write(FFd, text.data() + done, text.size() - done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return;
      done += std::size_t(put);
    }
  }
  int FFd;
};

}  // namespace

Qarvex::Keys::ReadOptions KeyReadOptions(const ParsedArgs& args) {
  const auto file = args.Value("--passphrase-file");
  const auto env = args.Value("--passphrase-env");
  // This conflict is reported when the options are built, before any key file is opened.
  if (file && env)
    throw UsageError("give either --passphrase-file or --passphrase-env, not both", args.Usage());
  Qarvex::Keys::ReadOptions options;
  // The optionals are captured by value, so the callback stays valid after `args` is gone. The
  // reader passes the key's path for the prompt and for the error message.
  options.Passphrase = [file, env](const std::string& path, std::string& passphrase) {
    if (file) {
      passphrase = FromFile(*file);
    } else if (env) {
      passphrase = FromEnvironment(*env);
    } else {
      Terminal terminal;
      if (!terminal.Open()) throw Failure(path + " is encrypted: give --passphrase-file or --passphrase-env");
      passphrase = terminal.Ask("Passphrase for " + path + ": ");
    }
  };
  return options;
}

std::string NewPassphrase(const ParsedArgs& args, const std::string& fileOption, const std::string& envOption,
                          const std::string& what) {
  const auto file = args.Value(fileOption);
  const auto env = args.Value(envOption);
  if (file && env)
    throw UsageError("give either " + fileOption + " or " + envOption + ", not both", args.Usage());
  SecretText passphrase;
  if (file) {
    passphrase.Text() = FromFile(*file);
  } else if (env) {
    passphrase.Text() = FromEnvironment(*env);
  } else {
    Terminal terminal;
    if (!terminal.Open())
      throw Failure("no terminal to ask the new passphrase for " + what + " on: give " + fileOption + " or " +
                    envOption);
    passphrase.Text() = terminal.Ask("New passphrase for " + what + ": ");
    SecretText again(terminal.Ask("The same passphrase again: "));
    // A mismatch fails before anything is written, and both copies are wiped by SecretText.
    if (again.Text() != passphrase.Text()) throw Failure("the two passphrases differ; nothing was written");
  }
  // The emptiness check applies to every source, so an empty file line or an empty variable is
  // refused too.
  if (passphrase.Text().empty()) throw Failure("an empty passphrase is refused: it would protect nothing");
  return std::move(passphrase.Text());
}

}  // namespace Qrsa
