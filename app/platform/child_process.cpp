/*
 * Starts a program with its standard output on a pipe, reads the pipe to its end and only then
 * waits for the exit status. A child that fills the pipe blocks until someone reads, so waiting
 * first could hang both sides. The result is marked as started once the spawn succeeds; a failed
 * wait afterwards fills only the error text.
 */
#include "app/platform/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace {

std::string ErrnoText(const char* step, int err) { return std::string(step) + ": " + std::strerror(err); }

}  // namespace

ProgramRun RunProgram(const std::vector<std::string>& argv) {
  ProgramRun run;
  if (argv.empty() || argv[0].empty()) {
    run.error = "no program given";
    return run;
  }
  int fds[2];
  // The flag closes both ends in the child at exec; the copy made for its standard output does not
  // inherit it and stays open.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    run.error = ErrnoText("pipe", errno);
    return run;
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const bool searchPath = argv[0].find('/') == std::string::npos;
  const int rc = searchPath ? ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ)
                            : ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  // posix_spawn returns the error number itself and does not report it through errno.
  if (rc != 0) {
    ::close(fds[0]);
    run.error = ErrnoText(argv[0].c_str(), rc);
    return run;
  }
  run.started = true;

  char buffer[4096];
  // The end of the output is seen only when every write end is closed, which is why the parent has
  // closed its own.
  for (;;) {
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n > 0) {
      run.output.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fds[0]);

  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0) {
    run.error = ErrnoText("waitpid", errno);
  } else if (WIFEXITED(status)) {
    run.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    run.exitCode = 128 + WTERMSIG(status);
  }
  return run;
}
