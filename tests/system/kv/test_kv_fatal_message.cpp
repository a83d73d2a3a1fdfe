// The fatal end of the run-time binding, seen from outside: a program that is
// no host environment calls the family, and its standard error and exit code
// are what the environment's user gets.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace {

struct tOutcome {
  std::string standardError;
  int exitCode = -1;  // -1 when the child did not exit by itself
};

tOutcome runChild(const char* argument) {
  tOutcome outcome;
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return outcome;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
  char* const argv[] = {const_cast<char*>(TAVEL_CHILD_PATH), const_cast<char*>(argument), nullptr};
  pid_t child = -1;
  const int spawned = posix_spawn(&child, TAVEL_CHILD_PATH, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  char buffer[512];
  for (ssize_t n; spawned == 0 && (n = read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0)
      outcome.standardError.append(buffer, static_cast<size_t>(n));
    else if (errno != EINTR)
      break;
  }
  close(pipeEnds[0]);
  int status = 0;
  if (spawned == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
    outcome.exitCode = WEXITSTATUS(status);
  return outcome;
}

TEST(KvFatalMessage, TheProcessEndsWithTheCaptionAndTheTextOnStandardError) {
  struct {
    const char* why;
    const char* argument;
    const char* expected;
  } const rows[] = {
      {"no run-time module in the process", "none",
       "Fatal Error: korvuv.lib was not called from a Korvu process.\n"},
      {"a module without the function", "own-module",
       "Fatal Error: korvuv.lib was unable to locate a suitable location to resolve \"Brolvane\". "
       "This may happen when too many instances of Korvu have been loaded into the same "
       "process.\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    const tOutcome outcome = runChild(row.argument);
    EXPECT_EQ(row.expected, outcome.standardError);
    EXPECT_EQ(1, outcome.exitCode);
  }
}

}  // namespace
