// The text files of an adjusted block: the COLMAP-style sparse model (cameras,
// radial tables, images, 3D points, rolling shutter), the exterior orientation
// as omega, phi, kappa and the camera calibration.
//
// Every writer reads only; each file is written under a temporary name and
// renamed into place. On failure a writer returns false and, when `error` is
// not null, stores "cannot write ..." in it. Coordinates are those of the
// projected block (the project system, or the block frame for "LOCAL").
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/trianor/at_types.h"
#include "tools/trianor/geodesy.h"

namespace lumetra::at {

// calibration.txt: one section per camera with its nine values, their
// a-posteriori sigmas and the radial table when it has one.
bool WriteCameraCalibration(const std::filesystem::path& path, const std::vector<AtCamera>& cameras,
                            std::string* error);

// cameras.txt, radial_table.txt (when a camera has a table; else an earlier one
// is removed), images.txt and points3D.txt in `folder`, created with its parents.
bool WriteColmapModel(const std::filesystem::path& folder, const std::vector<AtImage>& images,
                      const std::vector<AtCamera>& cameras, const std::vector<Track>& tracks,
                      const ProjectedBlock& block, std::string* error);

// rolling_shutter.txt in `folder` for the posed images of rolling-shutter
// cameras; without any, an earlier file is removed and the call succeeds with
// *written false.
bool WriteRollingShutter(const std::filesystem::path& folder, const std::vector<AtImage>& images,
                         const std::vector<AtCamera>& cameras, const ProjectedBlock& block, bool* written,
                         std::string* error);

// orientations_opk.txt: label, centre, omega phi kappa and their sigmas.
bool WriteExteriorOrientationOpk(const std::filesystem::path& path, const std::vector<AtImage>& images,
                                 const ProjectedBlock& block, std::string* error);

// The COLMAP name of an image: its path below the images folder, else the file
// name of its raster.
std::string ColmapImageName(const AtImage& image);

// The unit quaternion (w, x, y, z, w >= 0) of the world-to-camera rotation in
// the COLMAP camera convention (x right, y down, z along the view) for a
// camera-to-world rotation in the exchange convention (y up, looking along -z).
std::array<double, 4> ColmapQuaternion(const Mat9& cameraToWorld);

struct AtStages;

// Installs the COLMAP, rolling shutter, orientation and calibration writers.
void AddOrientationWriters(AtStages& stages);

}  // namespace lumetra::at
