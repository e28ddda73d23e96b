#include "pg/ecw_convert.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lumetra::pg {

namespace fs = std::filesystem;

namespace {

constexpr const char* kConverterName = "tilewave";

struct ChildOutcome {
  bool started = false;
  bool cancelled = false;
  int exitCode = -1;
  std::string output;
  std::string error;
};

// Starts the converter with the arguments, reads its joined output until it
// exits, and ends it (SIGTERM, then SIGKILL) when the cancel flag is set.
ChildOutcome RunTilewave(const fs::path& converter, const std::vector<std::string>& args,
                         const std::function<void(double)>& progress, const std::atomic<bool>* cancel) {
  ChildOutcome out;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    out.error = std::string("cannot create the pipe for tilewave: ") + std::strerror(errno);
    return out;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<std::string> argv = {converter.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, converter.c_str(), &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    out.error = "cannot start tilewave (error " + std::to_string(rc) + ": " + std::strerror(rc) + ")";
    return out;
  }
  out.started = true;
  bool killed = false;
  char buffer[4096];
  for (;;) {
    if (cancel && cancel->load() && !killed) {
      kill(pid, SIGTERM);
      killed = true;
      out.cancelled = true;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int ready = poll(&p, 1, 200);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const std::string piece(buffer, static_cast<size_t>(n));
    // Keep the output bounded: only its tail matters for the error line.
    out.output += piece;
    if (out.output.size() > (1u << 20)) out.output.erase(0, out.output.size() - (1u << 19));
    if (progress) {
      const size_t percent = piece.find('%');
      if (percent != std::string::npos) {
        size_t start = percent;
        while (start > 0 && (std::isdigit(static_cast<unsigned char>(piece[start - 1])) || piece[start - 1] == '.'))
          --start;
        if (start < percent) progress(std::atof(piece.substr(start, percent - start).c_str()) / 100.0);
      }
    }
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  out.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

}  // namespace

fs::path TilewaveBesideProgram() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return {};
  const fs::path candidate = exe.parent_path() / kConverterName;
  return fs::is_regular_file(candidate, ec) ? candidate : fs::path{};
}

fs::path EcwTiffPath(const fs::path& folder, const fs::path& ecw) {
  return folder / (ecw.stem().string() + ".tif");
}

bool ConvertedTiffIsCurrent(const fs::path& ecw, const fs::path& tiff) {
  std::error_code ec;
  if (!fs::is_regular_file(tiff, ec) || fs::file_size(tiff, ec) == 0 || ec) return false;
  const auto tiffTime = fs::last_write_time(tiff, ec);
  if (ec) return false;
  const auto ecwTime = fs::last_write_time(ecw, ec);
  if (ec) return false;
  return !(tiffTime < ecwTime);
}

bool IsEcwPath(const fs::path& path) {
  std::string ext = path.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".ecw";
}

EcwConvertResult ConvertEcwToTiff(const fs::path& ecw, const fs::path& tiff,
                                  const std::function<void(double)>& progress, const std::atomic<bool>* cancel,
                                  fs::path converter) {
  const auto start = std::chrono::steady_clock::now();
  EcwConvertResult result;
  auto finish = [&](std::string error) {
    result.error = std::move(error);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
  };
  if (converter.empty()) converter = TilewaveBesideProgram();
  if (converter.empty()) return finish("tilewave is missing next to the program");
  std::error_code ec;
  if (!fs::is_regular_file(ecw, ec)) return finish("ECW not found: " + ecw.string());
  fs::create_directories(tiff.parent_path(), ec);
  const fs::path part = tiff.parent_path() / (tiff.stem().string() + ".part.tif");
  fs::remove(part, ec);
  const ChildOutcome child =
      RunTilewave(converter, {"--compress", "jpeg:95", "--tile", "256", "--progress", ecw.string(), part.string()},
                  progress, cancel);
  auto fail = [&](std::string error) {
    std::error_code ignored;
    fs::remove(part, ignored);
    return finish(std::move(error));
  };
  if (!child.started) return fail(child.error);
  if (child.cancelled) {
    result.cancelled = true;
    return fail("cancelled");
  }
  if (child.exitCode != 0) {
    std::string error = "tilewave exit code " + std::to_string(child.exitCode);
    const size_t at = child.output.find("error:");
    if (at != std::string::npos) {
      const size_t end = child.output.find_first_of("\r\n", at);
      error += ": " + child.output.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
    return fail(error);
  }
  if (!fs::is_regular_file(part, ec) || fs::file_size(part, ec) == 0) return fail("tilewave wrote no TIFF");
  fs::remove(tiff, ec);
  fs::rename(part, tiff, ec);
  if (ec) return fail("cannot rename the TIFF: " + ec.message());
  if (progress) progress(1.0);
  result.ok = true;
  return finish({});
}

}  // namespace lumetra::pg
