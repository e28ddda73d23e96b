#pragma once
// The converter programs as the drawing import and export run them: cartex
// (DXF to the native drawing), gisvex (GIS sources to the native drawing) and
// dwgsmith (DWG to DXF and back). Each run is synchronous on the caller's
// thread; the converters' lines go to the log callback and their progress
// lines become stage reports.
#include <filesystem>
#include <optional>
#include <string>

#include "app/cadio/cad_io_types.h"

namespace lumetra::cadio {

// The converter's executable: the file the environment variable names when it
// is a regular file, else the program beside this one; empty when neither is.
std::optional<std::filesystem::path> FindConverter(const char* name, const char* environmentVariable);

// The text of a converter's exit code or ending signal.
std::string ConverterExitText(int code, int signal);

// What the progress percentage and text of one converter output line are;
// false when the line does not move the progress.
bool ParseConverterLine(const std::string& line, int& percent, std::string& text);

bool ConvertDxfWithCartex(const std::filesystem::path& input, const std::filesystem::path& output, std::string* error,
                          const LogCallback& log, const StageCallback& stage);

bool ConvertGisWithGisvex(const std::filesystem::path& input, const std::filesystem::path& output,
                          const qv3d::cad::CadGisCrs& crs, std::string* error, const LogCallback& log,
                          const StageCallback& stage);

// The gisvex command line after the program (input, output and the options of
// the project's system and heights), and the note of its log line.
std::vector<std::string> GisvexArguments(const std::filesystem::path& input, const std::filesystem::path& output,
                                         const qv3d::cad::CadGisCrs& crs, std::string* note);

// dwgsmith dwg2dxf with a time limit; success when a usable DXF exists. The
// success text is dwgsmith's line that begins "dwgsmith ok".
bool ConvertDwgToDxf(const std::filesystem::path& input, const std::filesystem::path& output, std::string* error,
                     std::string* success);

// dwgsmith dxf2dwg, for the DWG export.
bool ConvertDxfToDwg(const std::filesystem::path& input, const std::filesystem::path& output, std::string* error,
                     std::string* success);

}  // namespace lumetra::cadio
