// Small text and image helpers of the table readers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/text.h"

namespace lumetra::importers {

// Fields of a table line: tabs, commas and semicolons count as blanks; fields
// are the runs of non-blank characters (never empty).
std::vector<std::string> SplitTableFields(const std::string& line);

using lumetra::base::TrimBlanks;

// True when the file name's extension, lower-cased, is ".ecw".
bool IsEcwPath(const std::filesystem::path& path);

// Raster size of an ECW file from the information mode of the ECW converter
// beside the program, else through GDAL's ECW driver when this GDAL has one;
// false with a reason otherwise.
bool EcwImageSize(const std::filesystem::path& path, std::int32_t& width, std::int32_t& height,
                  std::string* error);

// Raster size of an image (ECW through EcwImageSize, anything else through
// GDAL); true only when it opens and both sizes are above 0.
bool ProbeImageSize(const std::filesystem::path& path, std::int32_t& width,
                     std::int32_t& height);

}  // namespace lumetra::importers
