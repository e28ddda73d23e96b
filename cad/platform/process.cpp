#include "platform/process.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "base/process.h"

#include "platform/host_provider.h"
#include "platform/paths.h"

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
  lumetra::base::ProcessOptions options;
  options.argv = {program, source, target, mode};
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
  if (!r.Succeeded()) {
    vdHostLog("the drawing converter failed on %s (exit code %d)", source.c_str(), r.ShellStatus());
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
