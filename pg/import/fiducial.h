// Sidecar files of scanned frame images: ".int" (interior orientation: image
// size, focal length and the fiducial-to-pixel transformation) and ".est"
// (projection centre and angles), and the block of a folder of such images.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pg/photo_block.h"

namespace lumetra::importers {

enum class TransformKind : std::int32_t { Conformal = 0, Affine = 1, Homography = 2 };

struct FiducialInterior {
  std::int32_t width = 0;   // pixels
  std::int32_t height = 0;
  double focal = 0;         // mm
  double scanRotation = 0;
  TransformKind kind = TransformKind::Affine;
  // Fiducial millimetres (homogeneous) to pixels, row-major.
  double matrix[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 1}};
  double affine[2][3] = {{0, 0, 0}, {0, 0, 0}};  // from ExpandAffine
  std::int32_t radialCount = 0;
  std::string cameraName;

  // Conformal: the four similarity parameters m11 m12 m13 m21 give
  // [m11 m12 m13; -m12 m11 m21]; other kinds: the first two matrix rows.
  void ExpandAffine();
};

struct ExteriorSidecar {
  double focal = 0;
  double x = 0, y = 0, z = 0;
  double omega = 0, phi = 0, kappa = 0;  // radians
  pg::Mat3 r;                            // as stored; not used further
  double groundPixel = 0;
  double mountingDeg = 0;

  // RotationFromAngles(omega, phi, kappa, order 0).
  pg::Mat3 Rotation() const;
};

// "key = value" lines in file order, both trimmed; a line without "=" is a
// key with an empty value. *opened tells whether the file could be read.
std::vector<std::pair<std::string, std::string>> ReadKeyValueFile(
    const std::filesystem::path& path, bool* opened);

// True when the text starts with a finite decimal number (trailing text
// allowed); value written only then.
bool ParseLeadingNumber(const std::string& text, double& value);

std::optional<FiducialInterior> ReadIntFile(const std::filesystem::path& path,
                                            std::string* error);
std::optional<ExteriorSidecar> ReadEstFile(const std::filesystem::path& path,
                                           std::string* error);

// The frame camera of an interior orientation, or the reason it is refused
// (perspective homography, scan rotation, rotated scan, radial table).
std::optional<pg::FrameCamera> CameraFromFiducials(const FiducialInterior& interior,
                                                   std::string* error);

struct SidecarOrientation {
  pg::FrameCamera camera;
  ExteriorSidecar exterior;
};

// The usual sequence for one image: the ".est", then the ".int" (intPath, or
// the ".int" of the same stem when empty), then the camera; the message is
// that of the first step that failed.
std::optional<SidecarOrientation> OrientFromSidecars(const std::filesystem::path& estPath,
                                                     std::string* error,
                                                     const std::filesystem::path& intPath = {});

// Index of the last block camera with the same size, focal lengths, skew and
// principal point (pixel size and distortion not compared); the camera is
// appended when there is none.
int AddFiducialCamera(pg::PhotoBlock& block, pg::FrameCamera camera);

// Every image (.tif .tiff .jpg .jpeg .img) of the folder with an ".est" and
// ".int" of its stem; source format "tervo". Files left out add
// "<est file>: <reason>" to *skipped when given. A folder that cannot be
// listed to its end fails ("cannot list <folder>: <reason>").
std::optional<pg::PhotoBlock> ReadSidecarFolder(const std::filesystem::path& folder,
                                                std::vector<std::string>* skipped,
                                                std::string* error);

}  // namespace lumetra::importers
