#include "app/terrain/map_update_dsm.h"

#include <cctype>
#include <chrono>
#include <deque>
#include <fstream>
#include <thread>
#include <vector>

#include "app/cadio/converter_runs.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "base/child_process.h"
#include "pg/mapupdate/map_dsm.h"

namespace lumetra {

namespace fs = std::filesystem;

bool PrepareMapDrawing(const fs::path& source, const fs::path& target, fs::path& result, std::string& error) {
  std::string extension = source.extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension != ".dwg") {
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
  const std::vector<std::string> args = {projectFolder.string(), "--out", outputFolder.string(), "--level",
                                         std::to_string(level), "--no-laz", "--no-surface", "--no-ortho",
                                         "--cancel-file", cancelFile.string()};
  std::unique_ptr<base::ChildProcess> child = base::ChildProcess::Create();
  std::string startError;
  if (!child->Start(program, args, &startError)) {
    if (error) *error = "densor did not start" + (startError.empty() ? std::string() : ": " + startError);
    return false;
  }
  LogInfo("[mapupdate] DSM for the map: densor level %d into %s", level, outputFolder.string().c_str());
  std::string lastLine;
  bool cancelWritten = false;
  for (;;) {
    if (cancel && cancel->load() && !cancelWritten) {
      // densor stops when the file appears; the process is never killed from here.
      std::ofstream(cancelFile) << "cancel\n";
      cancelWritten = true;
    }
    const bool finished = child->Finished();  // read before the lines: its last line is queued by then
    const std::deque<std::string> lines = child->TakeLines();
    for (const std::string& line : lines) {
      float fraction = 0;
      if (mapupdate::ParseProgressLine(line, &fraction)) {
        if (progress) progress->store(fraction);
      } else if (!line.empty()) {
        lastLine = line;
      }
    }
    if (finished) break;
    if (lines.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const uint32_t code = child->ExitCode();
  child.reset();
  if (cancel && cancel->load()) return false;
  if (code == 0 && fs::exists(outputFolder / "dsm.tif", ec)) return true;
  if (error) *error = "densor exit " + std::to_string(code) + (lastLine.empty() ? std::string() : ": " + lastLine);
  return false;
}

}  // namespace lumetra
