#pragma once
// Runs the built tilewave program in a child process, as its callers do, with an
// optional resource limit, and watches it while it runs: the wall time and the
// most threads it had at once.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lumetra::tilewave::testing {

struct ChildRun {
  int code = -1;    // exit code, or -1 when killed by a signal
  int signal = 0;   // the signal that ended it
  std::string err;  // standard error
  double seconds = 0;
  int max_threads = 0;
};

struct ChildLimit {
  int resource = 0;  // RLIMIT_AS, RLIMIT_FSIZE, ...
  rlim_t value = 0;
};

inline std::string TilewaveProgram() {
  const char* bin = std::getenv("LUMETRA_BIN_DIR");
  return std::string(bin ? bin : "bin") + "/tilewave";
}

inline int CountThreads(pid_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return 0;
  int n = 0;
  while (dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') ++n;
  ::closedir(d);
  return n;
}

// A file of the folder of `prefix` whose name begins with that of `prefix`
// exists (a writer's temporary, whatever its random tail).
inline bool FileWithPrefixExists(const std::string& prefix) {
  const std::filesystem::path p(prefix);
  const std::string stem = p.filename().string();
  std::error_code ec;
  for (std::filesystem::directory_iterator it(p.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().rfind(stem, 0) == 0) return true;
  }
  return false;
}

// Standard error goes to `err_path`; a child still running after `timeout`, or
// once a file whose name begins with `kill_once` exists, is killed.
inline ChildRun RunTilewave(const std::vector<std::string>& args, const std::string& err_path,
                            std::optional<ChildLimit> limit = std::nullopt,
                            std::chrono::milliseconds timeout = std::chrono::seconds(120),
                            const std::string& kill_once = {}) {
  const std::string program = TilewaveProgram();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (limit) {
      const rlimit r{limit->value, limit->value};
      ::setrlimit(limit->resource, &r);
      ::signal(SIGXFSZ, SIG_IGN);  // a write past the size limit fails with EFBIG instead
    }
    const int fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 2);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ChildRun run;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    run.max_threads = std::max(run.max_threads, CountThreads(pid));
    if (std::chrono::steady_clock::now() - start > timeout ||
        (!kill_once.empty() && FileWithPrefixExists(kill_once))) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (WIFEXITED(status)) run.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  std::ifstream in(err_path, std::ios::binary);
  run.err.assign(std::istreambuf_iterator<char>(in), {});
  return run;
}

}  // namespace lumetra::tilewave::testing
