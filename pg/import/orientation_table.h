// Import of a text table of exterior orientations (one row per image: name,
// projection centre, three angles, in any column order and unit) into a photo
// block, and the recognition of a table's layout (BINGO ORIA, a header line
// naming the columns, or a bare "id X Y Z omega phi kappa" table in degrees).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "pg/orientation_table_spec.h"
#include "pg/photo_block.h"

namespace lumetra::importers {

struct OrientationTableStats {
  std::int32_t imagesInExtraFolders = 0;  // found through the folder index in a further folder
  std::int32_t rowsRead = 0;
  std::int32_t rowsSkipped = 0;           // short rows, numbers that are not numbers
  std::int32_t imagesMissing = 0;         // kept but switched off
  std::int32_t duplicateRows = 0;         // a label already read
  std::int32_t typedWidth = 0;            // size given to a camera typed by hand
  std::int32_t typedHeight = 0;
};

// Camera typed by hand: name "manual", principal point at the image centre.
pg::FrameCamera TypedCamera(double focalMm, double pixelUm, std::int32_t widthPx,
                            std::int32_t heightPx);

// Source format "generic"; camera 0 is the main camera, then one camera per
// distinct further camera file. No block, with the message in *error, when a
// camera file or the table cannot be read, no row was read, or a typed camera
// finds no single image size. stats are written whenever a block is built or
// no row was read.
std::optional<pg::PhotoBlock> ImportOrientationTable(const OrientationTableSpec& spec,
                                                     OrientationTableStats* stats,
                                                     std::string* error);

// Settings for the table with the three paths filled; *description receives a
// one-line description of the layout found. Never fails: an unreadable table
// gets the bare layout.
OrientationTableSpec DetectOrientationTableLayout(const std::filesystem::path& cameraFile,
                                                  const std::filesystem::path& tableFile,
                                                  const std::filesystem::path& imagesFolder,
                                                  std::string* description);

}  // namespace lumetra::importers
