#pragma once
// The assistant's host tool "prepare_orientation_file": Velmo describes the
// user's own table of exterior orientations (columns, units, where the data
// rows begin); the program reads and checks the numbers itself and answers a
// preview; after the user's yes the same call with write true writes the
// rewritten table into the project's dataset folder and fills the import
// window. The tool reads only the table the user named and writes only into
// the open project.
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"

#include "app/assistant/assistant_host.h"
#include "app/assistant/lumetra_assistant_host.h"

namespace lumetra {

inline constexpr const char* kOrientationToolName = "prepare_orientation_file";
// The largest table read (20 MiB).
inline constexpr std::uintmax_t kOrientationTableMaxBytes = 20971520;

HostToolSpec OrientationTableToolSpec();
HostToolResult RunOrientationTableTool(const AssistantHostCallbacks& callbacks, const std::string& name,
                                       const std::string& inputJson);

// The table's bytes; empty with the reason when it is missing or too large.
std::string ReadTableFile(const std::filesystem::path& path, std::string* error);
// Up to `count` non-blank lines, each cut at 200 bytes ("..." added).
std::vector<std::string> TableFirstLines(const std::string& text, size_t count);
// folder/base+extension, or with "_2" … "_999" before the extension when taken.
std::filesystem::path UniqueFilePath(const std::filesystem::path& folder, const std::string& base,
                                     const std::string& extension);
nlohmann::json RangeJson(const std::pair<double, double>& range);

}  // namespace lumetra
