#pragma once
// The small preview picture of a project that the start screen shows on the
// project's card: where it lies, and writing it from an RGBA image.
#include <cstdint>
#include <filesystem>

namespace lumetra {

// A project folder: folder/"preview.png". A project archive: a picture in the
// per-user thumbnail cache named after the 64-bit FNV-1a hash of its
// canonical path ("%016llx.png"), or, when no settings folder is known,
// "<stem>_preview.png" beside the archive. The cache folder is created when
// chosen; the picture never is.
std::filesystem::path ProjectPreviewPath(const std::filesystem::path& project);

// Writes the preview PNG (at most 512 pixels wide, height in proportion and
// at least 1, opaque) from RGBA pixels given bottom row first, through a
// temporary file; false when nothing was written.
bool SavePreviewPng(const std::filesystem::path& path, const uint8_t* rgbaBottomUp, int width, int height);

}  // namespace lumetra
