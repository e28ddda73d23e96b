/*
 * Runs the octree ground classification once with fixed settings, on the calling thread, and
 * condenses its outcome into the smaller result struct; the terrain goes into the caller's raster.
 */
#include "app/clouds/ground_filter.h"

#include "app/clouds/ground_classify.h"

namespace lumetra::clouds {

GroundFilterResult FilterGroundToDtm(const std::filesystem::path& terrainFolder, terrain::GroundDtmRaster& raster,
                                     const std::function<void(float, const std::string&)>& progress,
                                     const std::atomic<bool>* cancel) {
  GroundClassifyParams params;
  params.engine = 1;  // SMRF
  params.sensor = 2;  // photogrammetry: its own default margin
  params.customSmrf = false;
  params.refillTolerance = 0.15;
  params.raisedIslands = false;
  params.colourZones = true;
  params.membraneFill = true;
  params.cityGround = true;  // read for LiDAR clouds only
  params.dryRun = true;  // the ground model only; the octree's classes stay as they are
  params.progress = progress;
  params.cancel = cancel;
  GroundClassifyResult classified;
  const bool ran = ClassifyGroundInOctree(terrainFolder, params, raster, classified);
  GroundFilterResult result;
  // Both halves are needed: a run that returns true but leaves an unusable raster counts as
  // failed, with the fallback text below if it brought no message.
  result.ok = ran && raster.Usable();
  // Read after the run, so a flag raised late can leave ok and cancelled both true.
  result.cancelled = cancel && cancel->load();
  result.message = classified.message;
  if (!result.ok && result.message.empty()) result.message = "ground: the filter returned no terrain";
  result.totalPoints = classified.points;
  result.groundPoints = classified.groundPoints;
  return result;
}

}  // namespace lumetra::clouds
