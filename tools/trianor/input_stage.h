// The first stage of a run: the block's cameras and images from the image
// folder (exclusions, ECW conversion, metadata, camera grouping and starting
// calibrations, EXIF GNSS with RTK classes, the orthophoto refusal, the GNSS
// file, approximate positions from georeferenced rasters).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/trianor/image_metadata.h"
#include "tools/trianor/run.h"

namespace lumetra::at {

struct InputHooks {
  CountProgressFn inputProgress;  // metadata read: (finished, total)
  TextProgressFn ecwProgress;     // ECW conversion: (index, count, file name)
  // The ECW converter; unset: the one beside the program. An empty path means
  // there is none.
  std::optional<std::filesystem::path> converter;
};

// Map tiles (footprints without GNSS) that form an orthophoto set: at least
// three north-up tiles in one CRS with one pixel size, none covering 35 % of
// another; empty otherwise.
struct OrthoTileSet {
  int count = 0;
  double pixelSize = 0;
  double largestOverlap = 0;  // share of the smaller tile
  std::string crsText;
};
std::optional<OrthoTileSet> DetectOrthophotoTiles(const std::vector<MapFootprint>& tiles);

// Fills run.cameras, run.images, run.inputNotes and the orthophoto result from
// the options (ecwCacheDir already chosen by the driver). False with *error
// when no usable block can be made.
bool LoadInputs(const AtOptions& options, AtRun& run, std::string* error, const InputHooks& hooks = {});

}  // namespace lumetra::at
