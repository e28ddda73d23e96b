#pragma once
// How densor finds and reads the block of a project: the active orientation of
// the current block, through the project layout the main program uses, so both
// accept exactly the same projects and block files.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pg/photo_block.h"

namespace lumetra::dense {

struct ProjectPaths {
  std::filesystem::path activeMarker;    // where the active orientation is named
  std::filesystem::path blockJson;       // empty without an active orientation
  std::filesystem::path productsFolder;  // empty without an active orientation
  std::filesystem::path surfaceJson;     // empty without an active orientation
};

ProjectPaths FindProjectPaths(const std::filesystem::path& project);

// The products folder joined with "densa" (the relative "densa" without an
// active orientation; such a run fails at the block anyway).
std::filesystem::path DefaultOutputFolder(const ProjectPaths& paths);

// The block of blockJson; an empty path reads as "block file not found".
std::optional<pg::PhotoBlock> LoadBlock(const std::filesystem::path& blockJson, std::string* error);

// The place a failed block lookup names: the block file, or without an active
// orientation the marker that names none ("<marker> (no active orientation)").
std::string BlockLookupText(const ProjectPaths& paths);

// The tie points the 3D mode needs, brought back from the block's COLMAP
// model when the block has none; false with the reason in *message.
bool RestoreTiePoints(pg::PhotoBlock& block, std::string* message);

// The run's images for "--max-images": among the candidates (every image in
// the 3D mode, else the enabled images with a camera and an image that look
// down steeply), the count nearest in plan to the candidates' mean centre.
std::vector<int> NearestImages(const pg::PhotoBlock& block, bool mode3d, int count);

}  // namespace lumetra::dense
