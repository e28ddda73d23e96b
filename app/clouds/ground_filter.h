#pragma once
// The ground model of the dense cloud on screen for the terrain tools: the
// cloud's ground classification with fixed settings, as a dry run that leaves
// the cloud's classes unchanged.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "pg/terrain/dtm_raster.h"

namespace lumetra::clouds {

struct GroundFilterResult {
  bool ok = false;         // the classification succeeded and the raster is usable
  bool cancelled = false;  // the cancel flag was set when it returned
  std::string message;     // its summary, or why it failed
  uint64_t totalPoints = 0, groundPoints = 0;
};

// progress: fraction in [0, 1] and an English stage text; cancel may be null.
GroundFilterResult FilterGroundToDtm(const std::filesystem::path& terrainFolder, terrain::GroundDtmRaster& raster,
                                     const std::function<void(float, const std::string&)>& progress,
                                     const std::atomic<bool>* cancel);

}  // namespace lumetra::clouds
