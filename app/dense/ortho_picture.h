#pragma once
// An orthophoto (a north-up GeoTIFF of one, three or four bands) read as a
// small RGBA picture for the plan: at most maxSide pixels on its longer side,
// with its ground rectangle. Read on a worker; the user-interface thread
// uploads it as one texture.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace lumetra::cloudview {

struct OrthoPicture {
  std::vector<uint8_t> rgba;  // width x height, from the north row, transparent where the file has no data
  int32_t width = 0, height = 0;
  double left = 0, top = 0, right = 0, bottom = 0;  // the outer ground rectangle (world x, y)
};

// False with a message for a file that cannot be read, is not a north-up
// grid, has no bands or no sensible size.
bool ReadOrthoPicture(const std::filesystem::path& file, int32_t maxSide, OrthoPicture* out, std::string* error);

}  // namespace lumetra::cloudview
