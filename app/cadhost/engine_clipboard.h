#pragma once
// The clipboard the CAD engine copies its objects to: blocks of bytes kept
// under a format name for the life of the process, so that objects copied from
// one drawing paste into the same or another drawing of this session.
#include <string>

namespace lumetra::cadhost {

// The engine's private format for its objects.
inline constexpr const char* kCadClipboardFormat = "CF_TERVO";

// Replaces the block kept under the format; 1 when kept, 0 for a missing format
// or a negative size.
int SetEngineClipboard(const char* format, const void* data, int size);
// The size of the block kept under the format (0 when none), copying at most
// capacity bytes of it into data when data is given.
int GetEngineClipboard(const char* format, void* data, int capacity);
// Whether a non-empty block is kept under the format.
bool EngineClipboardHolds(const std::string& format);

}  // namespace lumetra::cadhost
