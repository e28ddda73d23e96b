#include "app/terrain/map_update_dsm.h"

#include <fstream>
#include <string_view>
#include <vector>

#include "app/cadio/converter_runs.h"
#include "app/cadio/import_front_end.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "base/process.h"
#include "pg/mapupdate/map_dsm.h"

namespace lumetra {

namespace fs = std::filesystem;

bool PrepareMapDrawing(const fs::path& source, const fs::path& target, fs::path& result, std::string& error) {
  if (cadio::LowerExtension(source) != ".dwg") {
    result = source;
    return true;
  }
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  std::string success;
  if (!cadio::ConvertDwgToDxf(source, target, &error, &success)) return false;
  result = target;
  return true;
}

bool RunDensorForMapUpdate(const fs::path& projectFolder, const fs::path& outputFolder, int level,
                           std::atomic<float>* progress, const std::atomic<bool>* cancel, std::string* error) {
  fs::path program;
  try {
    program = ExecutableFolder() / "densor";
  } catch (const fs::filesystem_error&) {
  }
  return RunDensorForMapUpdate(program, projectFolder, outputFolder, level, progress, cancel, error);
}

bool RunDensorForMapUpdate(const fs::path& program, const fs::path& projectFolder, const fs::path& outputFolder,
                           int level, std::atomic<float>* progress, const std::atomic<bool>* cancel,
                           std::string* error) {
  std::error_code ec;
  if (program.empty() || !fs::exists(program, ec)) {
    if (error) *error = "densor not found next to Lumetra";
    return false;
  }
  fs::create_directories(outputFolder, ec);
  const fs::path cancelFile = outputFolder / "cancel.flag";
  fs::remove(cancelFile, ec);
  base::ProcessOptions options;
  options.argv = {program.string(), projectFolder.string(), "--out", outputFolder.string(), "--level",
                  std::to_string(level), "--no-laz", "--no-surface", "--no-ortho", "--cancel-file",
                  cancelFile.string()};
  options.stdoutMode = base::ChildStream::kCollect;
  options.stderrMode = base::ChildStream::kToStdout;
  options.keepTail = 1;  // the lines are read as they arrive; nothing is kept
  options.onStarted = [&] {
    LogInfo("[mapupdate] DSM for the map: densor level %d into %s", level, outputFolder.string().c_str());
  };
  // The pipe is read on this thread: the cancel check runs at least every
  // 100 ms while densor is silent and after each piece of its output.
  bool cancelWritten = false;
  options.cancelled = [&] {
    if (cancel && cancel->load() && !cancelWritten) {
      // densor stops when the file appears; the process is never ended from here.
      std::ofstream(cancelFile, std::ios::trunc) << "cancel\n";
      cancelWritten = true;
    }
    return false;
  };
  // A line ends at a line feed; a carriage return before it stays in the line,
  // and a rest without a line feed when the output ends is no line.
  std::string pending, lastLine;
  options.onOutput = [&](std::string_view piece, bool) {
    pending.append(piece);
    size_t start = 0;
    for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = pending.substr(start, end - start);
      float fraction = 0;
      if (mapupdate::ParseProgressLine(line, &fraction)) {
        if (progress) progress->store(fraction);
      } else if (!line.empty()) {
        lastLine = line;
      }
    }
    pending.erase(0, start);
  };
  const base::ProcessResult run = base::RunProcess(options);
  if (!run.started) {
    if (error)
      *error = run.pipeFailed ? "cannot create the pipe for densor's output" : "densor did not start: " + run.error;
    return false;
  }
  const int status = run.ShellStatus();
  const unsigned code = status < 0 ? 1u : static_cast<unsigned>(status);
  if (cancel && cancel->load()) return false;
  if (code == 0 && fs::exists(outputFolder / "dsm.tif", ec)) return true;
  if (error) *error = "densor exit " + std::to_string(code) + (lastLine.empty() ? std::string() : ": " + lastLine);
  return false;
}

}  // namespace lumetra
