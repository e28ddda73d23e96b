#pragma once
// Decisions of opening a project that need no window: which folders hold a
// project of the predecessor program, and when a drawing counts as heavy.
#include <cstdint>
#include <filesystem>

namespace lumetra {

// A drawing larger than this (20 MiB) makes the opening show its progress at once.
inline constexpr uint64_t kHeavyDrawingBytes = 20971520;

// The first file listed in a folder without "manifest.json" whose extension,
// lower-cased, is ".lmtr"; empty when the folder has a manifest, holds none,
// or cannot be listed.
std::filesystem::path LegacyProjectFileIn(const std::filesystem::path& folder);

// The drawing of the current block's active orientation is over 20 MiB; false
// without an active orientation or when its size cannot be read.
bool ActiveDrawingIsHeavy(const std::filesystem::path& projectFolder);

}  // namespace lumetra
