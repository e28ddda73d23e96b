// Synthetic photo projects with ground truth for the tests: a procedurally
// textured terrain with known heights, seen by a strip of frame images through
// a camera with lens distortion (and, optionally, a rolling shutter).
// Everything is deterministic for a given seed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pg/photo_block.h"

namespace lumetra::synthetic {

// Heights and texture of the ground, in block coordinates (metres).
struct SyntheticTerrain {
  std::uint32_t seed = 1;
  double baseZ = 100;     // mean height
  double amplitude = 6;   // height variation about baseZ
  bool fields = false;    // tilled fields: rows a few metres apart in patches

  double Height(double x, double y) const;
  // Grey value 16..240 of band 0, 1 or 2 at a ground point.
  double Texture(double x, double y, int band) const;
};

// The rendered images are kept between processes (render_cache.h) under a key
// of what the render reads (the camera, the terrain, the bands, the sampling
// and each image's pose): a field that reaches the pixels any other way joins
// FrameImageKey.
struct SyntheticOptions {
  std::uint32_t seed = 1;
  int imageCount = 4;
  int widthPx = 320;
  int heightPx = 240;
  int bands = 1;                 // 1 or 3
  bool sixteenBit = false;       // UInt16 samples (grey value x 40 + 500)
  bool tiledPyramid = false;     // tiled 256 x 256 with internal overviews
  double focalPx = 300;
  double flyingHeight = 120;     // above the terrain's mean height
  double overlap = 0.6;          // forward overlap along the strip
  int strips = 1;                // parallel strips of imageCount images each
  double sideOverlap = 0.25;     // overlap of neighbouring strips
  bool alternateStrips = true;   // every second strip flown the other way
  double reliefM = 6;            // the terrain's height variation
  bool fields = false;           // repetitive ground of tilled fields
  double headingDeg = 0;         // the strip's direction, counter-clockwise from east
  bool distortion = true;        // Brown terms k1, k2, p1, p2
  bool rollingShutter = false;   // every image exposed row by row while moving
  double attitudeJitterDeg = 0.8;  // random omega and phi per image
  int supersampling = 2;         // samples per pixel side
};

struct SyntheticProject {
  std::filesystem::path folder;
  std::filesystem::path blockFile;       // folder / "block.json"
  std::filesystem::path terrainFile;     // folder / "truth" / "terrain.tif"
  std::filesystem::path tiePointsFile;   // folder / "truth" / "tie_points.json"
  pg::PhotoBlock block;                  // images with their true poses
  SyntheticTerrain terrain;
  double groundPixel = 0;                // metres per pixel at the mean height
};

// The images' source pixel of a block point (distortion and, for rolling-shutter
// images, the readout motion applied); empty behind the camera.
std::optional<pg::Vec2> ProjectToSource(const pg::FrameCamera& camera,
                                        const pg::BlockImage& image, pg::Vec3 point);

// The block point that the source pixel sees on the terrain.
std::optional<pg::Vec3> GroundOfSourcePixel(const SyntheticProject& project, int image,
                                            pg::Vec2 pixel);

// Renders the images into folder / "images" (striped GeoTIFF unless
// tiledPyramid) and writes
// the ground truth: the terrain as a Float32 GeoTIFF (1 m spacing over the
// block) and the tie points with their exact source observations as JSON. The
// block's tie points hold the same truth; the block goes to folder /
// "block.json". Fails with *error set when a file
// cannot be written.
std::optional<SyntheticProject> MakeSyntheticProject(const std::filesystem::path& folder,
                                                     const SyntheticOptions& options,
                                                     std::string* error = nullptr);

// Satellite stereo scenes of the same kind of terrain: two (or three) pushbroom
// scenes at 600 km (one looking 20 degrees forward, one 20 degrees backward and,
// for three, one near the nadir looking sideways), each with the RPC fitted to
// its sensor, in UTM zone 33 north with ellipsoidal heights.
// Every field takes part in the scenes' cache key (SatelliteSceneKey).
struct SyntheticSatelliteOptions {
  std::uint32_t seed = 1;
  int scenes = 2;               // 2 or 3
  int widthPx = 500;
  int heightPx = 500;
  double groundPixelM = 1.0;
  double baseZ = 100;
  double amplitude = 6;
  bool sixteenBit = false;      // UInt16 samples (grey value x 40 + 500)
};

struct SyntheticSatelliteProject {
  std::filesystem::path folder;
  std::filesystem::path blockFile;  // folder / "block.json"
  pg::PhotoBlock block;             // with its geographic grid attached
  SyntheticTerrain terrain;
};

// Renders the scenes into folder / "images" (sourcePath absolute) and writes the
// block to folder / "block.json".
std::optional<SyntheticSatelliteProject> MakeSyntheticSatelliteProject(const std::filesystem::path& folder,
                                                                       const SyntheticSatelliteOptions& options,
                                                                       std::string* error = nullptr);

// Lays the scenes out as a supplier's delivery: each image carries its RPC in
// its TIFF tags, so that the new-project window recognises the "images" folder
// as satellite scenes, and the terrain goes to folder / "truth" /
// "terrain.tif" (1 m spacing over the scenes, UTM zone 33 north, the heights of
// the block) as a reference for accuracy checks.
bool WriteSyntheticSatelliteDelivery(const SyntheticSatelliteProject& project, std::string* error = nullptr);

// Writes project.block to project.blockFile.
bool WriteSyntheticBlockFile(const SyntheticProject& project, std::string* error = nullptr);

// Lays the block out as a supplier's BINGO dataset beside its "images" folder:
// the camera file "camera.bcc" and the table "eo.dat" of "ORIA" rows, so that
// the new-project window recognises the folder and imports it. A BINGO camera
// carries no lens distortion: a block of one camera made without distortion
// only, else false with *error set.
bool WriteSyntheticBingoDataset(const SyntheticProject& project, std::string* error = nullptr);

}  // namespace lumetra::synthetic
