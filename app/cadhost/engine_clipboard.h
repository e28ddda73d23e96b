#pragma once
// The clipboard the CAD engine copies its objects to: blocks of bytes kept
// under a format name, so that objects copied from one drawing paste into the
// same or another drawing. Once shared (ShareEngineClipboard), the blocks are
// files of a folder of this user, and a copy made by another instance of the
// program pastes here as well: the last copy of any instance wins.
#include <filesystem>
#include <string>

namespace lumetra::cadhost {

// The engine's private format for its objects.
inline constexpr const char* kCadClipboardFormat = "CF_TERVO";

// From now on the blocks are kept as files in `folder` (a folder of this user's
// alone, which every instance of the program names alike), beside this
// process's own copy, which serves while no file is there or a file cannot be
// written. An empty path keeps them in this process only (the default).
void ShareEngineClipboard(const std::filesystem::path& folder);

// Replaces the block kept under the format; 1 when kept, 0 for a missing format
// or a negative size.
int SetEngineClipboard(const char* format, const void* data, int size);
// The size of the block kept under the format (0 when none), copying at most
// capacity bytes of it into data when data is given.
int GetEngineClipboard(const char* format, void* data, int capacity);
// Whether a non-empty block is kept under the format.
bool EngineClipboardHolds(const std::string& format);

}  // namespace lumetra::cadhost
