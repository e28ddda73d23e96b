/*
 * Classifies the ground points of a cloud with one of two engines, and can do so on a worker
 * thread that then saves the ground model. The classifying function translates the common
 * parameters into those of the chosen engine and its result back into the common one. The job
 * feeds it its own progress and cancel hooks. Progress, cancel and done are atomics and the stage
 * text has a mutex, but the result, the model and the saved flag are written without a lock, so
 * they may be read only once the job is done.
 */
#include "app/clouds/ground_classify.h"

#include <cstdio>

#include "app/foundation/log.h"
#include "app/foundation/translate.h"
#include "pg/ground/cloth_ground.h"
#include "pg/ground/smrf.h"

namespace lumetra::clouds {

const char* SensorName(int32_t sensor) {
  return sensor == 1 ? "lidar" : sensor == 2 ? "photogrammetry" : "unknown";
}

bool ClassifyGroundInOctree(const std::filesystem::path& path, const GroundClassifyParams& params,
                            terrain::GroundDtmRaster& dtm, GroundClassifyResult& result) {
  // Cleared first, so that a refusal or failure leaves nothing of an earlier run behind.
  dtm.Reset();
  result = GroundClassifyResult{};
  // Any engine number other than 1 takes the cloth path.
  if (params.engine != 1) {
    pg::ClothGroundParams cloth;
    cloth.gridCell = params.gridCell;
    cloth.groundHeight = params.groundHeight;
    cloth.clothResolution = params.clothResolution;
    cloth.classThreshold = params.classThreshold;
    cloth.rigidness = params.rigidness;
    cloth.blunderRadius = params.blunderRadius;
    cloth.blunderQuantile = params.blunderQuantile;
    cloth.blunderDepth = params.blunderDepth;
    cloth.iterations = params.iterations;
    cloth.slopeSmooth = params.slopeSmooth;
    cloth.maxCells = params.maxCells;
    cloth.flattenArea = params.flattenArea;
    cloth.dryRun = params.dryRun;
    cloth.keepClasses = params.keepClasses;
    cloth.progress = params.progress;
    cloth.cancel = params.cancel;
    pg::ClothGroundResult r;
    const bool ok = pg::ClothClassifyGroundInOctree(path, cloth, dtm, r);
    // Copied on failure too, so the caller gets the engine's message and counts.
    result.ok = ok;
    result.message = r.message;
    result.points = r.points;
    result.groundPoints = r.groundPoints;
    result.otherPoints = r.otherPoints;
    result.outsidePoints = r.outsidePoints;
    result.gridWidth = r.gridWidth;
    result.gridHeight = r.gridHeight;
    result.groundCells = r.groundCells;
    result.lowBlunders = r.lowBlunders;
    result.flattenedCells = r.flattenedCells;
    return ok;
  }
  // The margin and the gates below depend on the sensor, so without one there is nothing sensible
  // to run.
  if (params.sensor != 1 && params.sensor != 2) {
    result.message =
        "ground (SMRF): the sensor of the cloud (LiDAR or photogrammetry) is not known; the operator must choose it";
    return false;
  }
  const bool lidar = params.sensor == 1;
  pg::SmrfParams smrf;
  // Without custom settings LiDAR gets 0.5 and photogrammetry 2.0; with them, the caller's margin
  // for that sensor.
  smrf.margin = params.customSmrf ? (lidar ? params.marginLidar : params.marginPhotogrammetry) : (lidar ? 0.5 : 2.0);
  smrf.marginTolerance = params.customSmrf ? params.customRefillTolerance : params.refillTolerance;
  // The wall gate and the raised islands apply to photogrammetry only, the city ground to LiDAR
  // only; asking for one with the other sensor has no effect.
  smrf.wallGate = !lidar;
  smrf.wallMaxElongation = 0.0;
  smrf.wallGentleEdge = params.customSmrf ? params.wallGate[0] : 40.0;
  smrf.wallMinSteepShare = params.customSmrf ? params.wallGate[1] : 0.0;
  smrf.raisedIslands = params.raisedIslands && !lidar;
  smrf.membraneFill = params.membraneFill;
  smrf.colorZones = params.colourZones;
  smrf.cityGround = params.cityGround && lidar;
  smrf.threads = params.threads;
  smrf.writeClasses = !params.dryRun;
  smrf.progress = params.progress;
  smrf.cancel = params.cancel;
  pg::SmrfResult r;
  const bool ok = pg::SmrfClassifyGroundInOctree(path, smrf, dtm, r);
  // This engine's outside points, low blunders and flattened cells are not filled in and stay as
  // the reset left them.
  result.points = r.totalPoints;
  result.groundPoints = r.groundPoints;
  result.otherPoints = r.otherPoints;
  result.gridWidth = r.dtmWidth;
  result.gridHeight = r.dtmHeight;
  result.groundCells = r.dtmGroundCells;
  char summary[160];
  std::snprintf(summary, sizeof summary, "engine smrf, sensor %s, margin %.1f m", SensorName(params.sensor),
                smrf.margin);
  // Set before the outcome is looked at, so a failure also tells the sensor and margin used.
  result.message = summary;
  if (!ok) {
    result.message += "; " + r.message;
    return false;
  }
  char tail[200];
  // Surface time is the total less the writing: 12.0 s with 2.0 s of writing reads "surface 10.0,
  // classes 2.0".
  std::snprintf(tail, sizeof tail, "; ground %llu of %llu points; %.1f s (surface %.1f, classes %.1f)",
                static_cast<unsigned long long>(r.groundPoints), static_cast<unsigned long long>(r.totalPoints),
                r.secondsTotal, r.secondsTotal - r.secondsWrite, r.secondsWrite);
  result.message += tail;
  if (params.dryRun) result.message += "; dry run, octree not modified";
  result.ok = true;
  return true;
}

GroundClassifyJob::GroundClassifyJob(std::filesystem::path cloudFolder, GroundClassifyParams params)
    : folder(std::move(cloudFolder)) {
  // Started in the body, when the folder and the other members that Run uses are constructed.
  const lumetra::base::Status started =
      worker_.Start("ground classify", [this, p = std::move(params)]() mutable { Run(std::move(p)); });
  if (!started) {
    // Done at once, as a failed classification that touched nothing.
    LogThreadRefused("ground", "the ground classification", started.message());
    // The result is filled in before done_ is set, so whoever waits for done_ finds a finished
    // failure instead of waiting forever.
    result.ok = false;
    result.message = Translate("lmtr.thread.refused");
    fraction_.store(1.0f);
    done_.store(true, std::memory_order_release);
  }
}

GroundClassifyJob::~GroundClassifyJob() {
  // Set before joining, so the wait ends at the worker's next look at the flag and not after the
  // full run.
  cancel_.store(true);
  if (worker_.Running()) worker_.Join();
}

std::string GroundClassifyJob::Stage() const {
  // The worker replaces the text while it runs, so a copy is handed out under the lock.
  std::lock_guard<std::mutex> lock(mutex_);
  return stage_;
}

void GroundClassifyJob::Finish() {
  // Unlike the destructor this does not cancel: it waits for the run to reach its end.
  if (worker_.Running()) worker_.Join();
}

void GroundClassifyJob::Run(GroundClassifyParams params) {
  // The classification takes 95 % of the bar, saving the ground model the rest.
  params.cancel = &cancel_;
  // Replaces any callback the caller had set. Half of the classification shows as 0.475.
  params.progress = [this](float f, const std::string& text) {
    fraction_.store(0.95f * f);
    std::lock_guard<std::mutex> lock(mutex_);
    stage_ = text;
  };
  if (ClassifyGroundInOctree(folder, params, *dtm, result)) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stage_ = "Saving the ground model...";
    }
    std::string error;
    saved = terrain::SaveTerrain(
        folder, *dtm, [this](float f) { fraction_.store(0.95f + 0.05f * f); }, &cancel_, error);
    // A failed save turns the whole job into a failure, although the classes may already be
    // written to the octree. A cancel is named as such, whatever error text came back.
    if (!saved) {
      result.ok = false;
      result.message += "; saving dtm.tif: " + (cancel_.load() ? std::string("cancelled") : error);
    }
  }
  fraction_.store(1.0f);
  // Stored last and with release order, so a reader that loads it with acquire and sees true also
  // sees the result, the model and the saved flag.
  done_.store(true, std::memory_order_release);
}

}  // namespace lumetra::clouds
