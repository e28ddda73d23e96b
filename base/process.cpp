#include "base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "base/worker.h"

extern char** environ;

namespace lumetra::base {
namespace {

using Clock = std::chrono::steady_clock;

std::string ErrnoText(const std::string& step, int err) { return step + ": " + std::strerror(err); }

// The child's environment: ours with the additions put in.
std::vector<std::string> ChildEnvironment(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [key, value] : extra) replaced = replaced || name == key;
    if (!replaced) env.emplace_back(entry);
  }
  for (const auto& [key, value] : extra) env.push_back(key + "=" + value);
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  p.reserve(strings.size() + 1);
  for (std::string& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
  bool Open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
  void CloseWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
  void CloseRead() {
    if (read >= 0) ::close(read);
    read = -1;
  }
};

void Keep(std::string& to, std::string_view piece, size_t tail) {
  to.append(piece);
  if (tail != 0 && to.size() > 2 * tail) to.erase(0, to.size() - tail);
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv) {
  ProcessOptions options;
  options.argv = argv;
  return RunProcess(options);
}

ProcessResult RunProcess(const ProcessOptions& o) {
  ProcessResult r;
  if (o.argv.empty() || o.argv[0].empty()) {
    r.error = "no program given";
    return r;
  }
  const bool collectOut = o.stdoutMode == ChildStream::kCollect;
  const bool collectErr = o.stderrMode == ChildStream::kCollect;
  Pipe out, err;
  if ((collectOut && !out.Open()) || (collectErr && !err.Open())) {
    r.startErrno = errno;
    r.pipeFailed = true;
    r.error = ErrnoText("pipe", errno);
    return r;
  }

  // The actions run in order: standard error joined to standard output takes
  // whatever standard output has become.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (collectOut) {
    posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
  } else if (o.stdoutMode == ChildStream::kDiscard) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (collectErr) {
    posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
  } else if (o.stderrMode == ChildStream::kDiscard) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  } else if (o.stderrMode == ChildStream::kToStdout) {
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  }
  if (!o.workingFolder.empty())
    posix_spawn_file_actions_addchdir_np(&actions, o.workingFolder.c_str());

  std::vector<std::string> args = o.argv;
  std::vector<char*> argp = Pointers(args);
  std::vector<std::string> env;
  std::vector<char*> envp;
  if (!o.environment.empty()) {
    env = ChildEnvironment(o.environment);
    envp = Pointers(env);
  }
  char** envArg = o.environment.empty() ? environ : envp.data();
  pid_t pid = 0;
  const bool searchPath = args[0].find('/') == std::string::npos;
  int rc = 0;
  auto spawn = [&] {
    rc = searchPath ? ::posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envArg)
                    : ::posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envArg);
  };
  if (o.lowPriority) {
    // Linux keeps a nice value per thread and a new process takes its
    // starter's: a thread of its own, 10 nice steps lower, starts the program,
    // so that the caller's thread keeps its priority, the program runs below
    // the normal one from its first instruction and the system's refusal of
    // the program is the answer, as without the lower priority.
    Worker starter;
    const Status started = starter.Start("low start", [&] {
      const id_t self = static_cast<id_t>(::gettid());
      errno = 0;
      const int own = ::getpriority(PRIO_PROCESS, self);
      if (errno == 0) ::setpriority(PRIO_PROCESS, self, std::min(own + 10, 19));
      spawn();
    });
    if (!started) rc = EAGAIN;
    starter.Join();
  } else {
    spawn();
  }
  posix_spawn_file_actions_destroy(&actions);
  out.CloseWrite();
  err.CloseWrite();
  if (rc != 0) {
    r.startErrno = rc;
    r.error = ErrnoText(o.argv[0], rc);
    return r;
  }
  r.started = true;
  if (o.onStarted) o.onStarted();

  const Clock::time_point start = Clock::now();
  Clock::time_point killAt{};
  bool termSent = false, killSent = false, reaped = false, waitFailed = false, streamWaitStopped = false;
  int status = 0;
  rusage usage{};
  char buffer[4096];  // at most 4096 bytes a read

  // Ends the child: SIGTERM now, SIGKILL after the grace.
  auto endChild = [&] {
    if (termSent) return;
    ::kill(pid, SIGTERM);
    termSent = true;
    killAt = Clock::now() + o.killGrace;
  };

  while (!reaped || out.read >= 0 || err.read >= 0) {
    if (!reaped) {
      const pid_t w = ::wait4(pid, &status, WNOHANG, &usage);
      if (w == pid) {
        reaped = true;
      } else if (w < 0 && errno != EINTR) {
        r.error = ErrnoText("waitpid", errno);
        reaped = waitFailed = true;
      }
    }
    if (!reaped) {
      if (o.timeLimit.count() > 0 && !termSent && Clock::now() - start >= o.timeLimit) {
        r.timedOut = true;
        endChild();
      }
      if (!termSent && o.cancelled && o.cancelled()) {
        r.cancelled = true;
        endChild();
      }
      if (termSent && !killSent && Clock::now() >= killAt) {
        ::kill(pid, SIGKILL);
        killSent = true;
      }
    }

    pollfd fds[2];
    int n = 0;
    if (out.read >= 0) fds[n++] = {out.read, POLLIN, 0};
    if (err.read >= 0) fds[n++] = {err.read, POLLIN, 0};
    if (n == 0) {
      if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    // Once the child has ended, read only what is already there unless the
    // stream is read to its end: a grandchild holding the pipe open must not
    // keep us waiting otherwise.
    // A cancel asked after the child's end stops the wait for the stream's
    // end; the exit code stays the child's own.
    if (reaped && o.readToEndOfStream && !streamWaitStopped && o.cancelled && o.cancelled()) streamWaitStopped = true;
    const bool drainOnly = reaped && (!o.readToEndOfStream || r.cancelled || r.timedOut || streamWaitStopped);
    const int ready = ::poll(fds, static_cast<nfds_t>(n), drainOnly ? 0 : static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(o.checkInterval.count(), 1, 1000)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) {
      if (drainOnly) {
        out.CloseRead();
        err.CloseRead();
      }
      continue;
    }
    for (int i = 0; i < n; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const bool isErr = fds[i].fd == err.read;
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        (isErr ? err : out).CloseRead();
        continue;
      }
      const std::string_view piece(buffer, static_cast<size_t>(got));
      Keep(isErr ? r.errors : r.output, piece, o.keepTail);
      if (o.onOutput) o.onOutput(piece, isErr);
    }
  }
  if (!reaped) {
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
  }
  if (o.keepTail != 0) {
    for (std::string* s : {&r.output, &r.errors})
      if (s->size() > o.keepTail) s->erase(0, s->size() - o.keepTail);
  }
  if (!waitFailed) r.peakMemoryBytes = static_cast<long long>(usage.ru_maxrss) * 1024;  // kibibytes on Linux
  if (!waitFailed && WIFEXITED(status)) {
    r.exitCode = WEXITSTATUS(status);
  } else if (!waitFailed && WIFSIGNALED(status)) {
    r.signal = WTERMSIG(status);
  }
  return r;
}

}  // namespace lumetra::base
