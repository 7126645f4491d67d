/*
 * Runs a test's child program with its standard streams redirected to files and collects its exit
 * status and output, and provides a temporary directory that is deleted with its contents when
 * destroyed. RunProgram writes the input into a ScratchDirectory of its own. It spawns the child
 * and waits for it, then reads both output files back before that directory is removed on return.
 * Tests use ScratchDirectory directly for their own files through Write, Read, Exists and Entries.
 */
#include "support/ProgramRunner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace Testing {

namespace {

// Throws when the file cannot be opened; the binary mode keeps every byte, zeros and line endings
// included.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncates any earlier content. The single check after the write catches both a failed open and a
// short write.
void WriteWhole(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), std::streamsize(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string& input,
                         const std::string& cwd) {
  // Standard streams go through files in a scratch directory of their own, so a large output never
  // blocks the child.
  ScratchDirectory streams;
  WriteWhole(streams.File("stdin"), input);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, streams.File("stdin").c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, streams.File("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, streams.File("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // The change of directory happens in the child before it starts; an empty cwd leaves it in the
  // test's directory.
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // A relative program path names a file from the test's own directory, wherever the child runs.
  std::string command = argv.at(0);
  // A bare name such as "openssl" has no slash and is left for posix_spawnp to look up on PATH.
  if (command.find('/') != std::string::npos) command = std::filesystem::absolute(command).string();
  std::vector<char*> args;
  // The pointers stay valid while argv lives; the cast only suits the exec interface. Slot 0 is
  // then replaced by the absolute command.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args[0] = command.data();
  args.push_back(nullptr);

  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, command.c_str(), &actions, nullptr, args.data(), environ);
  // Destroyed before the error check, so a failed start does not leak the actions.
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + argv[0]);

  int status = 0;
  // Retries until waitpid succeeds, so a wait interrupted by a signal does not lose the child's
  // status.
  while (waitpid(pid, &status, 0) < 0) {
  }
  ProgramResult result;
  // A normal exit(3) gives 3; a child killed by signal 9 gives 128 + 9 = 137.
  result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.Out = ReadWhole(streams.File("stdout"));
  result.Err = ReadWhole(streams.File("stderr"));
  return result;
}

ScratchDirectory::ScratchDirectory() {
  const char* base = std::getenv("TMPDIR");
  // With TMPDIR unset or empty the pattern is "/tmp/qarvex-test-XXXXXX". mkdtemp replaces the six
  // X's in place, so pattern then holds the created path.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/qarvex-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a scratch directory");
  FPath = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(FPath, ignored);
}

void ScratchDirectory::Write(const std::string& name, const std::string& content) const {
  WriteWhole(File(name), content);
}

std::string ScratchDirectory::Read(const std::string& name) const { return ReadWhole(File(name)); }

bool ScratchDirectory::Exists(const std::string& name) const { return std::filesystem::exists(File(name)); }

std::vector<std::string> ScratchDirectory::Entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(FPath))
    names.push_back(entry.path().filename().string());
  // Sorted because directory_iterator yields entries in no fixed order.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace Testing
