#pragma once
// What the map-update jobs prepare on their worker thread: a DXF to read for
// a map given as DWG (converted by dwgsmith), and the project's surface model
// built by densor when there is none yet. Both block their caller; neither
// touches the user interface.
#include <atomic>
#include <filesystem>
#include <string>

namespace lumetra {

// The DXF to read for source: a DWG (any letter case) is converted into
// target, anything else is used as it is. False with the converter's message.
bool PrepareMapDrawing(const std::filesystem::path& source, const std::filesystem::path& target,
                       std::filesystem::path& result, std::string& error);

// Runs densor beside this program on the project to make outputFolder/dsm.tif
// at the pyramid level: progress lines move *progress, a set *cancel writes
// outputFolder/cancel.flag once and densor stops there. True when densor
// ended with 0 and the model exists; a cancel returns false with error untouched.
bool RunDensorForMapUpdate(const std::filesystem::path& projectFolder, const std::filesystem::path& outputFolder,
                           int level, std::atomic<float>* progress, const std::atomic<bool>* cancel,
                           std::string* error);
// The same with the program named (for tests and other builds).
bool RunDensorForMapUpdate(const std::filesystem::path& program, const std::filesystem::path& projectFolder,
                           const std::filesystem::path& outputFolder, int level, std::atomic<float>* progress,
                           const std::atomic<bool>* cancel, std::string* error);

}  // namespace lumetra
