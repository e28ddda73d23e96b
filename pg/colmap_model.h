// Reader of a sparse model in the COLMAP text layout (cameras.txt, images.txt,
// points3D.txt) with the side files that trianor writes beside it: crs.txt,
// at_models.txt (refraction), radial_table.txt and rolling_shutter.txt.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "pg/photo_block.h"

namespace lumetra::importers {

struct ColmapReadOptions {
  std::filesystem::path sparseFolder;  // holds the model files
  std::filesystem::path imagesFolder;  // image names of images.txt are relative to it
  bool oriva3dExport = false;          // Oriva's variant: world y and z negated
  pg::Vec3 offset;                     // added to every centre and tie point
  bool readPoints = true;              // 2D points and points3D.txt
};

// Source format "colmap" (or "oriva3d-colmap"), cameras, oriented images (block
// convention), tie points with at least two observations, CRS, refraction,
// radial tables and rolling shutter. No block, with one message in *error,
// when cameras.txt or images.txt cannot be read, a camera model is not
// supported, an image line is invalid or names an unknown camera, an image
// name leads out of the images folder, or there is no image. The sparse folder
// and the one holding it are opened as published sets first
// (base::OpenOutputSetForReading): a model that a stopped run left half
// published is completed, or refused with that function's message.
std::optional<pg::PhotoBlock> ReadColmapModel(const ColmapReadOptions& options,
                                              std::string* error);

}  // namespace lumetra::importers
