// Reader of a Pix4D project: the calibration results of its params folder
// (cameras, orientations, offset, WKT, tie points) and its ground control
// points from the text export and the ".p4d" project file.
#pragma once

#include <filesystem>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "pg/import/ground_points.h"
#include "pg/photo_block.h"

namespace lumetra::importers {

struct Pix4DRequest {
  std::filesystem::path paramsFolder;
  std::filesystem::path imagesFolder;
  bool readTiePoints = true;
  bool swapTangential = false;
};

// Source format "pix4d"; positions carry the offset back. A params folder that
// cannot be listed fails with "the params folder cannot be listed: <reason> (<folder>)".
std::optional<pg::PhotoBlock> ReadPix4D(const Pix4DRequest& request, std::string* error);

// The text export's points in file order, then those only the project file
// has; missing files give fewer points.
std::vector<photoimport::DatasetGroundPoint> ReadPix4DGroundPoints(const Pix4DRequest& request);

bool ReadPix4DOffset(const Pix4DRequest& request, double offset[3]);

// The first entry of the folder whose name ends with the suffix. A folder that
// cannot be listed raises std::filesystem::filesystem_error; the readers above
// catch it (ReadPix4D fails with its reason, the others give what they have).
std::optional<std::filesystem::path> FindFileWithSuffix(const std::filesystem::path& folder,
                                                        const std::string& suffix);

// count numbers in order; false at the first that fails.
bool ReadNumbers(std::istream& in, int count, double* values);

// Size, calibration and distortion exactly equal (name, pixel size, k4 and
// radial table not compared).
bool SameCalibration(const pg::FrameCamera& a, const pg::FrameCamera& b);

}  // namespace lumetra::importers
