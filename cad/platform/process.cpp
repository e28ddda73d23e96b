/*
 * Runs the outside converter as a child process and hands out fresh file names. vdRunConverter
 * only works out the program's path; vdRunConverterProgram checks the files, builds the single
 * argument, runs the program under a time limit and turns the outcome into 1 or 0.
 */
#include "platform/process.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "base/process.h"

#include "platform/host_provider.h"
#include "platform/paths.h"

namespace {
constexpr size_t kMaxConverterLine = 8191;
}  // namespace

int vdRunConverter(const std::string& source, const std::string& target, const std::string& mode, int timeout_ms) {
  if (source.empty() || target.empty()) return 0;
  return vdRunConverterProgram(vdHostProgramFolder() + "/Transvo/Transvo", source, target, mode, timeout_ms);
}

int vdRunConverterProgram(const std::string& program, const std::string& source, const std::string& target,
                          const std::string& mode, int timeout_ms) {
  if (source.empty() || target.empty()) return 0;
  std::error_code ec;
  // A folder can also pass the X_OK test, so the regular-file test is needed too.
  if (!std::filesystem::is_regular_file(program, ec) || access(program.c_str(), X_OK) != 0) {
    vdHostLog("the drawing converter is missing (%s)", program.c_str());
    return 0;
  }
  // The caller judges success by opening the target, so a leftover from an earlier run would pass
  // for a new result.
  if (std::filesystem::exists(target, ec) && !std::filesystem::remove(target, ec)) {
    vdHostLog("cannot remove the old converter output %s", target.c_str());
    return 0;
  }
  // The converter takes one command line: the three texts, each in double quotes,
  // joined by vertical bars, at most 8191 characters.
  const std::string line = "\"" + source + "\"|\"" + target + "\"|\"" + mode + "\"";
  // The six quotes and two bars count as well, which leaves 8183 characters for the three texts
  // together.
  if (line.size() > kMaxConverterLine) {
    vdHostLog("the converter's command line for %s is longer than %zu characters", source.c_str(),
              kMaxConverterLine);
    return 0;
  }
  lumetra::base::ProcessOptions options;
  options.argv = {program, line};
  options.stdoutMode = lumetra::base::ChildStream::kInherit;
  options.stderrMode = lumetra::base::ChildStream::kInherit;
  options.timeLimit = std::chrono::milliseconds(std::max(timeout_ms, 0));
  const lumetra::base::ProcessResult r = lumetra::base::RunProcess(options);
  if (!r.started) {
    vdHostLog("cannot start %s", r.error.c_str());
    return 0;
  }
  if (r.timedOut) {
    vdHostLog("%s did not finish within %d ms and was stopped", program.c_str(), timeout_ms);
    return 0;
  }
  // The converter's exit code says nothing the caller relies on: whether the
  // conversion worked shows when the caller opens the target.
  if (!r.Succeeded()) vdHostLog("the drawing converter ended with exit code %d on %s", r.ShellStatus(), source.c_str());
  return 1;
}

std::string vdMakeUniqueFileName(const std::string& folder, const std::string& ext) {
  // mkstemps replaces the six X in place, hence the writable, null-terminated copy. It must be
  // told the length of what follows them: for "dwg" that is 4, the dot included.
  std::string tmpl = folder + "/XXXXXX." + ext;
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = mkstemps(name.data(), static_cast<int>(ext.size() + 1));
  if (fd < 0) return {};
  // Only the descriptor is closed; the empty file stays and keeps the name taken.
  close(fd);
  return name.data();
}
