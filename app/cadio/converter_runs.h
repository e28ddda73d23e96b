#pragma once
// The converter programs as the drawing import and export run them: cartex
// (DXF to the native drawing), gisvex (GIS sources to the native drawing) and
// dwgsmith (DWG to DXF and back). Each run is synchronous on the caller's
// thread; the converters' lines go to the log callback and their progress
// lines become stage reports.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/cadio/cad_io_types.h"

namespace lumetra::cadio {

// The converter's executable: the file the environment variable names when it
// is a regular file, else the program beside this one; empty when neither is.
std::optional<std::filesystem::path> FindConverter(const char* name, const char* environmentVariable);
// As above, with the folder the program runs from.
std::optional<std::filesystem::path> FindConverter(const char* name, const char* environmentVariable,
                                                   const std::filesystem::path& programFolder);

// The text of a converter's exit code or ending signal.
std::string ConverterExitText(int code, int signal);

// The size of the file a converter reads, which sets how long its reading is
// expected to take: 0 when the path names no file (a missing path, a folder,
// a data source name), the largest value when an existing file's size cannot
// be read.
uint64_t ConverterInputBytes(const std::filesystem::path& input);

// The progress of one converter run, from the lines it prints: a percentage
// that never goes back and a status text, sent to the stage callback; while
// the converter reads its input an estimate from the input's size keeps the
// percentage moving, and a heartbeat repeats the last status with the seconds
// since the start when nothing else was sent for half a second.
class ConverterStatus {
 public:
  using Clock = std::chrono::steady_clock;
  ConverterStatus(StageCallback progress, uint64_t inputBytes, Clock::time_point now);
  void ParseLine(const std::string& line, Clock::time_point now);
  void SetProgress(int value, const std::string& text, Clock::time_point now);
  void TickRead(Clock::time_point now);
  void Heartbeat(Clock::time_point now);
  int percent() const { return percent_; }
  bool reading() const { return reading_; }
  bool loaded() const { return loaded_; }
  double expectedReadSeconds() const { return expectedReadSeconds_; }

 private:
  StageCallback progress_;
  bool reading_ = false, loaded_ = false;
  int percent_ = 0;
  int64_t lastSecond_ = -1;
  double expectedReadSeconds_ = 180;
  Clock::time_point readStart_{}, lastReadTick_{}, runStart_, lastEmit_;
  bool readTicked_ = false;
  std::string lastText_;
};

// With keepBlocks the drawing also holds the DXF's named block definitions as
// blocks (cartex --blocks), for a DXF read as a library of symbols.
bool ConvertDxfWithCartex(const std::filesystem::path& input, const std::filesystem::path& output, std::string* error,
                          const LogCallback& log, const StageCallback& stage, bool keepBlocks = false);

bool ConvertGisWithGisvex(const std::filesystem::path& input, const std::filesystem::path& output,
                          const qv3d::cad::CadGisCrs& crs, std::string* error, const LogCallback& log,
                          const StageCallback& stage);

// The gisvex command line after the program (input, output and the options of
// the project's system and heights), and the note of its log line.
std::vector<std::string> GisvexArguments(const std::filesystem::path& input, const std::filesystem::path& output,
                                         const qv3d::cad::CadGisCrs& crs, std::string* note);

// The last line of text (carriage returns and spaces cut from its end) that
// begins with prefix; empty when none does.
std::string LastLineWithPrefix(const std::string& text, const std::string& prefix);

// dwgsmith is used only from the program's own folder: no variable and no
// other folder name another one. Empty when programFolder holds none.
std::optional<std::filesystem::path> FindDwgsmith(const std::filesystem::path& programFolder);
// Beside the running program.
std::optional<std::filesystem::path> FindDwgsmith();

// One dwgsmith conversion (dwg2dxf when toDxf, else dxf2dwg to the 2004 form)
// with dwgsmith from programFolder, as ConvertDwgToDxf and ConvertDxfToDwg do
// with the program's own folder.
bool ConvertWithDwgsmith(bool toDxf, const std::filesystem::path& programFolder, const std::filesystem::path& input,
                         const std::filesystem::path& output, std::string* error, std::string* success);

// dwgsmith dwg2dxf with a time limit; success when a usable DXF exists. The
// success text is dwgsmith's last line that begins "dwgsmith ok"; a failure
// quotes its last line that begins "ERROR ".
bool ConvertDwgToDxf(const std::filesystem::path& input, const std::filesystem::path& output, std::string* error,
                     std::string* success);

// dwgsmith dxf2dwg, for the DWG export.
bool ConvertDxfToDwg(const std::filesystem::path& input, const std::filesystem::path& output, std::string* error,
                     std::string* success);

}  // namespace lumetra::cadio
