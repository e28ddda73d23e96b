#pragma once
// Running a reader or a program under limits, for the tests that feed hostile
// files: a forked child with an address-space limit (a reader that sizes a
// buffer from a damaged count fails there instead of taking the machine's
// memory), an optional file-size limit (a full disk, without root: writes past
// it fail with EFBIG, SIGXFSZ ignored) and a time limit (SIGALRM ends it).
// The child's standard output and error are collected.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace lumetra::testing {

struct ChildLimits {
  uint64_t addressSpace = uint64_t{1} << 30;  // 0: none
  uint64_t fileSize = 0;                      // 0: none
  unsigned seconds = 30;
};

struct ChildOutcome {
  bool exited = false;  // ended by exit, not by a signal
  int code = -1;        // exit code when exited
  int signal = 0;       // the ending signal otherwise (SIGALRM: out of time)
  std::string output;   // standard output and error together
};

inline void ApplyChildLimits(const ChildLimits& limits) {
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer reserves terabytes of address space up front
  if (limits.addressSpace) {
    const rlimit as{limits.addressSpace, limits.addressSpace};
    setrlimit(RLIMIT_AS, &as);
  }
#endif
  if (limits.fileSize) {
    std::signal(SIGXFSZ, SIG_IGN);  // kept across exec
    const rlimit fsize{limits.fileSize, limits.fileSize};
    setrlimit(RLIMIT_FSIZE, &fsize);
  }
  alarm(limits.seconds);  // kept across exec
}

// Runs body in a forked child; its return value is the child's exit code.
inline ChildOutcome RunInChild(const std::function<int()>& body, const ChildLimits& limits = {}) {
  ChildOutcome outcome;
  int fds[2];
  if (pipe(fds) != 0) return outcome;
  std::cout.flush();
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return outcome;
  }
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], STDOUT_FILENO);
    dup2(fds[1], STDERR_FILENO);
    close(fds[1]);
    ApplyChildLimits(limits);
    int code = 0;
    try {
      code = body();
    } catch (...) {
      code = 125;
    }
    std::cout.flush();
    std::fflush(nullptr);
    _exit(code);
  }
  close(fds[1]);
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    outcome.output.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.exited = WIFEXITED(status);
  outcome.code = outcome.exited ? WEXITSTATUS(status) : -1;
  outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return outcome;
}

// Runs a reader in a child: read returns false with its message on failure;
// the child prints that message and exits 1, or exits 0 on success.
inline ChildOutcome RunReaderInChild(const std::function<bool(std::string& error)>& read,
                                     const ChildLimits& limits = {}) {
  return RunInChild(
      [&] {
        std::string error;
        if (read(error)) return 0;
        std::fputs(error.c_str(), stdout);
        return 1;
      },
      limits);
}

// Runs a program with its arguments under the limits.
inline ChildOutcome RunProgramInChild(const std::string& program, const std::vector<std::string>& args,
                                      const ChildLimits& limits = {}) {
  return RunInChild(
      [&] {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        std::perror("execv");
        return 127;
      },
      limits);
}

}  // namespace lumetra::testing
