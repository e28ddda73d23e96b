#pragma once
// Colours of surface cells straight from the images, for the cells that have a
// height but no colour from the cloud (filled cells, the cloud completion's
// synthetic points): each cell is seen in the image whose projection centre is
// nearest to the cell's 20 m bucket among the images that show it well inside
// their frame, and sampled bilinearly at the dense level.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pg/photo_block.h"

namespace lumetra::dense {

struct CellColourContext {
  double west = 0, north = 0, cell = 1;  // grid origin (west and north edges) and cell size
  int width = 0, height = 0;
  const std::vector<float>* heights = nullptr;
  std::vector<int> images;  // candidate images, in plan order
  const pg::PhotoBlock* block = nullptr;
  int level = 0;            // dense level of the images
  unsigned threads = 1;
  std::atomic<bool>* cancel = nullptr;
  const std::vector<uint8_t>* waterMask = nullptr;  // empty or null: no water step
  std::function<std::string(int)> imagePath;         // the image file read for an image
};

// Colours the given cells in place: three bytes in rgb and 1 in mask per
// coloured cell; cells no image shows well stay as they are.
void ColourCellsFromImages(const CellColourContext& context, const std::vector<int64_t>& cells,
                           std::vector<uint8_t>& rgb, std::vector<uint8_t>& mask);

}  // namespace lumetra::dense
