#pragma once
// The main program's ground classification of a dense or laser cloud stored as
// an octree: the parameters the operator chooses, the SMRF or cloth run they turn into,
// and the job that runs it in the background and saves the ground model beside
// the cloud (dtm.tif, dtm_mask.tif) for the terrain tools.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/worker.h"
#include "pg/terrain/dtm_raster.h"

namespace lumetra::clouds {

struct GroundClassifyParams {
  int32_t engine = 1;  // 1 SMRF, anything else the cloth engine
  int32_t sensor = 2;  // 1 LiDAR, 2 photogrammetry, anything else unknown (SMRF only)
  // The cloth engine.
  double gridCell = 1.0;         // m; cell of the ground grid asked for
  double groundHeight = 0.25;    // m above the terrain up to which a point is ground
  double clothResolution = 1.0;  // m; 0 or less: the ground grid's cell
  double classThreshold = 0.5;   // m from the cloth under which a cell is ground
  int32_t rigidness = 3;
  int32_t blunderRadius = 4;
  double blunderQuantile = 0.1;
  double blunderDepth = 3.0;  // m; 0 or less: no low-blunder test
  int32_t iterations = 500;
  bool slopeSmooth = true;
  uint64_t maxCells = 2000000;
  double flattenArea = 100.0;  // m2; 0 or less: no flattening
  bool keepClasses = false;    // only points of class 0 or 1 are reclassified
  // SMRF.
  double refillTolerance = 0.15;  // height tolerance of the margin refill, m
  bool raisedIslands = false;     // empty raised islands of the ground model (photogrammetry only)
  bool membraneFill = true;       // smooth the filled cells of the ground model
  bool colourZones = true;        // empty raised zones of uniform colour of the ground model
  bool cityGround = true;         // ground above the streets leaves the model (LiDAR only)
  bool dryRun = true;             // build the ground model only; the octree is not modified
  bool customSmrf = false;        // use the margins and the tolerance below
  double marginLidar = 0.5;
  double marginPhotogrammetry = 2.0;
  double wallGate[2] = {40.0, 0.0};  // custom gentle-edge length (m) and steep share of the wall gate
  double customRefillTolerance = 0.15;
  int32_t threads = 0;  // 0: every core
  std::function<void(float, const std::string&)> progress;
  const std::atomic<bool>* cancel = nullptr;
};

struct GroundClassifyResult {
  bool ok = false;
  std::string message;
  uint64_t points = 0, groundPoints = 0, otherPoints = 0;
  int32_t gridWidth = 0, gridHeight = 0;
  uint64_t outsidePoints = 0;
  uint64_t groundCells = 0;
  uint64_t lowBlunders = 0, flattenedCells = 0;  // cloth engine
};

// "lidar", "photogrammetry" or "unknown".
const char* SensorName(int32_t sensor);

// Runs the classification of the cloud at path (its folder, its octree folder
// or its octree_metadata.json). dtm is reset and, on success, holds the
// finished ground model. Synchronous: meant for a worker thread.
bool ClassifyGroundInOctree(const std::filesystem::path& path, const GroundClassifyParams& params,
                            terrain::GroundDtmRaster& dtm, GroundClassifyResult& result);

// One classification on a worker thread of its own, then the ground model
// saved into the cloud's folder. The user-interface thread polls Done and
// takes the outcome after Finish (which joins the worker).
class GroundClassifyJob {
 public:
  GroundClassifyJob(std::filesystem::path cloudFolder, GroundClassifyParams params);
  ~GroundClassifyJob();
  GroundClassifyJob(const GroundClassifyJob&) = delete;
  GroundClassifyJob& operator=(const GroundClassifyJob&) = delete;

  void Cancel() { cancel_.store(true); }
  bool Cancelling() const { return cancel_.load(); }
  bool Done() const { return done_.load(std::memory_order_acquire); }
  float Fraction() const { return fraction_.load(); }
  std::string Stage() const;
  // Joins the worker; then result, dtm and saved are final.
  void Finish();

  GroundClassifyResult result;
  std::shared_ptr<terrain::GroundDtmRaster> dtm = std::make_shared<terrain::GroundDtmRaster>();
  bool saved = false;  // dtm.tif and dtm_mask.tif written
  std::filesystem::path folder;

 private:
  void Run(GroundClassifyParams params);

  std::atomic<bool> cancel_{false};
  std::atomic<bool> done_{false};
  std::atomic<float> fraction_{0.0f};
  mutable std::mutex mutex_;
  std::string stage_;
  lumetra::base::Worker worker_;
};

}  // namespace lumetra::clouds
