// The cartex program: command line, steps, output lines and exit codes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tools/cartex/dxf_model.h"

namespace lumetra::cartex {

// Exit codes of a conversion.
enum CartexExit {
  kCartexDone = 0,
  kCartexUsage = 1,
  kCartexBadInput = 2,
  kCartexNoDrawing = 3,
  kCartexReadFailed = 4,
  kCartexSaveFailed = 5,
  kCartexDumpFailed = 6,
  kCartexNothingToDraw = 10,
};

// Runs cartex with the arguments after the program name.
int RunCartex(const std::vector<std::string>& args);
// The usage text, printed for --help and after a command-line error.
const char* CartexUsageText();

// The reason of the refusal of a detail level's tolerance that is not above 0; a
// text that is no number reads as 0 and gets the same refusal.
inline constexpr const char kToleranceNotPositive[] = "tolerance must be > 0";

// One level of the drawing pyramid: entities smaller than the tolerance erased,
// plain polylines thinned to it. Exit codes 0, 1, 3, 4, 5, 6.
int MakeDetailLevel(const std::filesystem::path& drawing, const std::filesystem::path& level, double tolerance);
// Douglas-Peucker in XY: one keep flag per vertex (points as x, y pairs).
std::vector<bool> SimplifyPolyline(const std::vector<DxfXyz>& vertices, double tolerance);

// The parsed model as a plain R12 DXF (CR LF lines); false on a write failure.
bool WriteR12Dump(const DxfModel& model, const std::filesystem::path& path);
// UTF-8 to ASCII with \U+XXXX escapes (U+FFFD above the basic plane); control
// bytes in caret form (^J for a line feed), so no value breaks its line.
std::string EscapeDxfText(const std::string& utf8);

}  // namespace lumetra::cartex
