#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/host_provider.h"
#include "platform/paths.h"

extern char** environ;

vdProcessResult vdRunProcess(const std::string& program, const std::vector<std::string>& args, int timeout_ms) {
  vdProcessResult r;
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    vdHostLog("cannot start %s: %s", program.c_str(), std::strerror(rc));
    return r;
  }
  r.started = true;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  for (;;) {
    pid_t w = waitpid(pid, &status, timeout_ms > 0 ? WNOHANG : 0);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) return r;
    if (timeout_ms > 0 && std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      r.timed_out = true;
      vdHostLog("%s did not finish within %d ms and was stopped", program.c_str(), timeout_ms);
      return r;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  return r;
}

int vdRunConverter(const std::string& source, const std::string& target, const std::string& mode, int timeout_ms) {
  if (source.empty() || target.empty()) return 0;
  std::string program = vdHostProgramFolder() + "/Transvo/Transvo";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(program, ec) || access(program.c_str(), X_OK) != 0) {
    vdHostLog("the drawing converter is missing (%s)", program.c_str());
    return 0;
  }
  if (std::filesystem::exists(target, ec) && !std::filesystem::remove(target, ec)) {
    vdHostLog("cannot remove the old converter output %s", target.c_str());
    return 0;
  }
  vdProcessResult r = vdRunProcess(program, {program, source, target, mode}, timeout_ms);
  if (!r.started || r.timed_out) return 0;
  if (r.exit_code != 0) {
    vdHostLog("the drawing converter failed on %s (exit code %d)", source.c_str(), r.exit_code);
    return 0;
  }
  return 1;
}

std::string vdMakeUniqueFileName(const std::string& folder, const std::string& ext) {
  std::string tmpl = folder + "/XXXXXX." + ext;
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = mkstemps(name.data(), static_cast<int>(ext.size() + 1));
  if (fd < 0) return {};
  close(fd);
  return name.data();
}
